// The whole-file operations of CIniFile. Each loads its file exactly once:
// a family-B "config.txt" with a bad check byte asks its question at each
// load, and a file changing between two loads would mix two versions.
#include "recordings/IniFile.h"

#include "recordings/CameraModel.h"

#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace {

using Record = CIniFile::Record;

// The language the operations load with: they have no caller's language.
constexpr LANGID kNoLanguage = 0;

// Every operation loads through this with language 0, so none depends on a caller's language, and
// each one that reads and then writes loads only once and works on that one copy.
bool LoadOnce(const recordings::KeyFile& file, std::vector<Record>& records)
{
    return CIniFile::LoadForFamily(file, records, kNoLanguage);
}

// A section record: the empty key marks it as a section line, and the comment char ' ' marks it as
// not commented, as GetContent reads them back.
Record MadeRecord(const std::string& section, const std::string& key = {}, const std::string& value = {})
{
    return Record { {}, ' ', section, key, value };
}

// A comment text ends in LF unless it is empty.
std::string WithFinalLineFeed(std::string comments)
{
    // Text ending in "x" gets an LF appended, text already ending in LF is unchanged, and an empty
    // text stays empty, so no blank line is added before the record.
    if (!comments.empty() && comments.back() != '\n')
        comments += '\n';
    return comments;
}

// Loads, changes the first record that `match` takes with `change`, and saves;
// false without saving when the file cannot be loaded or nothing matches.
template <typename Match, typename Change>
bool ChangeFirst(const recordings::KeyFile& file, Match match, Change change)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return false;
    // Only the first record that match takes is changed; change gets the whole vector along with
    // the iterator so that it may erase the record, as DeleteRecord does.
    auto it = std::find_if(records.begin(), records.end(), match);
    if (it == records.end())
        return false;
    change(records, it);
    return CIniFile::Save(file, records);
}

// Loads, changes every record of the section, and saves, also when none matched.
template <typename Change>
bool ChangeSection(const recordings::KeyFile& file, const std::string& section, Change change)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return false;
    // A record's section field names the section it lies in, so the section record and all its key
    // records are changed alike.
    for (Record& record : records) {
        if (record.section == section)
            change(record);
    }
    return CIniFile::Save(file, records);
}

bool FileIsMissing(const recordings::KeyFile& file)
{
    struct stat st {};
    // Only ENOENT counts as missing: a stat that fails for another reason, such as denied search
    // permission, leaves the file treated as present.
    return ::stat(platform::to_utf8(file.Path()).c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

// Rebuilds the text record by record: comments, then the comment char unless it is ' ', then
// "[section]" or "key=value", then LF. For example comment char '#', key "a" and value "1" give
// "#a=1" and an LF. An unloadable file gives an empty text, like an empty file.
std::string CIniFile::GetContent(const KeyFile& file)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return {};
    std::string text;
    for (const Record& record : records) {
        text += record.comments;
        if (record.commentChar != ' ')
            text += record.commentChar;
        if (record.key.empty())
            text += '[' + record.section + ']';
        else
            text += record.key + '=' + record.value;
        text += '\n';
    }
    return text;
}

std::vector<std::string> CIniFile::GetSectionNames(const KeyFile& file)
{
    std::vector<std::string> names;
    // Names come in file order, and a name with two section records appears twice.
    for (const Record& record : GetSections(file))
        names.push_back(record.section);
    return names;
}

std::vector<Record> CIniFile::GetSections(const KeyFile& file)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return {};
    // Section records are those with an empty key; every key record is dropped.
    std::erase_if(records, [](const Record& r) { return !r.key.empty(); });
    return records;
}

bool CIniFile::SectionExists(const std::string& section, const KeyFile& file)
{
    std::vector<Record> records;
    // A file that cannot be loaded answers true here and in RecordExists, while GetRecord then
    // returns nothing.
    if (!LoadOnce(file, records))
        return true;
    return std::any_of(records.begin(), records.end(), SectionMatch { section });
}

bool CIniFile::RecordExists(const std::string& key, const std::string& section, const KeyFile& file)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return true;
    return std::any_of(records.begin(), records.end(), SectionKeyMatch { section, key });
}

std::vector<Record> CIniFile::GetRecord(const std::string& key, const std::string& section, const KeyFile& file)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return {};
    // Only the first match is returned, as a vector of one; an empty vector means no match or no
    // loaded file.
    auto it = std::find_if(records.begin(), records.end(), SectionKeyMatch { section, key });
    if (it == records.end())
        return {};
    return { *it };
}

std::string CIniFile::GetValueFromFile(const std::string& key, const std::string& section, const KeyFile& file)
{
    std::vector<Record> found = GetRecord(key, section, file);
    // An empty string stands for a missing record, an unreadable file and an empty value alike.
    return found.empty() ? std::string() : found.front().value;
}

bool CIniFile::SetValueInFile(const std::string& key, const std::string& value, const std::string& section,
    const KeyFile& file)
{
    std::vector<Record> records;
    // Nothing is saved when the load fails; otherwise the file is saved whatever SetValue did.
    if (!LoadOnce(file, records))
        return false;
    SetValue(key, value, section, records);
    return Save(file, records);
}

bool CIniFile::RenameSection(const std::string& oldName, const std::string& newName, const KeyFile& file)
{
    // Saves even when no record had oldName. Renaming onto a name in use leaves two section
    // records with that name; Sort then puts all of that name's keys after the first of them.
    return ChangeSection(file, oldName, [&](Record& record) { record.section = newName; });
}

