/*
 * Loads a resource package (a zip archive) into the store's tables: the language and skin folder
 * from cfg.xml, one record per skin component with its geometry and bitmaps, the device list and
 * the default configuration section. Load wraps LoadPackage, which runs the steps in a fixed order
 * because each needs what the previous one set: the language picks the skin folder and strings,
 * and the skin folder prefixes every skin entry and bitmap name. Every entry is inflated through
 * ExtractEntry into one shared memory buffer, so a returned pointer is valid only until the next
 * extraction or the end of Load. Afterwards the getters look a component id up across six typed
 * tables, in a fixed order, and count ids found in none. The store owns every loaded bitmap and
 * deletes them all in its destructor.
 */
#include "skin/ResStorage.h"

#include "platform/base/byte_reader.h"
#include "platform/system/files.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_constants.h"
#include "platform/base/last_error.h"
#include "platform/system/registry.h"
#include "platform/system/resource_strings.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "recordings/CameraModel.h"
#include "strings/program_text_ids.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipMemFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>
#include <unistd.h>

namespace {

// ResStorage::SetPasswordCheckForTest's value; 0 in the program.
std::atomic<int> g_passwordCheckForTest { 0 };

constexpr int kLanguageCount = 6;
constexpr LANGID kLanguageIds[kLanguageCount] = { 1042, 1033, 1028, 2052, 1049, 1034 };
constexpr LANGID kDefaultLanguageId = 1033;
constexpr int kDefaultLanguageIndex = 1; // when cfg.xml names none

// Capacity the extraction buffer is reset to when it is reopened after a previous Load closed it.
constexpr std::uint32_t kMemFileGrowStep = 1024;
// Chunk size handed to the archive for both stream and file extraction.
constexpr std::uint32_t kExtractBufferSize = 65536;
// An entry's size comes from the archive and is not trusted: the shipped
// documents are a few KiB and the largest bitmap a few hundred KiB.
constexpr std::uint64_t kMaxXmlEntry = 4u << 20;
// An entry whose uncompressed size exceeds the limit is refused before any bytes are inflated.
constexpr std::uint64_t kMaxBitmapEntry = 64u << 20;
// The longest skin folder name, and of a temporary folder path, the store accepts.
constexpr std::size_t kMaxSkinFolder = 255;
constexpr std::size_t kMaxTempFolder = 260;
// Wide characters kept of a device model's name.
constexpr std::size_t kMaxDeviceName = 15;
// Skin coordinates and sizes beyond this are damage, not design.
constexpr int kMaxSkinExtent = 16384;
// Progress: the loading dialog's divisor and offset, which give its familiar
// sequence of values; only the shown value is clamped to 0..100.
constexpr int kProgressDivisor = 270;
// With counter 1 the raw value is 0 - 2 = -2, shown as 0; with counter 270 it is 100 - 2 = 98.
constexpr int kProgressOffset = 2;

// Compared exactly and case-sensitively by IsExcludedConfigKey.
constexpr const char* kExcludedKeys[] = { "Driving ResolutionF", "Driving ResolutionR", "Parking ResolutionF",
    "Parking ResolutionR", "Driving Mode FrameF", "Driving Mode FrameR", "Parking Mode FrameF", "Parking Mode FrameR" };

// atoi without its undefined overflow: leading blanks, a sign, the leading
// digits; a text without digits is 0; a value beyond int is nullopt.
std::optional<long long> leading_integer(std::wstring_view text)
{
    std::size_t i = 0;
    // The blanks skipped are space and tab through carriage return, as isspace does in the C
    // locale.
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Checked on every digit, so the accumulator stays far below the long long limit. INT_MAX
        // + 1 is still allowed, since "-2147483648" needs it; a positive value that large is
        // refused after the sign is applied.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    // Examples: " -12abc" gives -12, "abc" gives 0, "2147483648" gives nullopt.
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return value;
}

// The language id of an index, or nullopt outside 0..5.
std::optional<LANGID> language_of(long long index)
{
    // -1, the store's "no language chosen", also lands here.
    if (index < 0 || index >= kLanguageCount)
        return std::nullopt;
    return kLanguageIds[index];
}

const char* child_text(const TiXmlNode& parent, const char* name)
{
    const TiXmlElement* child = parent.FirstChildElement(name);
    return child ? child->GetText() : nullptr;
}

// Reads one number with a scanf conversion; false when the text is missing or has none.
template <typename T> bool scan(const char* text, const char* conversion, T& value)
{
    // Exactly one successful conversion is required; "%x" takes "1A" as 26.
    return text && std::sscanf(text, conversion, &value) == 1;
}

// Slots and image names of each record type, in record order.
template <typename Record> struct RecordTraits;
// slots and names are index-aligned: names[i] is the child element under an item's <image> that
// fills slots[i]. Each record type's list sets the order GetBitmaps returns the handles in.
template <> struct RecordTraits<sButtonInfo> {
    static constexpr std::array<HBITMAP sButtonInfo::*, 5> slots { &sButtonInfo::normal, &sButtonInfo::hover,
        &sButtonInfo::press, &sButtonInfo::disable, &sButtonInfo::mask };
    static constexpr std::array<const char*, 5> names { "normal", "hover", "press", "disable", "mask" };
};
template <> struct RecordTraits<sSliderInfo> {
    static constexpr std::array<HBITMAP sSliderInfo::*, 5> slots { &sSliderInfo::thumb_normal,
        &sSliderInfo::thumb_hover, &sSliderInfo::thumb_press, &sSliderInfo::thumb_disable, &sSliderInfo::blank };
    static constexpr std::array<const char*, 5> names { "thumb_normal", "thumb_hover", "thumb_press", "thumb_disable",
        "blank" };
};
template <> struct RecordTraits<sStaticInfo> {
    static constexpr std::array<HBITMAP sStaticInfo::*, 3> slots { &sStaticInfo::start, &sStaticInfo::middle,
        &sStaticInfo::end };
    static constexpr std::array<const char*, 3> names { "start", "middle", "end" };
};
template <> struct RecordTraits<sListInfo> {
    static constexpr std::array<HBITMAP sListInfo::*, 13> slots { &sListInfo::col_hdr_start, &sListInfo::col_hdr_span,
        &sListInfo::col_hdr_end, &sListInfo::hor_scrollbar_left_arrow, &sListInfo::hor_scrollbar_right_arrow,
        &sListInfo::hor_scrollbar_thumb, &sListInfo::hor_scrollbar_span, &sListInfo::ver_scrollbar_top,
        &sListInfo::ver_scrollbar_bottom, &sListInfo::ver_scrollbar_up_arrow, &sListInfo::ver_scrollbar_down_arrow,
        &sListInfo::ver_scrollbar_span, &sListInfo::ver_scrollbar_thumb };
    static constexpr std::array<const char*, 13> names { "col_hdr_start", "col_hdr_span", "col_hdr_end",
        "hor_scrollbar_left_arrow", "hor_scrollbar_right_arrow", "hor_scrollbar_thumb", "hor_scrollbar_span",
        "ver_scrollbar_top", "ver_scrollbar_bottom", "ver_scrollbar_up_arrow", "ver_scrollbar_down_arrow",
        "ver_scrollbar_span", "ver_scrollbar_thumb" };
};
template <> struct RecordTraits<sDummyInfo> {
    static constexpr std::array<HBITMAP sDummyInfo::*, 1> slots { &sDummyInfo::bg };
    static constexpr std::array<const char*, 1> names { "bg" };
};
template <> struct RecordTraits<sComboBoxInfo> {
    static constexpr std::array<HBITMAP sComboBoxInfo::*, 7> slots { &sComboBoxInfo::combo_left,
        &sComboBoxInfo::combo_center, &sComboBoxInfo::combo_right, &sComboBoxInfo::list_top,
        &sComboBoxInfo::list_left, &sComboBoxInfo::list_right, &sComboBoxInfo::list_bottom };
    static constexpr std::array<const char*, 7> names { "combo_left", "combo_center", "combo_right", "list_top",
        "list_left", "list_right", "list_bottom" };
};

// Nulls each slot after deleting it, so a second pass over the same record deletes nothing.
template <typename Record> void delete_bitmaps(Record& record)
{
    for (auto slot : RecordTraits<Record>::slots)
        if (record.*slot) {
            DeleteObject(record.*slot);
            record.*slot = nullptr;
        }
}

template <typename Record> const Record* find_record(const std::map<eComponentID, Record>& table, eComponentID id)
{
    const auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

template <typename Record> RECT rect_of(const Record& r, RECT origin)
{
    // Converts x, y, width and height to edges relative to origin. For x 100, y 50, width 20,
    // height 10 and origin (10, 5), the result is {90, 45, 110, 55}.
    return { r.x - origin.left, r.y - origin.top, r.x + r.width - origin.left, r.y + r.height - origin.top };
}

template <typename Record> std::array<HBITMAP, 13> bitmaps_of(const Record& r)
{
    // 13 is the largest slot count, sListInfo's; slots a record type lacks stay null.
    std::array<HBITMAP, 13> bitmaps {};
    for (std::size_t i = 0; i < RecordTraits<Record>::slots.size(); ++i)
        bitmaps[i] = r.*RecordTraits<Record>::slots[i];
    return bitmaps;
}

// A combo colour element: r, g and b attributes (absent: 0), low 8 bits each.
COLORREF colour_of(const TiXmlElement* colours, const char* name)
{
    const TiXmlElement* e = colours ? colours->FirstChildElement(name) : nullptr;
    if (!e)
        return 0;
    const auto channel = [e](const char* attribute) {
        const char* text = e->Attribute(attribute);
        // strtol keeps only the low 8 bits, so "300" becomes 44 and "-1" becomes 255; a text
        // without digits is 0.
        return static_cast<BYTE>(text ? std::strtol(text, nullptr, 10) & 0xFF : 0);
    };
    return RGB(channel("r"), channel("g"), channel("b"));
}

// Removes the temporary file on every path out of the default-configuration step.
class TempFileRemover {
public:
    explicit TempFileRemover(std::string path) : m_path(std::move(path)) {}
    // The return value of unlink is ignored; a file already gone leaves nothing to do.
    ~TempFileRemover() { ::unlink(m_path.c_str()); }
    TempFileRemover(const TempFileRemover&) = delete;
    TempFileRemover& operator=(const TempFileRemover&) = delete;

private:
    std::string m_path;
};

} // namespace

ResStorage::ResStorage()
{
    HKEY key = nullptr;
    // The key is created when it does not exist. Failing that, index -1 leaves the language choice
    // to cfg.xml.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Rovana\\conf", 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS) {
        m_languageIndex = -1;
        return;
    }
    // 128 wide characters, with size counted in bytes as the registry API expects.
    wchar_t buffer[256 / sizeof(wchar_t)] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key, L"LanguageID", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS
        && type == REG_SZ) {
        // A stored string need not end in a terminator, so the length comes from the returned byte
        // count and wcsnlen stops at the first terminator within it. For "3" stored with its
        // terminator, size is 4 bytes, length 2 and the view "3", which gives index 3.
        const std::size_t length = std::min<std::size_t>(size / sizeof(wchar_t), std::size(buffer));
        const auto index = leading_integer(std::wstring_view(buffer, wcsnlen(buffer, length)));
        const auto language = index ? language_of(*index) : std::nullopt;
        // An index outside 0..5 or unreadable stays -1, so cfg.xml decides, while m_langId falls
        // back to the default until then.
        m_languageIndex = language ? static_cast<int>(*index) : -1;
        m_langId = language.value_or(kDefaultLanguageId);
    }
    RegCloseKey(key);
}

