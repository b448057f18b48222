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
// Every file is a recordings::KeyFile (a plain path names one below its own
// folder) and is reached as a card's file is: never through a symbolic link,
// a regular file only, and read or written whole only up to
// recordings::kMaxKeyFileBytes; a failure leaves errno set to its reason.
//
// Texts are 8-bit (UTF-8 stands for the ANSI code page); names compare as
// exact bytes. User-interface thread only; nothing is shared between calls.
#pragma once

#include "recordings/FileIo.h"

#include "platform/base/types.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CIniFile {
public:
    using KeyFile = recordings::KeyFile;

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
    // file cannot be read (see above). The language is unused.
    static bool Load(const KeyFile& file, std::vector<Record>& content, LANGID language);
    // Stream writer (family A): builds the whole text with CR LF line ends,
    // and replaces the file with platform::write_file_atomically_below
    // (temporary file, sync, rename, sync of the folder), keeping an existing
    // file's mode. False on any failure; the old file then stays as it was.
    static bool SaveStream(const KeyFile& file, const std::vector<Record>& content);
    // The writer of the family in force.
    static bool Save(const KeyFile& file, const std::vector<Record>& content);

    // A made record for `section` followed by the file's key records of that
    // section; empty when the file cannot be loaded.
    static std::vector<Record> GetSection(const std::string& section, const KeyFile& file, LANGID language);
    static std::string GetValue(const std::string& key, const std::string& section, const std::vector<Record>& content);
    // Changes the list only; always true.
    static bool SetValue(const std::string& key, const std::string& value, const std::string& section,
        std::vector<Record>& content);
    static void Trim(std::string& text, const std::string& characters = kWhiteSpace, int mode = TRIM_BOTH);

    // Family-B loader; the check byte and the lines come from one read. For
    // a name ending in "config.txt" (any case) with a wrong check byte it
    // asks whether to go on (text 242, in `language`); any answer but Yes
    // gives false (errno ECANCELED) with `content` untouched.
    static bool LoadConfigFile(const KeyFile& file, std::vector<Record>& content, LANGID language);
    // Reads one line up to LF, keeping only tab and 0x20-0x7F and at most
    // capacity-1 bytes (the rest of the line is dropped); NUL-terminates.
    // Returns the bytes stored, or -1 at the end of the file with none stored.
    static int ReadLine(FILE* file, char* buffer, int capacity);
    // Family-B writer: rewrites an existing regular file in one write of its
    // final image (body, LF fill, check byte), never shorter than before; a
    // body at least as long as the file gets the check byte appended after
    // its last line's LF. False
    // when the file is missing or any open, read, write, sync or close fails;
    // a failed write or sync puts the old bytes back (and the old length).
    static bool SaveInPlace(const KeyFile& file, const std::vector<Record>& content);
    // The catalogue's save: writes the key records of section "" of `content`
    // into the file and keeps every other byte, sections and all. The n-th
    // record of a key is the n-th line of that key as the family's loader
    // reads the file; its value is replaced where it stands (a changed comment
    // character rewrites the line). Keys the file lacks are added, in list
    // order and with the file's line end, after the last key line before the
    // first section. Family A replaces the file atomically (a missing one is
    // written whole with SaveStream); family B rewrites it in place as
    // SaveInPlace does, its check byte set: the LF fill in front of a sound
    // check byte is room, not lines, so the file keeps its length while the
    // merged lines fit it.
    static bool MergeIntoFile(const KeyFile& file, const std::vector<Record>& content);

    // The loader of the family in force (Load or LoadConfigFile).
    static bool LoadForFamily(const KeyFile& file, std::vector<Record>& content, LANGID language);

    // Whole-file operations (IniFileOps.cpp). Each loads the file once with
    // the loader of the family in force (language 0) and, when it changes
    // something, writes the whole list back with Save and returns the
    // writer's result. Unless said otherwise, a file that cannot be loaded
    // gives false (or an empty result) and nothing is written. Searches take
    // the first match in file order.

    // Each record as a line ended by LF: its comments, its comment character
    // when not a space, then "[section]" for a section record or key=value.
    static std::string GetContent(const KeyFile& file);
    // The names of the section records (empty key), in file order.
    static std::vector<std::string> GetSectionNames(const KeyFile& file);
    static std::vector<Record> GetSections(const KeyFile& file);
    // True also when the file cannot be loaded.
    static bool SectionExists(const std::string& section, const KeyFile& file);
    static bool RecordExists(const std::string& key, const std::string& section, const KeyFile& file);
    // The first matching record, or an empty list.
    static std::vector<Record> GetRecord(const std::string& key, const std::string& section, const KeyFile& file);
    static std::string GetValueFromFile(const std::string& key, const std::string& section, const KeyFile& file);
    // SetValue on the loaded list, then save.
    static bool SetValueInFile(const std::string& key, const std::string& value, const std::string& section,
        const KeyFile& file);
    // Renames every record of the section; saves also when none matched.
    static bool RenameSection(const std::string& oldName, const std::string& newName, const KeyFile& file);
    // False without saving when no record matches.
    static bool CommentRecord(char commentChar, const std::string& key, const std::string& section,
        const KeyFile& file);
    static bool UncommentRecord(const std::string& key, const std::string& section, const KeyFile& file);
    // Every record of the section; saves also when none matched.
    static bool CommentSection(char commentChar, const std::string& section, const KeyFile& file);
    static bool UncommentSection(const std::string& section, const KeyFile& file);
    // False without saving when no record matches.
    static bool DeleteRecord(const std::string& key, const std::string& section, const KeyFile& file);
    // Every record of the section; saves also when none matched.
    static bool DeleteSection(const std::string& section, const KeyFile& file);
    // A non-empty text gets a final LF when it lacks one; false without saving
    // when there is no such record (a section record: one with an empty key).
    static bool SetSectionComments(const std::string& comments, const std::string& section, const KeyFile& file);
    static bool SetRecordComments(const std::string& comments, const std::string& key, const std::string& section,
        const KeyFile& file);
    // Section records by name (stable), each name's key records by key
    // (stable) behind the first of its section records only; the key records
    // outside any section on top, sorted the same way. False when the file
    // has no section record. Sorting a sorted file leaves its bytes alone.
    static bool Sort(const KeyFile& file, bool descending);
    // Appends a section record unless a record has that section (then true
    // without writing). A file that cannot be loaded: family A creates a
    // missing file holding the section; family B gives false and writes nothing.
    static bool AddSection(const std::string& section, const KeyFile& file);
    // Saves an empty list: family A creates or empties the file; family B
    // blanks an existing file (LF bytes and the check byte) and gives false
    // for a missing one.
    static bool Create(const KeyFile& file);

    // Byte order of the section names or of the keys.
    static bool RecordSectionGreater(const Record& a, const Record& b);
    static bool RecordSectionLess(const Record& a, const Record& b);
    static bool RecordKeyGreater(const Record& a, const Record& b);
    static bool RecordKeyLess(const Record& a, const Record& b);

    struct SectionMatch {
        const std::string& section;
        bool operator()(const Record& r) const { return r.section == section; }
    };
    struct SectionKeyMatch {
        const std::string& section;
        const std::string& key;
        bool operator()(const Record& r) const { return r.section == section && r.key == key; }
    };

private:
    // Rewrites an existing regular file in place with makeBody(old bytes),
    // LF fill up to the old length and the check byte; see SaveInPlace.
    static bool RewriteInPlace(const KeyFile& file,
        const std::function<std::string(const std::string&)>& makeBody);
};

// Check byte modes: replace the last byte, or append one after all bytes.
constexpr int CHECKSUM_REPLACE = 0;
constexpr int CHECKSUM_APPEND = 1;

// Writes the 8-bit sum of the file's other bytes as its last byte. False when
// the file cannot be opened or the write or sync fails.
bool WriteFileChecksumByte(const recordings::KeyFile& file, int mode);
// True when the last byte equals the 8-bit sum of all bytes before it; false
// for an empty, missing or unreadable file.
bool VerifyFileChecksumByte(const recordings::KeyFile& file);

// The records of section "" of key-file bytes held in memory (the resource
// store's default configuration), as GetSection gives them for a file of
// these bytes read by the family in force; no check-byte question is asked.
std::vector<CIniFile::Record> GetSectionFromBytes(std::string_view bytes, LANGID language);
