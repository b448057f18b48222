/* The only content of Kelvaro_Res.so: the string tables as one read-only blob
   in a section of its own, found by name. The object has no code. */
        .section .rovana_strings, "a", @progbits
        .balign 16
        .incbin STRING_BLOB
        .section .note.GNU-stack, "", @progbits