ResStorage::~ResStorage()
{
    m_packagePath.reset();
    try {
        // Closing can throw only with an extraction left unfinished; the fallback close discards
        // that state.
        m_zip.Close(CZipArchive::afNoException, false);
    } catch (...) {
        // An archive left in the middle of an extraction: close it as after an exception.
        try {
            m_zip.Close(CZipArchive::afAfterException, false);
        } catch (...) {
        }
    }
    // Every handle that GetBitmaps returned becomes invalid here.
    for (auto& [id, r] : m_buttons)
        delete_bitmaps(r);
    for (auto& [id, r] : m_sliders)
        delete_bitmaps(r);
    for (auto& [id, r] : m_statics)
        delete_bitmaps(r);
    for (auto& [id, r] : m_lists)
        delete_bitmaps(r);
    for (auto& [id, r] : m_dummies)
        delete_bitmaps(r);
    for (auto& [id, r] : m_combos)
        delete_bitmaps(r);
}

std::optional<ResStorage::Extracted> ResStorage::ExtractEntry(const std::wstring& name, std::uint64_t sizeLimit)
{
    // The name includes the folder, joined with backslashes, exactly as the skin and configuration
    // steps build it.
    const std::uint16_t index = m_zip.FindFile(name, CZipArchive::ffDefault, false);
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        return std::nullopt;
    const CZipFileHeader* header = m_zip[index];
    // Uses the size the archive header declares, before anything is inflated.
    if (!header || header->m_uUncomprSize > sizeLimit) {
        platform::trace(L"resource package: entry " + name + L" refused");
        return std::nullopt;
    }
    platform::trace(L"resource package: " + name);
    // Sized to the entry in advance (growing only past the largest so far), so
    // the archive inflates straight into it.
    if (m_extractBuffer.IsClosed())
        m_extractBuffer.Reset(kMemFileGrowStep);
    // Presizing to the declared size lets the archive write in place. The final length is re-read
    // afterwards rather than trusted.
    m_extractBuffer.SetLength(header->m_uUncomprSize);
    m_extractBuffer.SeekToBegin();
    if (!m_zip.ExtractFileToStream(index, m_extractBuffer, true, kExtractBufferSize))
        return std::nullopt;
    Extracted out;
    // data points into m_extractBuffer; the next ExtractEntry, or Load's closing of the buffer,
    // invalidates it.
    out.size = static_cast<std::size_t>(m_extractBuffer.GetLength());
    out.data = m_extractBuffer.GetBuffer();
    if (!out.data && out.size > 0)
        return std::nullopt;
    return out;
}

