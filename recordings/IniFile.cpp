#include "recordings/IniFile.h"

#include "recordings/CameraModel.h"
#include "recordings/FileIo.h"
#include "strings/string_ids.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/system/user_interaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

using Record = CIniFile::Record;

// The dialect shared by both loaders: feeds one line at a time and keeps the
// pending comment text and the current section between lines.
class DialectReader {
public:
    explicit DialectReader(std::vector<Record>& out) : m_out(out) {}

    void AddLine(std::string line)
    {
        CIniFile::Trim(line);
        if (line.empty())
            return;
        Record record;
        if (line[0] == '#' || line[0] == ';') {
            if (line.find_first_of("[=") == std::string::npos) {
                m_pendingComments += line;
                m_pendingComments += '\n';
                return;
            }
            record.commentChar = line[0];
            line.erase(0, 1);
            CIniFile::Trim(line);
        }
        if (line.find('[') != std::string::npos) {
            line.erase(0, 1);
            size_t close = line.find(']');
            if (close != std::string::npos)
                line.resize(close);
            record.comments = std::exchange(m_pendingComments, {});
            record.section = line;
            m_section = line;
        }
        if (size_t equals = line.find('='); equals != std::string::npos) {
            record.comments = std::exchange(m_pendingComments, {});
            record.section = m_section;
            record.key = line.substr(0, equals);
            record.value = line.substr(equals + 1);
            CIniFile::Trim(record.key);
            CIniFile::Trim(record.value);
        }
        if (m_pendingComments.empty())
            m_out.push_back(std::move(record));
    }

private:
    std::vector<Record>& m_out;
    std::string m_pendingComments;
    std::string m_section;
};

// One record as text; `lineEnd` replaces every LF, in the comments too. A
// named section record is written as a section line, so sections survive.
void AppendRecord(std::string& text, const Record& record, const char* lineEnd)
{
    for (char c : record.comments) {
        if (c == '\n')
            text += lineEnd;
        else
            text += c;
    }
    if (record.key.empty() && record.section.empty())
        return;
    if (record.commentChar != ' ')
        text += record.commentChar;
    if (record.key.empty()) {
        text += '[';
        text += record.section;
        text += ']';
    } else {
        text += record.key;
        text += '=';
        text += record.value;
    }
    text += lineEnd;
}

unsigned char ByteSum(std::string_view bytes)
{
    unsigned char sum = 0;
    for (char c : bytes)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    return sum;
}

bool EndsWithConfigTxt(const recordings::KeyFile& file)
{
    static constexpr std::string_view kName = "config.txt";
    const std::string fileName = platform::to_utf8(file.relative);
    if (fileName.size() < kName.size())
        return false;
    std::string_view tail(fileName.data() + fileName.size() - kName.size(), kName.size());
    for (size_t i = 0; i < kName.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    return true;
}

// What the family-B line reader keeps of a line: tab and 0x20-0x7F, at most
// kConfigLineCapacity - 1 bytes.
std::string FilterConfigLine(std::string_view line)
{
    std::string kept;
    for (char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u == 0x09 || (u >= 0x20 && u <= 0x7F)) && kept.size() < CIniFile::kConfigLineCapacity - 1)
            kept += c;
    }
    return kept;
}

// A family-B body without the LF bytes behind its last line; that line keeps
// its own LF.
std::string_view WithoutFill(std::string_view body)
{
    const size_t last = body.find_last_not_of('\n');
    if (last == std::string_view::npos)
        return {};
    return body.substr(0, std::min(body.size(), last + 2));
}

// Feeds each LF-ended line of `bytes` (the last one also without its LF) to
// `reader`, as the family's loader sees it.
void AddLines(DialectReader& reader, std::string_view bytes, bool configLines)
{
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t lf = bytes.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        const std::string_view line = bytes.substr(pos, end - pos);
        reader.AddLine(configLines ? FilterConfigLine(line) : std::string(line));
        pos = end + 1;
    }
}

// A made record for `section`, then the loaded key records of that section.
std::vector<Record> SectionOf(const std::string& section, std::vector<Record> loaded)
{
    std::vector<Record> result;
    result.push_back(Record { {}, ' ', section, {}, {} });
    for (Record& record : loaded) {
        if (record.section == section && !record.key.empty())
            result.push_back(std::move(record));
    }
    return result;
}

// The path of a key file in traces.
std::string Shown(const recordings::KeyFile& file) { return platform::to_utf8(file.Path()); }

// The whole key file, or false with errno set (see IniFile.h).
bool ReadKeyFile(const recordings::KeyFile& file, std::string& bytes)
{
    std::optional<std::string> read = platform::read_file_below(file.root, file.relative, recordings::kMaxKeyFileBytes);
    if (!read)
        return false;
    bytes = std::move(*read);
    return true;
}

