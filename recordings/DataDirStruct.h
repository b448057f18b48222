// The recording catalogue of a card or folder.
//
// One record per recording, keyed by the first 22 characters of the file
// name, "_", the full path of its folder with a trailing '/', and "/E", in
// key order. A record exists for a front file (channel letter 'F') or for an
// unmarked family-B file carrying all channels; the rear companion is the
// same name with 'R' for 'F' in the same folder. The catalogue also holds the
// camera's configuration records and the path of their file.
//
// Playlist items carry as item data a pointer to the record's map element
// (KeyOfItem turns it back into the key). The catalogue has no lock and runs
// on the user-interface thread only: a repair worker gets copies of what it
// needs when the repair is offered, and hands a moved record back to that
// thread, which finds it again by key.
#pragma once

#include "recordings/IniFile.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/RecordType.h"
#include "recordings/SensorSample.h"
#include "recordings/stringex.h"

#include "platform/controls/list_ctrl.h"
#include "platform/base/types.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GpsRecord;

// One recording. Paths are full paths; empty means none.
struct RecFileInfo {
    std::wstring frontPath;
    std::wstring rearPath;
    int type = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    MovieSimpleParser front; // empty until ParseRecord; owns its blocks
    MovieSimpleParser rear;
};

class DataDirStruct {
public:
    using Key = stringex<std::wstring>;
    using RecordMap = std::map<Key, std::unique_ptr<RecFileInfo>>;
    using Element = RecordMap::value_type;

    DataDirStruct();
    virtual ~DataDirStruct();
    DataDirStruct(const DataDirStruct&) = delete;
    DataDirStruct& operator=(const DataDirStruct&) = delete;

    // The record type of a file name's type word (RecordTypeFromWord).
    static int RecordTypeFromSuffix(std::string_view typeWord) { return RecordTypeFromWord(typeWord); }

    // The key of a recording's record: the first 22 characters of its file
    // name (the whole name when shorter), "_", its folder with one '/' between
    // components and one at the end, and "/E". A repaired copy is keyed so too.
    static Key KeyOf(std::wstring_view folder, std::wstring_view name);
    // KeyOf the folder and name of a full path (the name is after the last '/').
    static Key KeyOfPath(std::wstring_view path);
    // The rear companion's name: the front channel letter ('F' at its place
    // in the name, after an "R_"/"T_" prefix) turned into 'R'; empty when the
    // name has no 'F' there (a rear file, or an unmarked family-B file).
    static std::wstring RearNameOf(std::wstring_view name);

    // The key of a playlist item's data (null for null data).
    static const Key* KeyOfItem(DWORD_PTR itemData);
    static DWORD_PTR ItemOfElement(const Element& element) { return reinterpret_cast<DWORD_PTR>(&element); }

    void SetLanguage(LANGID language) { m_language = language; }
    LANGID GetLanguage() const { return m_language; }

    // Releases every record unless `keepRecords`; always empties the
    // configuration path (the configuration records stay). 1.
    int Clear(int keepRecords);

    // Checks one file's name against the family's grammar and makes or
    // updates its record. 0 rejected; 1 an existing record took this front
    // file's path; 2 a rear file; else the type code (3-10). `newKey`
    // receives the key of a record made here.
    int ParseRecordingFile(const wchar_t* path, Key* newKey = nullptr);

    // Adds one file (Open File, a dropped file): a recording gets a row at the
    // end of the list; "config.txt" or "*.ini" (any case) is taken as the
    // configuration. 1 when a row was added or the file is a rear file.
    int AddFileOrFolder(const wchar_t* path, CListCtrl* list);
    // Adds every file of a folder that is no card, showing at most one box
    // of each kind; a recording of the other camera family is passed over in
    // silence (the caller tells about a folder without a recording). 0 when
    // the folder cannot be read.
    int AddFolderFiles(const wchar_t* folder, CListCtrl* list);
    // Whether a record's front file lies directly in `folder`.
    bool HoldsRecordingIn(const wchar_t* folder) const;
    // Whether a visible regular file other than a configuration file lies
    // directly in `folder` or, for a card, in one of the folders its scan reads.
    static bool HoldsFiles(const wchar_t* folder, bool card);
    // The box for a folder (or one file) that holds no recording the current
    // model reads, naming it and what is read.
    void ReportNoReadableRecording(const std::wstring& path, bool folder) const;

    // A card holds "Drive" and "DriveEvent" folders, readable or not (a
    // write-protected card is still a card; one the scan cannot read is
    // told by ReportUnreadFolders).
    bool IsCardFolder(const wchar_t* root, int configOnly) const;
    // Replaces the catalogue with the card's recordings and its configuration
    // file; 0 (nothing changed) when the root is no card. The file is read
    // (and its check-byte question asked) before any record goes; nothing is
    // asked after, so the caller refills its list before input runs again.
    // Opens no recording. A card folder that is there but cannot be read
    // adds nothing and is kept for ReportUnreadFolders.
    int ScanCardFolder(const wchar_t* root, int configOnly);
    // Called before each name ScanCardFolder and AddFolderFiles read (the
    // caller's waiting dialog shows itself once the wait is long); none when empty.
    void SetScanProgress(std::function<void()> progress) { m_scanProgress = std::move(progress); }
    // A card folder the last card scan could not read, and why (an errno value).
    struct UnreadFolder {
        std::wstring path;
        int error = 0;
    };
    const std::vector<UnreadFolder>& UnreadFolders() const { return m_unreadFolders; }
    // One box naming each folder of UnreadFolders with the system's reason;
    // nothing when the last scan read them all.
    void ReportUnreadFolders() const;