bool ResStorage::ReadDocument(const std::wstring& name, TiXmlDocument& doc)
{
    const auto entry = ExtractEntry(name, kMaxXmlEntry);
    if (!entry)
        return false;
    // Exactly the entry's bytes: the extracted buffer has no terminator of its own.
    const std::string text(entry->data, entry->size);
    // The copy adds the terminator the parser needs; the document is read as UTF-8.
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error();
}

BOOL ResStorage::Load(const wchar_t* packagePath, LoadingTextSink* view)
{
    // A failure text from an earlier load must not outlive it.
    m_loadFailure.clear();
    // The extraction buffer is only needed while loading; freed on every way out.
    struct BufferRelease {
        CZipMemFile& buffer;
        // Runs after LoadPackage returns or throws, so the buffer's memory is not held between
        // loads.
        ~BufferRelease() { buffer.Close(); }
    } release { m_extractBuffer };
    return LoadPackage(packagePath, view);
}

BOOL ResStorage::LoadPackage(const wchar_t* packagePath, LoadingTextSink* view)
{
    if (!packagePath || !view)
        return FALSE;
    // The password is set whether or not the open succeeded; the path is kept only after success.
    const bool opened = m_zip.Open(packagePath, CZipArchive::zipOpenReadOnly, 0);
    m_zip.SetPassword(L"", -1);
    if (!opened)
        return FALSE;
    m_packagePath = std::make_unique<std::wstring>(packagePath);
    view->SetLoadingText(L"Loading the configuration file...");
    if (!ReadConfiguration())
        return FALSE;
    // Fetched only after ReadConfiguration, so it is in the chosen language; it prefixes each
    // progress line of ReadSkin.
    const std::wstring label = LoadString(g_hResStrings, 169, m_langId);
    // Stops at the first failing step; the tables filled by earlier steps stay filled.
    if (!ReadSkin(view, label) || !ReadDevices() || !ReadDefaultConfig())
        return FALSE;
    // Only when the camera model is 1 are the keys of kExcludedKeys dropped from the section just
    // read.
    if (GetCameraModel() == 1)
        std::erase_if(m_defaultConfig, [](const CIniFile::Record& r) { return IsExcludedConfigKey(r.key); });
    return TRUE;
}