// Replaces a family-A key file whole (temporary file, sync, rename), reached
// as a card's file is; a card's file keeps its own mode, a new one gets 0644.
bool WriteKeyFile(const recordings::KeyFile& file, std::string_view text)
{
    if (text.size() > recordings::kMaxKeyFileBytes) {
        platform::trace("CIniFile: " + Shown(file) + " would grow past what a key file may hold");
        errno = EFBIG; // the loaders would refuse it
        return false;
    }
    if (platform::write_file_atomically_below(file.root, file.relative, text, 0644,
            platform::FileModePolicy::keep_existing))
        return true;
    platform::trace("CIniFile: cannot write " + Shown(file) + ": " + std::strerror(errno));
    return false;
}

bool HasSoundCheckByte(std::string_view bytes)
{
    return !bytes.empty() && ByteSum(bytes.substr(0, bytes.size() - 1)) == static_cast<unsigned char>(bytes.back());
}

// Writes the key records of section "" into a file's bytes and keeps every
// other byte. Each line is read as the family's loader reads it, so the n-th
// record of a key is the n-th line of that key in the file, as the records
// were loaded from it.
std::string MergeKeyRecords(std::string_view body, const std::vector<Record>& content, bool configLines,
    const char* defaultLineEnd)
{
    struct KeyLine {
        size_t begin, end; // the line without its LF
        Record record;
    };
    std::vector<KeyLine> keyLines;
    size_t firstSection = std::string_view::npos;
    size_t afterLastKey = std::string_view::npos;
    std::vector<Record> parsed;
    DialectReader reader(parsed);
    for (size_t pos = 0; pos < body.size();) {
        const size_t lf = body.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? body.size() : lf;
        const std::string_view raw = body.substr(pos, end - pos);
        const size_t before = parsed.size();
        reader.AddLine(configLines ? FilterConfigLine(raw) : std::string(raw));
        if (parsed.size() > before) {
            const Record& record = parsed.back();
            if (record.key.empty() && !record.section.empty() && firstSection == std::string_view::npos)
                firstSection = pos;
            if (!record.key.empty() && record.section.empty()) {
                keyLines.push_back({ pos, end, record });
                afterLastKey = lf == std::string_view::npos ? body.size() : lf + 1;
            }
        }
        pos = lf == std::string_view::npos ? body.size() : lf + 1;
    }
    const size_t firstLf = body.find('\n');
    const char* lineEnd = firstLf == std::string_view::npos ? defaultLineEnd
        : firstLf > 0 && body[firstLf - 1] == '\r'              ? "\r\n"
                                                                : "\n";

    struct Edit {
        size_t begin, end;
        std::string text;
    };
    std::vector<Edit> edits;
    std::string added;
    // Each key's lines in file order, and how many of them records have taken.
    std::map<std::string_view, std::pair<std::vector<const KeyLine*>, size_t>> linesOfKey;
    for (const KeyLine& line : keyLines)
        linesOfKey[line.record.key].first.push_back(&line);
    for (const Record& record : content) {
        if (record.key.empty() || !record.section.empty())
            continue;
        auto found = linesOfKey.find(record.key);
        if (found == linesOfKey.end() || found->second.second == found->second.first.size()) {
            AppendRecord(added, record, lineEnd);
            continue;
        }
        const KeyLine* line = found->second.first[found->second.second++];
        if (line->record.value == record.value && line->record.commentChar == record.commentChar)
            continue;
        std::string_view text = body.substr(line->begin, line->end - line->begin);
        size_t valueEnd = text.find_last_not_of(CIniFile::kWhiteSpace);
        valueEnd = valueEnd == std::string_view::npos ? 0 : valueEnd + 1;
        size_t equals = text.find('=');
        if (line->record.commentChar == record.commentChar && equals != std::string_view::npos) {
            // Only the value changes; the key's spelling and spacing stay.
            size_t valueBegin = std::min(text.find_first_not_of(" \t", equals + 1), valueEnd);
            edits.push_back({ line->begin + valueBegin, line->begin + std::max(valueBegin, valueEnd), record.value });
        } else {
            std::string whole;
            AppendRecord(whole, Record { {}, record.commentChar, record.section, record.key, record.value }, "");
            edits.push_back({ line->begin, line->begin + valueEnd, whole });
        }
    }
    if (!added.empty()) {
        size_t at = afterLastKey != std::string_view::npos ? afterLastKey
            : firstSection != std::string_view::npos      ? firstSection
                                                          : body.size();
        if (at == body.size() && at > 0 && body.back() != '\n')
            added.insert(0, lineEnd);
        edits.push_back({ at, at, std::move(added) });
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    size_t copied = 0;
    for (const Edit& edit : edits) {
        out.append(body.substr(copied, edit.begin - copied));
        out += edit.text;
        copied = edit.end;
    }
    out.append(body.substr(copied));
    return out;
}

} // namespace