    // Reads the record's metadata (family A front and rear, family B front). 0.
    int ParseRecord(const Key* key);
    // Checks the "MD5J" signature of the record's file: the front file, else
    // in family A the rear one (recordings/RecordVerify.cpp). 1 when it
    // matches; 0 when it does not, for a null key, and without a verification
    // key (then the file is opened but not read); -1 when no file opens.
    int VerifyRecord(const Key* key) const;
    // Rows of the records of `typeFilter` (REC_TYPE_ALL for all), ascending
    // when `order` is 1, else descending. 0 for an empty catalogue.
    int FillListCtrl(CListCtrl* list, int typeFilter, int order);

    // Getters: a missing key gives 0 or null and leaves counts untouched.
    // What they hand out stays owned by the record.
    const wchar_t* GetFilePath(const Key* key, int which) const;
    int GetFrameCount(const Key* key) const;
    int GetRearFrameCount(const Key* key) const;
    const SensorSample* GetSensorSamples(const Key* key, int* count) const;
    // Whether the front file's frame count can be trusted to size the
    // position slider. Every parsed count can: the parsers count what the
    // file indexes. 1.
    int IsFrameCountUsable(const Key* key) const;
    SensorSample GetSensorSample(const Key* key, int index) const;
    const GpsRecord* GetGpsRecords(const Key* key, int* count) const;
    const char* GetCarNumber(const Key* key) const;

    // 1 when the key's record was released; 0 (nothing changed) when missing.
    int RemoveRecord(const Key* key);
    // Moves a record to a new front path and key and points the list item at
    // it. A record already under the new key is released. 0 when the old key
    // is missing.
    int MoveRecord(const wchar_t* newFrontPath, const Key* oldKey, const Key* newKey, CListCtrl* list, int item);
    // Test records of one file under keys "%018d". 0 for bad arguments.
    int AddTestRecords(const wchar_t* path, int count, CListCtrl* list);

    const RecordMap& Records() const { return m_records; }

    // Configuration access (the settings editor).
    // The family's configuration path below the card root.
    static std::wstring GetConfigPath();
    // A configuration file as the key-file calls reach it: a path ending in
    // GetConfigPath() lies below that card's root, so that the card's
    // "Parameter" folder is never reached through a link; any other file
    // (an export, an import) below its own folder.
    static recordings::KeyFile ConfigFileOf(const std::wstring& path);
    // Loads a configuration file; a bad file shows a message and keeps what
    // is held. 0 only for a null path.
    int LoadConfigFile(const wchar_t* path);
    // 1 when the file's records were taken (used by the file add). A file
    // refused unread (too large for a camera's, a link, no regular file)
    // shows IDS_FILE_NOT_READ with the path and the reason; a missing or
    // declined one the library's "incorrect" text.
    bool TryLoadConfigFile(const wchar_t* path);
    int SetKeyList(std::vector<CIniFile::Record> records);
    static constexpr int kConfigValueCapacity = 1024;
    // Copies the value (empty when not held) into a buffer of
    // kConfigValueCapacity characters, always terminated.
    void GetConfigValue(const wchar_t* key, wchar_t* value) const;
    // Changes a held key's value; a new key is added after the last held key. Always true.
    bool SetConfigValue(const wchar_t* key, const wchar_t* value);
    // Writes the held keys into the configuration file (CIniFile::MergeIntoFile):
    // every other line of the file stays byte for byte. A failure shows text
    // 241 with the path and gives 0.
    int SaveConfigFile();
    void SetPath(const wchar_t* path);
    // The configuration path, null when none.
    const wchar_t* GetFolderPath() const;
    bool AddConfigSection(const wchar_t* section);
    bool HasConfigRecords() const { return !m_configRecords.empty(); }
    const std::vector<CIniFile::Record>& ConfigRecords() const { return m_configRecords; }

private:
    struct MessageOnce;
    struct FolderListing;
    int ParseName(const std::wstring& folder, const std::wstring& name, const FolderListing* listing, Key* newKey,
        int* channel);
    int AddFile(const wchar_t* path, CListCtrl* list, MessageOnce* once);
    void AddRow(CListCtrl* list, int row, const Element& element) const;
    RecFileInfo* Find(const Key* key) const;
    // An OK box with the text; `id` names the string-library text for the transcript (0 for none).
    static void ShowMessage(UINT id, const std::wstring& text);
    // The records of section "" of a configuration file, empty when it did
    // not load; a file that is there but refused or unreadable is said in
    // IDS_FILE_NOT_READ's box (a missing or declined one is not). Sets
    // *shown when that box was shown.
    std::vector<CIniFile::Record> ReadConfigRecords(const std::wstring& path, bool* shown = nullptr) const;

    RecordMap m_records;
    std::wstring m_configPath;
    LANGID m_language = 0;
    std::vector<CIniFile::Record> m_configRecords;
    std::vector<UnreadFolder> m_unreadFolders;
    std::function<void()> m_scanProgress;
};