BOOL ResStorage::ReadConfiguration()
{
    TiXmlDocument doc;
    if (!ReadDocument(L"cfg\\cfg.xml", doc))
        return FALSE;
    const TiXmlElement* root = doc.FirstChildElement("cfg");
    if (!root)
        return TRUE; // nothing of the file is taken
    if (m_languageIndex == -1) {
        const char* text = child_text(*root, "language");
        // A missing <language> element gives the default index 1; a text without digits gives 0;
        // an overflowing one ends as -1 and fails below.
        const auto index = text ? leading_integer(platform::from_utf8(text)) : std::optional<long long>(kDefaultLanguageIndex);
        m_languageIndex = index && *index >= INT_MIN && *index <= INT_MAX ? static_cast<int>(*index) : -1;
    }
    const auto language = language_of(m_languageIndex);
    if (!language)
        return FALSE;
    m_langId = *language;
    // Index 2, for instance, reads the folder from <skin2>.
    const std::string element = "skin" + std::to_string(m_languageIndex);
    const char* folder = child_text(*root, element.c_str());
    const std::wstring wide = folder ? platform::from_utf8(folder) : std::wstring();
    // An empty name or one longer than 255 characters fails the whole load.
    if (wide.empty() || wide.size() > kMaxSkinFolder)
        return FALSE;
    m_skinFolder = wide;
    if (const char* check = child_text(*root, "passwordCheck"))
        m_passwordCheck = std::atoi(check);
    // The password option is off in this program whatever the package says.
    m_passwordCheck = g_passwordCheckForTest.load();
    return TRUE;
}