bool CIniFile::Load(const KeyFile& file, std::vector<Record>& content, LANGID)
{
    std::string bytes;
    if (!ReadKeyFile(file, bytes))
        return false;
    std::vector<Record> records;
    DialectReader reader(records);
    AddLines(reader, bytes, false);
    content = std::move(records);
    return true;
}

bool CIniFile::SaveStream(const KeyFile& file, const std::vector<Record>& content)
{
    std::string text;
    for (const Record& record : content)
        AppendRecord(text, record, "\r\n");
    return WriteKeyFile(file, text);
}

bool CIniFile::Save(const KeyFile& file, const std::vector<Record>& content)
{
    return IsNonWexaModel() ? SaveStream(file, content) : SaveInPlace(file, content);
}

bool CIniFile::LoadForFamily(const KeyFile& file, std::vector<Record>& content, LANGID language)
{
    return IsNonWexaModel() ? Load(file, content, language) : LoadConfigFile(file, content, language);
}

std::vector<Record> CIniFile::GetSection(const std::string& section, const KeyFile& file, LANGID language)
{
    std::vector<Record> loaded;
    if (!LoadForFamily(file, loaded, language))
        return {};
    return SectionOf(section, std::move(loaded));
}

std::string CIniFile::GetValue(const std::string& key, const std::string& section, const std::vector<Record>& content)
{
    auto it = std::find_if(content.begin(), content.end(), SectionKeyMatch { section, key });
    return it == content.end() ? std::string() : it->value;
}

bool CIniFile::SetValue(const std::string& key, const std::string& value, const std::string& section,
    std::vector<Record>& content)
{
    auto sectionIt = std::find_if(content.begin(), content.end(), SectionMatch { section });
    if (sectionIt == content.end()) {
        content.push_back(Record { {}, ' ', section, {}, {} });
        content.push_back(Record { {}, ' ', section, key, value });
        return true;
    }
    auto keyIt = std::find_if(content.begin(), content.end(), SectionKeyMatch { section, key });
    if (keyIt == content.end())
        content.insert(sectionIt + 1, Record { {}, ' ', section, key, value });
    else
        keyIt->value = value;
    return true;
}

void CIniFile::Trim(std::string& text, const std::string& characters, int mode)
{
    if (mode != TRIM_LEFT) {
        size_t last = text.find_last_not_of(characters);
        text.resize(last == std::string::npos ? 0 : last + 1);
    }
    if (mode != TRIM_RIGHT)
        text.erase(0, std::min(text.find_first_not_of(characters), text.size()));
}

bool CIniFile::LoadConfigFile(const KeyFile& file, std::vector<Record>& content, LANGID language)
{
    // One read serves the check byte and the lines. A file that cannot be
    // read gets no question.
    std::string bytes;
    if (!ReadKeyFile(file, bytes))
        return false;
    if (EndsWithConfigTxt(file) && !HasSoundCheckByte(bytes)) {
        platform::MessageBoxRequest question;
        // The file is named on a line of its own after the text's first
        // line, before its question.
        question.text = LoadString(g_hResStrings, IDS_CHECKSUM_ERROR, language);
        const size_t lineEnd = question.text.find(L'\n');
        question.text.insert(lineEnd == std::wstring::npos ? question.text.size() : lineEnd, L"\n" + file.Path());
        question.type = MB_YESNO | MB_ICONQUESTION;
        question.string_id = IDS_CHECKSUM_ERROR;
        if (platform::user().message_box(question) != IDYES) {
            errno = ECANCELED; // the user's choice, not the file's fault
            return false;
        }
    }
    std::vector<Record> records;
    DialectReader reader(records);
    AddLines(reader, bytes, true);
    content = std::move(records);
    return true;
}

