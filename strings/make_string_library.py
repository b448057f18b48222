#!/usr/bin/env python3
"""Builds the data of the string library Kelvaro_Res from strings.tsv.

Writes the blob that the data-only shared object carries and the header of the
IDS_ names. Blob layout (little-endian, every field 4-byte aligned):

  header     magic "RVSTRTAB", u16 version[4] = 1.0.1.21, u32 language count,
             u32 blob size
  directory  per language, ascending LANGID: u16 LANGID, u16 0, u32 entry count,
             u32 offset of its entries
  entries    per language, ascending id: u16 id, u16 0, u32 text offset,
             u32 length in UTF-32 code units
  texts      UTF-32LE, so that a lookup copies wchar_t units without decoding

Usage: make_string_library.py strings.tsv blob.bin string_ids.h [LANGUAGES]

LANGUAGES names the tables, each a LANGID and the text column it reads, for
instance "0=english,1042=korean" (a test's own small library); without it the
program's six tables are written.
"""
import os
import struct
import sys

MAGIC = b"RVSTRTAB"
VERSION = (1, 0, 1, 21)
ABSENT = "<none>"

# Which texts each language id holds. 1033 holds the Korean texts as 1042 does;
# the Chinese, Russian and Spanish tables hold English, the last two with overrides.
KOREAN, ENGLISH, RUSSIAN, SPANISH = 3, 2, 4, 5
LANGUAGES = [(1042, KOREAN), (1033, KOREAN), (1028, ENGLISH), (2052, ENGLISH),
             (1049, RUSSIAN), (1034, SPANISH)]
COLUMNS = {"english": ENGLISH, "korean": KOREAN, "russian": RUSSIAN, "spanish": SPANISH}


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 6:
                sys.exit(f"{path}:{number}: expected 6 tab-separated cells, found {len(cells)}")
            rows.append([int(cells[0]), cells[1]] + [c.replace("\\n", "\n") for c in cells[2:]])
    ids = [r[0] for r in rows]
    if ids != sorted(set(ids)):
        sys.exit(f"{path}: ids must ascend without repeats")
    return rows


def text_of(row, column):
    if column in (RUSSIAN, SPANISH):
        return row[column] if row[column] else row[ENGLISH]
    return row[column]


def parse_languages(text):
    languages = []
    for item in text.split(","):
        langid, _, column = item.partition("=")
        if not langid.isdigit() or int(langid) > 0xFFFF or column not in COLUMNS:
            sys.exit(f"bad language '{item}': expected LANGID=" + "|".join(COLUMNS))
        languages.append((int(langid), COLUMNS[column]))
    if len({langid for langid, _ in languages}) != len(languages):
        sys.exit("a LANGID is named twice")
    return languages


def build_blob(rows, languages):
    tables = []
    for langid, column in languages:
        entries = [(r[0], text_of(r, column)) for r in rows]
        tables.append((langid, [(i, t) for i, t in entries if t != ABSENT]))
    tables.sort()
    header_size = 8 + 8 + 4 + 4
    directory_size = 12 * len(tables)
    entries_size = sum(12 * len(t[1]) for t in tables)
    texts = bytearray()
    directory = bytearray()
    entry_bytes = bytearray()
    entries_offset = header_size + directory_size
    texts_offset = entries_offset + entries_size
    for langid, entries in tables:
        directory += struct.pack("<HHII", langid, 0, len(entries), entries_offset + len(entry_bytes))
        for string_id, text in entries:
            encoded = text.encode("utf-32-le")
            entry_bytes += struct.pack("<HHII", string_id, 0, texts_offset + len(texts), len(encoded) // 4)
            texts += encoded
    size = texts_offset + len(texts)
    header = MAGIC + struct.pack("<4HII", *VERSION, len(tables), size)
    return header + directory + entry_bytes + texts


def build_header(rows):
    lines = ["// Generated from strings/strings.tsv by strings/make_string_library.py; do not edit.",
             "// Ids of the texts of the string library Kelvaro_Res.", "#pragma once", ""]
    for r in rows:
        lines.append(f"constexpr unsigned int {r[1]} = {r[0]};")
    return "\n".join(lines) + "\n"


def write_file(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    languages = parse_languages(sys.argv[4]) if len(sys.argv) == 5 else LANGUAGES
    rows = read_table(sys.argv[1])
    write_file(sys.argv[2], build_blob(rows, languages))
    write_file(sys.argv[3], build_header(rows).encode("utf-8"))


if __name__ == "__main__":
    main()