void ResStorage::SetPasswordCheckForTest(int value) { g_passwordCheckForTest = value; }

BOOL ResStorage::ReadSkin(LoadingTextSink* view, const std::wstring& label)
{
    TiXmlDocument doc;
    if (!ReadDocument(m_skinFolder + L"\\skin.xml", doc))
        return FALSE;
    const TiXmlElement* root = doc.FirstChildElement("component");
    if (!root)
        return TRUE;
    int counter = 0;
    // NextSibling is not limited to "item", so every node after the first item is visited. Each
    // one counts towards progress, including nodes of unknown type that are skipped.
    for (const TiXmlNode* node = root->FirstChild("item"); node; node = node->NextSibling()) {
        ++counter;
        const TiXmlElement* item = node->ToElement();
        const char* type = item ? child_text(*item, "type") : nullptr;
        if (!type)
            continue;
        const std::string t = type;
        if (t != "slider" && t != "static" && t != "button" && t != "dummy" && t != "list" && t != "combobox")
            continue;
        // The progress is computed only for the six known types, after the filter above.
        const int percent = std::clamp(counter * 100 / kProgressDivisor - kProgressOffset, 0, 100);
        view->SetLoadingText(platform::format(L"%s %d%%", label.c_str(), percent).c_str());
        platform::trace("skin item " + t);
        if (t == "button")
            ReadItem(*item, m_buttons);
        else if (t == "slider")
            ReadItem(*item, m_sliders);
        else if (t == "static")
            ReadItem(*item, m_statics);
        else if (t == "list")
            ReadItem(*item, m_lists);
        else if (t == "dummy")
            ReadItem(*item, m_dummies);
        else
            ReadItem(*item, m_combos);
    }
    return TRUE;
}