int CIniFile::ReadLine(FILE* file, char* buffer, int capacity)
{
    if (!file || !buffer || capacity < 1)
        return -1;
    int stored = 0;
    bool sawByte = false;
    int c;
    while ((c = std::getc(file)) != EOF) {
        sawByte = true;
        if (c == '\n')
            break;
        if ((c == 0x09 || (c >= 0x20 && c <= 0x7F)) && stored < capacity - 1)
            buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    if (!sawByte)
        return -1;
    return stored;
}

bool CIniFile::SaveInPlace(const KeyFile& file, const std::vector<Record>& content)
{
    return RewriteInPlace(file, [&content](const std::string&) {
        std::string body;
        for (const Record& record : content)
            AppendRecord(body, record, "\n");
        return body;
    });
}

bool CIniFile::RewriteInPlace(const KeyFile& file, const std::function<std::string(const std::string&)>& makeBody)
{
    // The camera reads its file where it lies, so it is rewritten in place and
    // never created or shortened. The old bytes are kept: when the new image
    // cannot be written and synced whole (a full card, a write error) they are
    // written back, so a failure leaves the old file, not a mix of both.
    platform::UniqueFd fd = platform::open_file_below(file.root, file.relative, O_RDWR);
    if (!fd)
        return false;
    std::optional<std::string> read = platform::read_to_end(fd.get(), recordings::kMaxKeyFileBytes);
    if (!read) {
        platform::trace("CIniFile::SaveInPlace: cannot read " + Shown(file) + ": " + std::strerror(errno));
        return false;
    }
    const std::string old = std::move(*read);
    std::string image = makeBody(old);
    // Every line of the body ends in LF, the last one too: the check byte
    // after it then never joins that line's value, and a save of the same
    // records gives the same bytes.
    if (!image.empty() && image.back() != '\n')
        image += '\n';
    // The check byte takes the last fill byte; a body that leaves no room for
    // it gets the byte after its own last line end.
    if (image.size() + 1 < old.size())
        image.append(old.size() - 1 - image.size(), '\n');
    image += static_cast<char>(ByteSum(image));
    // A file the loaders would refuse is not written either.
    if (image.size() > recordings::kMaxKeyFileBytes) {
        platform::trace("CIniFile::SaveInPlace: " + Shown(file) + " would grow past what a key file may hold");
        errno = EFBIG;
        return false;
    }
    bool ok = recordings::WriteAllAt(fd.get(), image, 0) && fsync(fd.get()) == 0;
    if (!ok) {
        int err = errno;
        // The image is never shorter than the old file, so what it added past the old end is cut.
        bool restored = recordings::WriteAllAt(fd.get(), old, 0)
            && ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0 && fsync(fd.get()) == 0;
        platform::trace("CIniFile::SaveInPlace: write failed on " + Shown(file) + ": " + std::strerror(err)
            + (restored ? "; the old contents are back" : "; the old contents could not be put back"));
        errno = err;
    }
    if (!fd.reset() && ok) {
        platform::trace("CIniFile::SaveInPlace: close failed on " + Shown(file));
        ok = false;
    }
    return ok;
}

bool CIniFile::MergeIntoFile(const KeyFile& file, const std::vector<Record>& content)
{
    if (!IsNonWexaModel()) {
        return RewriteInPlace(file, [&content](const std::string& old) {
            // A sound check byte is no line of the file, and the LF bytes in
            // front of it are the fill of the file's length: the writer puts
            // back as many as the new body leaves room for, so a longer value
            // uses the fill rather than growing the file. A file without a
            // sound check byte keeps every byte.
            std::string_view body = old;
            if (HasSoundCheckByte(body)) {
                body.remove_suffix(1);
                body = WithoutFill(body);
            }
            return MergeKeyRecords(body, content, true, "\n");
        });
    }
    std::string old;
    if (!ReadKeyFile(file, old))
        return errno == ENOENT && SaveStream(file, content);
    return WriteKeyFile(file, MergeKeyRecords(old, content, false, "\r\n"));
}

bool WriteFileChecksumByte(const recordings::KeyFile& file, int mode)
{
    platform::UniqueFd fd = platform::open_file_below(file.root, file.relative, O_RDWR);
    if (!fd)
        return false;
    const std::optional<std::string> read = platform::read_to_end(fd.get(), recordings::kMaxKeyFileBytes);
    if (!read)
        return false;
    const std::string& bytes = *read;
    off_t at;
    unsigned char sum;
    if (mode == CHECKSUM_APPEND || bytes.empty()) {
        sum = ByteSum(bytes);
        at = static_cast<off_t>(bytes.size());
    } else {
        sum = ByteSum(std::string_view(bytes).substr(0, bytes.size() - 1));
        at = static_cast<off_t>(bytes.size() - 1);
    }
    char byte = static_cast<char>(sum);
    bool ok = recordings::WriteAllAt(fd.get(), std::string_view(&byte, 1), at) && fsync(fd.get()) == 0;
    return fd.reset() && ok;
}

bool VerifyFileChecksumByte(const recordings::KeyFile& file)
{
    std::string bytes;
    return ReadKeyFile(file, bytes) && HasSoundCheckByte(bytes);
}

std::vector<Record> GetSectionFromBytes(std::string_view bytes, LANGID)
{
    // As GetSection("") reads a file of these bytes by the family in force;
    // no name, so no check-byte question.
    std::vector<Record> loaded;
    DialectReader reader(loaded);
    AddLines(reader, bytes, !IsNonWexaModel());
    return SectionOf("", std::move(loaded));
}