bool CIniFile::CommentRecord(char commentChar, const std::string& key, const std::string& section,
    const KeyFile& file)
{
    // Only the first record with this section and key gets the comment char; later records with
    // the same pair keep theirs.
    return ChangeFirst(file, SectionKeyMatch { section, key },
        [&](std::vector<Record>&, std::vector<Record>::iterator it) { it->commentChar = commentChar; });
}

bool CIniFile::UncommentRecord(const std::string& key, const std::string& section, const KeyFile& file)
{
    return CommentRecord(' ', key, section, file);
}

bool CIniFile::CommentSection(char commentChar, const std::string& section, const KeyFile& file)
{
    // Comments the section record and every key in it, and saves even when the section has no
    // records.
    return ChangeSection(file, section, [&](Record& record) { record.commentChar = commentChar; });
}

bool CIniFile::UncommentSection(const std::string& section, const KeyFile& file)
{
    return CommentSection(' ', section, file);
}

bool CIniFile::DeleteRecord(const std::string& key, const std::string& section, const KeyFile& file)
{
    // Erases the first matching record only; false when there is none, and then nothing is saved.
    return ChangeFirst(file, SectionKeyMatch { section, key },
        [](std::vector<Record>& records, std::vector<Record>::iterator it) { records.erase(it); });
}

bool CIniFile::DeleteSection(const std::string& section, const KeyFile& file)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return false;
    // Unlike DeleteRecord, this removes every record SectionMatch takes and saves even when none
    // was removed.
    std::erase_if(records, SectionMatch { section });
    return Save(file, records);
}

bool CIniFile::SetSectionComments(const std::string& comments, const std::string& section, const KeyFile& file)
{
    // The empty key selects the section's own record rather than one of its keys.
    static const std::string kSectionRecordKey;
    return ChangeFirst(file, SectionKeyMatch { section, kSectionRecordKey },
        [&](std::vector<Record>&, std::vector<Record>::iterator it) { it->comments = WithFinalLineFeed(comments); });
}

bool CIniFile::SetRecordComments(const std::string& comments, const std::string& key, const std::string& section,
    const KeyFile& file)
{
    return ChangeFirst(file, SectionKeyMatch { section, key },
        [&](std::vector<Record>&, std::vector<Record>::iterator it) { it->comments = WithFinalLineFeed(comments); });
}

// Section records go in name order, each followed by its keys in key order. Both sorts are stable,
// so equal names keep their file order. Ascending, [b], k2, k1, [a], x becomes [a], x, [b], k1,
// k2. A file with no section record is not saved, and the result is false.
bool CIniFile::Sort(const KeyFile& file, bool descending)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records))
        return false;
    std::vector<Record> sections;
    std::set<std::string> named;
    for (const Record& record : records) {
        if (record.key.empty()) {
            sections.push_back(record);
            named.insert(record.section);
        }
    }
    if (sections.empty())
        return false;
    auto byKey = descending ? RecordKeyGreater : RecordKeyLess;
    auto keysOf = [&](auto belongs) {
        std::vector<Record> keys;
        std::copy_if(records.begin(), records.end(), std::back_inserter(keys),
            [&](const Record& r) { return !r.key.empty() && belongs(r.section); });
        std::stable_sort(keys.begin(), keys.end(), byKey);
        return keys;
    };
    // The key records outside any section stay on top. So do the keys of a
    // section that has no section record (the line "[a=b]" makes one): they
    // are written without a section line and read back from the top.
    std::vector<Record> sorted = keysOf([&](const std::string& s) { return s.empty() || !named.count(s); });
    std::stable_sort(sections.begin(), sections.end(), descending ? RecordSectionGreater : RecordSectionLess);
    std::set<std::string> placed;
    for (const Record& section : sections) {
        sorted.push_back(section);
        // A name's keys follow its first section record only, once.
        if (!section.section.empty() && placed.insert(section.section).second) {
            for (Record& key : keysOf([&](const std::string& s) { return s == section.section; }))
                sorted.push_back(std::move(key));
        }
    }
    return Save(file, sorted);
}

bool CIniFile::AddSection(const std::string& section, const KeyFile& file)
{
    std::vector<Record> records;
    if (!LoadOnce(file, records)) {
        // Only a missing family-A file is made; a file that exists but does
        // not load (unreadable, or a "No" to the check-byte question) is kept.
        if (IsNonWexaModel() && FileIsMissing(file))
            return Save(file, { MadeRecord(section) });
        return false;
    }
    // An existing section is left as it is, and the result is true without a save.
    if (std::any_of(records.begin(), records.end(), SectionMatch { section }))
        return true;
    // A new section record goes last, after every existing record.
    records.push_back(MadeRecord(section));
    return Save(file, records);
}

bool CIniFile::Create(const KeyFile& file)
{
    return Save(file, {});
}

bool CIniFile::RecordSectionGreater(const Record& a, const Record& b)
{
    // The four comparators use std::string ordering, byte by byte, so the order is case-sensitive,
    // with upper-case ASCII before lower-case.
    return a.section > b.section;
}

bool CIniFile::RecordSectionLess(const Record& a, const Record& b)
{
    return a.section < b.section;
}

bool CIniFile::RecordKeyGreater(const Record& a, const Record& b)
{
    return a.key > b.key;
}

bool CIniFile::RecordKeyLess(const Record& a, const Record& b)
{
    return a.key < b.key;
}