template <typename Record> void ResStorage::ReadItem(const TiXmlElement& item, std::map<eComponentID, Record>& table)
{
    Record record;
    unsigned int id = 0;
    const TiXmlElement* location = item.FirstChildElement("location");
    const TiXmlElement* size = item.FirstChildElement("size");
    // The id is hexadecimal. x and y may be negative down to -16384, while width and height must
    // lie in 0..16384; any missing or failed part skips the whole item.
    if (!scan(child_text(item, "id"), "%x", id) || !location || !size || !scan(child_text(*location, "x"), "%d", record.x)
        || !scan(child_text(*location, "y"), "%d", record.y) || !scan(child_text(*size, "width"), "%d", record.width)
        || !scan(child_text(*size, "height"), "%d", record.height) || std::abs(record.x) > kMaxSkinExtent
        || std::abs(record.y) > kMaxSkinExtent || record.width < 0 || record.width > kMaxSkinExtent
        || record.height < 0 || record.height > kMaxSkinExtent) {
        platform::trace("skin item without a usable id, location or size: skipped");
        return;
    }
    record.id = id;
    // An absent name leaves its slot as the record was constructed; a bitmap that fails to load
    // stores null.
    if (const TiXmlElement* images = item.FirstChildElement("image"))
        for (std::size_t i = 0; i < RecordTraits<Record>::slots.size(); ++i)
            if (const char* name = child_text(*images, RecordTraits<Record>::names[i]))
                record.*RecordTraits<Record>::slots[i] = LoadBitmap(platform::from_utf8(name).c_str());
    if constexpr (std::is_same_v<Record, sComboBoxInfo>) {
        const TiXmlElement* colours = item.FirstChildElement("color");
        record.highlight_bg = colour_of(colours, "highlight_bg");
        record.highlight_fg = colour_of(colours, "highlight_fg");
        record.normal_bg = colour_of(colours, "normal_bg");
        record.normal_fg = colour_of(colours, "normal_fg");
    }
    // Within one type the first item with an id wins; the later one's bitmaps go.
    if (!table.emplace(record.id, record).second)
        delete_bitmaps(record);
}

BOOL ResStorage::ReadDevices()
{
    TiXmlDocument doc;
    if (!ReadDocument(L"cfg\\pidinfo.xml", doc))
        return FALSE;
    const TiXmlElement* root = doc.FirstChildElement("pidinfo");
    if (!root)
        return TRUE;
    // As in ReadSkin, every sibling after the first <model> is visited, and ones that are not
    // elements are skipped.
    for (const TiXmlNode* node = root->FirstChild("model"); node; node = node->NextSibling()) {
        const TiXmlElement* model = node->ToElement();
        const char* name = model ? child_text(*model, "name") : nullptr;
        sDeviceInfo device;
        unsigned int vid = 0, pid = 0;
        // vid and pid are read as hexadecimal, so "1D6B" is 7531.
        if (!name || !scan(child_text(*model, "vid"), "%X", vid) || !scan(child_text(*model, "pid"), "%X", pid)) {
            platform::trace("device without a name, vid or pid: skipped");
            continue;
        }
        // Names longer than 15 wide characters are cut to their first 15.
        const std::wstring wide = platform::from_utf8(name).substr(0, kMaxDeviceName);
        std::copy(wide.begin(), wide.end(), device.name);
        device.vid = static_cast<int>(vid);
        device.pid = static_cast<int>(pid);
        platform::trace(platform::format(L"device %s %04X:%04X", device.name, vid, pid));
        // Kept in file order, which decides FindDevice's result when two models share a vid and
        // pid.
        m_devices.push_back(device);
    }
    return TRUE;
}

std::wstring ResStorage::DefaultConfigEntry()
{
    return IsNonWexaModel() ? L"default\\default_k5.ini" : L"default\\def_config.txt";
}

