// Small key files: the camera's "config.txt" and the default configuration
// that the resource store extracts. A file is held as a list of records in
// file order; each record keeps the comment lines that stood in front of it.
//
// Every operation that reads or writes a file picks its loader and writer by
// the camera family in force at the moment of the call (IsNonWexaModel):
// family A reads with Load and writes with SaveStream (CR LF text, no check
// byte), family B reads with LoadConfigFile and writes with SaveInPlace
// (LF text rewritten in place, ended by a check byte).
//
// Texts are 8-bit (UTF-8 stands for the ANSI code page); names compare as
// exact bytes. User-interface thread only; nothing is shared between calls.
#pragma once

#include "platform/types.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CIniFile {
public:
    struct Record {
        std::string comments; // comment lines in front of the record, each ended by LF
        char commentChar = ' '; // ' ' for an active line, else '#' or ';'
        std::string section;
        std::string key; // empty: a section record
        std::string value;
        friend bool operator==(const Record&, const Record&) = default;
    };

    // Trim modes.
    static constexpr int TRIM_BOTH = 0;
    static constexpr int TRIM_LEFT = 1;
    static constexpr int TRIM_RIGHT = 2;
    static constexpr const char* kWhiteSpace = " \t\n\r";

    // The family-B line reader stores at most this many bytes less one per line.
    static constexpr int kConfigLineCapacity = 200;

    virtual ~CIniFile() = default;

    // Stream loader (family A). False, with `content` untouched, when the
    // file cannot be opened or is no regular file. The language is unused.
    static bool Load(const std::string& fileName, std::vector<Record>& content, LANGID language);
    // Stream writer (family A): builds the whole text with CR LF line ends,
    // and replaces the file with platform::write_file_atomically (temporary
    // file, sync, rename, sync of the folder), keeping an existing file's
    // mode. False on any failure; the old file then stays as it was.
    static bool SaveStream(const std::string& fileName, const std::vector<Record>& content);
    // The writer of the family in force.
    static bool Save(const std::string& fileName, const std::vector<Record>& content);

    // A made record for `section` followed by the file's key records of that
    // section; empty when the file cannot be loaded.
    static std::vector<Record> GetSection(const std::string& section, const std::string& fileName, LANGID language);
    static std::string GetValue(const std::string& key, const std::string& section, const std::vector<Record>& content);
    // Changes the list only; always true.
    static bool SetValue(const std::string& key, const std::string& value, const std::string& section,
        std::vector<Record>& content);
    static void Trim(std::string& text, const std::string& characters = kWhiteSpace, int mode = TRIM_BOTH);

    // Family-B loader. For a name ending in "config.txt" (any case) with a
    // wrong check byte it asks whether to go on (text 242, in `language`);
    // any answer but Yes gives false with `content` untouched.
    static bool LoadConfigFile(const std::string& fileName, std::vector<Record>& content, LANGID language);
    // Reads one line up to LF, keeping only tab and 0x20-0x7F and at most
    // capacity-1 bytes (the rest of the line is dropped); NUL-terminates.
    // Returns the bytes stored, or -1 at the end of the file with none stored.
    static int ReadLine(FILE* file, char* buffer, int capacity);
    // Family-B writer: rewrites an existing regular file in one write of its
    // final image (body, LF fill, check byte), never shorter than before; a
    // body at least as long as the file gets the check byte appended. False
    // when the file is missing or any open, write, sync or close fails.
    static bool SaveInPlace(const std::string& fileName, const std::vector<Record>& content);

    struct SectionMatch {
        const std::string& section;
        bool operator()(const Record& r) const { return r.section == section; }
    };
    struct SectionKeyMatch {
        const std::string& section;
        const std::string& key;
        bool operator()(const Record& r) const { return r.section == section && r.key == key; }
    };
};

// Check byte modes: replace the last byte, or append one after all bytes.
constexpr int CHECKSUM_REPLACE = 0;
constexpr int CHECKSUM_APPEND = 1;

// Writes the 8-bit sum of the file's other bytes as its last byte. False when
// the file cannot be opened or the write or sync fails.
bool WriteFileChecksumByte(const std::string& path, int mode);
// True when the last byte equals the 8-bit sum of all bytes before it; false
// for an empty, missing or unreadable file.
bool VerifyFileChecksumByte(const std::string& path);

// The records of section "" of key-file bytes held in memory (the resource
// store's default configuration): written to a private temporary file whose
// name never ends in "config.txt", so no check-byte question is asked, read
// with GetSection by the family in force, then removed. Empty on failure.
std::vector<CIniFile::Record> GetSectionFromBytes(std::string_view bytes, LANGID language);
