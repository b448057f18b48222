// The records of the catalogue: finding them, reading their metadata, the
// rows of the playlist, and the getters the view and the repair threads use.
#include "recordings/DataDirStruct.h"

#include "recordings/CameraModel.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/user_interaction.h"
#include "platform/system/resource_strings.h"
#include "strings/string_ids.h"

#include <algorithm>
#include <cstdio>

namespace {

// Metadata access, kept in one place.
void ParseFile(MovieSimpleParser& parser, const std::wstring& path)
{
    // An empty path means no file, so a record without a rear file keeps an empty rear parser. The
    // current family picks the container reader.
    if (path.empty())
        return;
    if (IsNonWexaModel())
        parser.ParseMp4(path);
    else
        parser.ParseAvi(path);
}

// Negative counts from the parser are reported as 0.
int FrameCountOf(const MovieSimpleParser& parser) { return std::max(parser.GetFrameCount(), 0); }

// The list's date column, "YYYY-MM-DD hh:mm:ss" into `out` (64 wide
// characters). Fields in their usual range are written digit by digit:
// swprintf's parsing of the format was a third of filling a 5,000-row list.
void WriteDate(const RecFileInfo& record, wchar_t* out)
{
    const auto inRange = [](int value, int most) { return value >= 0 && value <= most; };
    // Any field outside its range, such as a negative month or year 10000, takes the slower
    // swprintf path, which is bounded by the 64-character buffer.
    if (!inRange(record.year, 9999) || !inRange(record.month, 99) || !inRange(record.day, 99)
        || !inRange(record.hour, 99) || !inRange(record.minute, 99) || !inRange(record.second, 99)) {
        std::swprintf(out, 64, L"%04d-%02d-%02d %02d:%02d:%02d", record.year, record.month, record.day, record.hour,
            record.minute, record.second);
        return;
    }
    // Writes `count` digits right to left, then moves `out` on, since it is captured by reference:
    // year 2012 puts '2', '1', '0', '2' into out[3] down to out[0]. The range check above ensures
    // each value fits its width, so 19 characters plus the terminator are written.
    const auto digits = [&out](int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            out[i] = static_cast<wchar_t>(L'0' + value % 10);
        out += count;
    };
    const auto mark = [&out](wchar_t c) { *out++ = c; };
    digits(record.year, 4);
    mark(L'-');
    digits(record.month, 2);
    mark(L'-');
    digits(record.day, 2);
    mark(L' ');
    digits(record.hour, 2);
    mark(L':');
    digits(record.minute, 2);
    mark(L':');
    digits(record.second, 2);
    *out = L'\0';
}

} // namespace

DataDirStruct::DataDirStruct() = default;

DataDirStruct::~DataDirStruct() { Clear(0); }

const DataDirStruct::Key* DataDirStruct::KeyOfItem(DWORD_PTR itemData)
{
    // The data is the address of a map element set by ItemOfElement. std::map keeps an element's
    // address until that element is erased, so the returned key stays valid only while the record
    // exists.
    if (!itemData)
        return nullptr;
    return &reinterpret_cast<const Element*>(itemData)->first;
}

int DataDirStruct::Clear(int keepRecords)
{
    // Only the path is emptied; the configuration records stay as they are.
    if (!keepRecords)
        m_records.clear();
    m_configPath.clear();
    return 1;
}

RecFileInfo* DataDirStruct::Find(const Key* key) const
{
    if (!key)
        return nullptr;
    auto it = m_records.find(*key);
    return it == m_records.end() ? nullptr : it->second.get();
}

void DataDirStruct::ShowMessage(UINT id, const std::wstring& text)
{
    platform::MessageBoxRequest box;
    box.text = text;
    box.type = MB_OK;
    box.string_id = id;
    platform::user().message_box(box);
}

int DataDirStruct::ParseRecord(const Key* key)
{
    RecFileInfo* record = Find(key);
    if (!record)
        return 0;
    ParseFile(record->front, record->frontPath);
    // In family B only the front file is parsed, even when a rear path is held.
    if (IsNonWexaModel())
        ParseFile(record->rear, record->rearPath);
    return 0;
}

void DataDirStruct::AddRow(CListCtrl* list, int row, const Element& element) const
{
    const RecFileInfo& record = *element.second;
    std::wstring typeText;
    if (UINT id = RecordTypeTextId(record.type))
        typeText = LoadString(g_hResStrings, id, m_language);
    // InsertItem returns the index it actually used, which may differ from the one asked for, so
    // the remaining calls use its result.
    row = list->InsertItem(row, typeText.c_str());
    list->SetItemData(row, ItemOfElement(element));
    list->SetItemText(row, 1, typeText.c_str());
    wchar_t date[64];
    WriteDate(record, date);
    list->SetItemText(row, 2, date);
    list->SetItemText(row, 3, record.frontPath.empty() ? L"X" : L"O");
    bool rear;
    // An unmarked front file holds every channel, so its rear column comes from the file's own
    // tags through ClassifyRecordingName mode 2. That call also stats the file for each row, so a
    // missing file or a name without "_D_", "_T_" or "_Q_" shows X.
    if (IsUnmarkedChannelName(std::wstring_view(record.frontPath)))
        rear = ClassifyRecordingName(record.frontPath, 2) != 0;
    else
        rear = !record.rearPath.empty();
    list->SetItemText(row, 4, rear ? L"O" : L"X");
}