BOOL ResStorage::ReadDefaultConfig()
{
    // The entry name depends on IsNonWexaModel. A missing entry fails the load here;
    // ReloadDefaultConfig instead treats it as success.
    const std::uint16_t index = m_zip.FindFile(DefaultConfigEntry(), CZipArchive::ffDefault, false);
    if (index == ZIP_FILE_INDEX_NOT_FOUND)
        return FALSE;
    const std::wstring folder = platform::temp_folder();
    if (folder.empty() || folder.size() > kMaxTempFolder)
        return FALSE;
    // Made exclusively (0600, never through a link) and filled in place by the
    // extraction; removed on every way out, exceptions included.
    auto temp = platform::create_temp_file(folder, L"v", L".tmp");
    if (!temp) {
        // Not the package's fault: the message must say whose it is.
        m_loadFailure = LoadFailureText(IDS_TEMP_FILE_FAILED, m_langId, folder, errno);
        return FALSE;
    }
    const std::string path = platform::to_utf8(temp->path);
    // Declared before extraction so the file is removed whether extraction or parsing returns or
    // throws. The remover is destroyed after GetSection has read the file.
    TempFileRemover remover(path);
    if (!m_zip.ExtractFile(index, temp->path, true, nullptr, CZipArchive::zipOverwriteNone, kExtractBufferSize))
        return FALSE;
    // Replaces the whole section read by any earlier load or reload.
    m_defaultConfig = CIniFile::GetSection("", path, m_langId);
    return TRUE;
}

BOOL ResStorage::ReloadDefaultConfig(const wchar_t* packagePath)
{
    if (!packagePath)
        return FALSE;
    // The store's own archive: its open fails while the package is open, that is after every load.
    const bool opened = m_zip.Open(packagePath, CZipArchive::zipOpenReadOnly, 0);
    m_zip.SetPassword(L"", -1);
    if (!opened)
        return FALSE;
    if (m_zip.FindFile(DefaultConfigEntry(), CZipArchive::ffDefault, false) == ZIP_FILE_INDEX_NOT_FOUND)
        return TRUE;
    return ReadDefaultConfig();
}

BOOL ResStorage::IsExcludedConfigKey(std::string key)
{
    // Both sides go through the same UTF-8 conversion before an exact comparison.
    const std::wstring wide = platform::from_utf8(key);
    for (const char* excluded : kExcludedKeys)
        if (wide == platform::from_utf8(excluded))
            return TRUE;
    return FALSE;
}

const sDeviceInfo* ResStorage::FindDevice(int vid, int pid) const
{
    // Linear search; returns the first match, or null.
    for (const auto& device : m_devices)
        if (device.vid == vid && device.pid == pid)
            return &device;
    return nullptr;
}

void ResStorage::CountUnknown(bool found) const
{
    // Kept in a const method, so the counter can only be mutable; it counts ids found in no table.
    if (!found)
        ++m_unknownIdLookups;
}

RECT ResStorage::GetRect(eComponentID id, RECT origin) const
{
    // Searched in the order buttons, sliders, statics, lists, dummies, combos; an unknown id
    // returns an all-zero rect and is counted.
    if (const auto* r = find_record(m_buttons, id))
        return rect_of(*r, origin);
    if (const auto* r = find_record(m_sliders, id))
        return rect_of(*r, origin);
    if (const auto* r = find_record(m_statics, id))
        return rect_of(*r, origin);
    if (const auto* r = find_record(m_lists, id))
        return rect_of(*r, origin);
    if (const auto* r = find_record(m_dummies, id))
        return rect_of(*r, origin);
    if (const auto* r = find_record(m_combos, id))
        return rect_of(*r, origin);
    CountUnknown(false);
    return {};
}

std::array<HBITMAP, 13> ResStorage::GetBitmaps(eComponentID id) const
{
    // Statics are searched before sliders here, unlike in GetRect.
    if (const auto* r = find_record(m_buttons, id))
        return bitmaps_of(*r);
    if (const auto* r = find_record(m_statics, id))
        return bitmaps_of(*r);
    if (const auto* r = find_record(m_sliders, id))
        return bitmaps_of(*r);
    if (const auto* r = find_record(m_lists, id))
        return bitmaps_of(*r);
    if (const auto* r = find_record(m_dummies, id))
        return bitmaps_of(*r);
    if (const auto* r = find_record(m_combos, id))
        return bitmaps_of(*r);
    CountUnknown(false);
    return {};
}

COLORREF ResStorage::GetComboHighlightColor(eComponentID id, int which) const
{
    const auto* r = find_record(m_combos, id);
    CountUnknown(r != nullptr);
    // which 1 selects the background; any other value selects the foreground. A missing id gives 0
    // and is counted.
    return r ? (which == 1 ? r->highlight_bg : r->highlight_fg) : 0;
}

COLORREF ResStorage::GetComboNormalColor(eComponentID id, int which) const
{
    const auto* r = find_record(m_combos, id);
    CountUnknown(r != nullptr);
    return r ? (which == 1 ? r->normal_bg : r->normal_fg) : 0;
}

HBITMAP ResStorage::LoadBitmap(const wchar_t* imageName)
{
    constexpr std::size_t kFileHeader = 14, kInfoHeader = 40, kMaxName = 256, kMaxEntryName = 1024;
    constexpr std::size_t kBitsOffsetField = 10;
    constexpr int kMaxSide = 16384;
    const std::wstring name = std::wstring(imageName).substr(0, kMaxName);
    // Built with the same backslash join as the skin document, then cut to 1024 characters.
    const std::wstring entryName = (m_skinFolder + L"\\" + name).substr(0, kMaxEntryName);
    const auto entry = ExtractEntry(entryName, kMaxBitmapEntry);
    // 54 bytes are the file header plus the 40-byte info header, the least the reads below need.
    if (!entry || entry->size < kFileHeader + kInfoHeader)
        return nullptr;
    platform::ByteReader file(entry->data, entry->size);
    // The pixel-data offset sits at byte 10 of the file header. Its 4 bytes end at byte 14, where
    // the info header's reads continue in sequence.
    file.seek(kBitsOffsetField);
    const std::uint64_t offset = file.get32le();
    BITMAPINFO info {};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = file.get32le();
    h.biWidth = static_cast<LONG>(file.get32le());
    h.biHeight = static_cast<LONG>(file.get32le());
    h.biPlanes = file.get16le();
    h.biBitCount = file.get16le();
    h.biCompression = file.get32le();
    // A negative height marks a top-down image; its size is checked, but the sign is kept for the
    // bitmap.
    const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    // Larger info headers are accepted, but only their first 40 bytes are used, which is why
    // biSize is rewritten below.
    if (!file.ok() || h.biSize < kInfoHeader || (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != 0
        || h.biWidth < 1 || h.biWidth > kMaxSide || height < 1 || height > kMaxSide) {
        platform::trace(L"skin bitmap " + name + L": not an uncompressed 24/32-bit image");
        return nullptr;
    }
    h.biSize = kInfoHeader;
    // Rows are padded to 4 bytes: width 3 at 24 bits is 9 bytes, stored as 12.
    const std::uint64_t stride = (static_cast<std::uint64_t>(h.biWidth) * h.biBitCount / 8 + 3) & ~std::uint64_t { 3 };
    // offset is checked first, so the subtraction cannot wrap. 12-byte rows times a height of 2
    // need 24 bytes after the offset.
    if (offset > entry->size || stride * static_cast<std::uint64_t>(height) > entry->size - offset) {
        platform::trace(L"skin bitmap " + name + L": shorter than its header claims");
        return nullptr;
    }
    // The rows go from the extracted bytes into the bitmap's pixels in one pass.
    return CreateDIBSectionFromBits(&info, entry->data + offset);
}