int DataDirStruct::FillListCtrl(CListCtrl* list, int typeFilter, int order)
{
    if (!list)
        return 0;
    // The list is emptied before the empty check, so an empty catalogue leaves an empty list and
    // returns 0.
    list->DeleteAllItems();
    if (m_records.empty())
        return 0;
    int row = 0;
    auto add = [&](const Element& element) {
        // `row` advances only for records that pass the filter, so the rows stay contiguous.
        if (typeFilter == REC_TYPE_ALL || typeFilter == element.second->type)
            AddRow(list, row++, element);
    };
    if (order == 1)
        std::for_each(m_records.begin(), m_records.end(), add);
    else
        std::for_each(m_records.rbegin(), m_records.rend(), add);
    return 1;
}

const wchar_t* DataDirStruct::GetFilePath(const Key* key, int which) const
{
    const RecFileInfo* record = Find(key);
    if (!record)
        return nullptr;
    if (which == 1)
        return record->frontPath.empty() ? nullptr : record->frontPath.c_str();
    // Any `which` other than 1 asks for the rear file; an unmarked front file has no separate rear
    // file, so null is returned.
    if (IsUnmarkedChannelName(std::wstring_view(record->frontPath)) || record->rearPath.empty())
        return nullptr;
    return record->rearPath.c_str();
}

int DataDirStruct::GetFrameCount(const Key* key) const
{
    const RecFileInfo* record = Find(key);
    return record ? FrameCountOf(record->front) : 0;
}

int DataDirStruct::GetRearFrameCount(const Key* key) const
{
    const RecFileInfo* record = Find(key);
    return record ? FrameCountOf(record->rear) : 0;
}

const SensorSample* DataDirStruct::GetSensorSamples(const Key* key, int* count) const
{
    const RecFileInfo* record = Find(key);
    if (!record || !count)
        return nullptr;
    const MovieSimpleParser& meta = record->front;
    // The count comes from integer division of the byte length, so a partial trailing sample is
    // dropped; *count is written only on the success path.
    if (!meta.GetSensorSamples() || meta.GetSensorLength() <= 0)
        return nullptr;
    *count = meta.GetSensorLength() / static_cast<int>(sizeof(SensorSample));
    return meta.GetSensorSamples();
}

int DataDirStruct::IsFrameCountUsable(const Key*) const { return 1; }

SensorSample DataDirStruct::GetSensorSample(const Key* key, int index) const
{
    SensorSample sample;
    const RecFileInfo* record = Find(key);
    if (!record || index < 0)
        return sample;
    const MovieSimpleParser& meta = record->front;
    // Computed in 64 bits, so the index times the sample size cannot overflow int; both the
    // parser's sample count and the byte length must admit the index.
    long long at = static_cast<long long>(index) * static_cast<long long>(sizeof(SensorSample));
    // Only a whole x, y, z triple inside the block is read.
    if (meta.GetSensorSamples() && index < meta.GetSensorSampleCount() && at + 12 <= meta.GetSensorLength()) {
        const SensorSample& source = meta.GetSensorSamples()[index];
        sample.x = source.x;
        sample.y = source.y;
        sample.z = source.z;
    }
    return sample;
}

const GpsRecord* DataDirStruct::GetGpsRecords(const Key* key, int* count) const
{
    const RecFileInfo* record = Find(key);
    if (!record || !count)
        return nullptr;
    const MovieSimpleParser& meta = record->front;
    if (!meta.GetGpsRecords() || meta.GetGpsRecordCount() <= 0)
        return nullptr;
    *count = meta.GetGpsRecordCount();
    return meta.GetGpsRecords();
}

const char* DataDirStruct::GetCarNumber(const Key* key) const
{
    const RecFileInfo* record = Find(key);
    if (!record)
        return nullptr;
    const char* text = record->front.GetCarNumber();
    // An empty car number is reported as null, like a missing one.
    return text && text[0] ? text : nullptr;
}

int DataDirStruct::RemoveRecord(const Key* key)
{
    if (!key)
        return 0;
    auto it = m_records.find(*key);
    if (it == m_records.end())
        return 0;
    // After the erase, list items whose data is this element's address must no longer be passed to
    // KeyOfItem.
    m_records.erase(it);
    return 1;
}

int DataDirStruct::AddTestRecords(const wchar_t* path, int count, CListCtrl* list)
{
    if (!path || !list || count < 1)
        return 0;
    for (int i = 0; i < count; ++i) {
        Key key;
        // Zero-padded to 18 digits, so key order is numeric order: 5 becomes "000000000000000005".
        key.format(L"%018d", i);
        auto record = std::make_unique<RecFileInfo>();
        record->frontPath = path;
        // A marked name gets the same file as its rear path, so both parsers read it.
        if (!IsUnmarkedChannelName(std::wstring_view(path)))
            record->rearPath = path;
        record->year = 2012;
        record->month = 1;
        record->day = 2;
        record->hour = record->minute = record->second = 1;
        record->type = REC_TYPE_ALWAYS;
        // try_emplace keeps an existing element under the same key, and the assignment below
        // releases its old record.
        auto& element = *m_records.try_emplace(std::move(key)).first;
        element.second = std::move(record);
        std::printf("insert to vector %d...\n", i);
        ParseFile(element.second->front, element.second->frontPath);
        ParseFile(element.second->rear, element.second->rearPath);
        std::printf("parse %d...\n", i);
        // The row is appended after the parse, at the current item count.
        AddRow(list, list->GetItemCount(), element);
        std::printf("insert to listctrl %d...\n", i);
    }
    return 1;
}
