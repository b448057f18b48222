/*
 * Tests CameraSettings against real configuration files and against the display-settings store
 * under "SOFTWARE\Rovana\conf". Each key test writes a config text into a temporary folder through
 * ConfigOnDisk and loads it into a DataDirStruct catalogue. It then runs a CameraSettings load or
 * save and reads the result back with CIniFile or as raw bytes. ModelScope picks the camera model
 * for each case, and the model's family decides the line ends, the check byte and which keys are
 * written. Registry tests clear the store before and after, because every test shares it; fault
 * tests install a FakeUser to script the message boxes the code must show.
 */
#include "tools/CameraSettings.h"

#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "recordings/FileIo.h"
#include "recordings/IniFile.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "platform/testing/fake_user.h"
#include "strings/program_text_ids.h"

#include "tests/recordings/support/CheckByte.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/support/fixtures.h"
#include "tests/support/write_faults.h"
#include "tests/support/other_users.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using rovana::test::ModelScope;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

// A catalogue holding `text` as its configuration file (with a sound check byte for family B).
class ConfigOnDisk {
public:
    // Family B text gets its check byte appended before it is written. The EXPECT_EQ on 1 makes a
    // case fail at once when its file did not load, rather than later at the save.
    explicit ConfigOnDisk(const std::string& text)
    {
        write_file(path(), IsNonWexaModel() ? text : rovana::test::WithCheckByte(text));
        EXPECT_EQ(catalogue.LoadConfigFile(platform::from_utf8(path().string()).c_str()), 1);
    }
    // Each ConfigOnDisk has its own TempDir, so the cases of a loop never see each other's files.
    fs::path path() const { return m_dir.path() / "config.txt"; }
    // The saved file's value of a key, "<none>" when it has none.
    std::string Saved(const std::string& key) const
    {
        // Reads the file again on each call, so it sees whatever the last save wrote. The loop
        // returns the first record with the key, and a file that no longer parses fails the
        // EXPECT_TRUE.
        std::vector<CIniFile::Record> records;
        EXPECT_TRUE(CIniFile::LoadForFamily(path().string(), records, 0));
        for (const CIniFile::Record& r : records)
            if (r.key == key)
                return r.value;
        return "<none>";
    }
    // Keeps the records' order and any duplicates, so a test can check both which keys a save
    // wrote and the order it appended them in.
    std::vector<std::string> SavedKeys() const
    {
        std::vector<CIniFile::Record> records;
        EXPECT_TRUE(CIniFile::LoadForFamily(path().string(), records, 0));
        std::vector<std::string> keys;
        for (const CIniFile::Record& r : records)
            keys.push_back(r.key);
        return keys;
    }

    // Public so that tests can pass it straight to the CameraSettings load and save methods.
    DataDirStruct catalogue;

private:
    TempDir m_dir;
};

// Deletes the whole key so that each registry test starts from an empty store; the result is
// ignored because the key may not exist yet.
void ClearDisplaySettings() { RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Rovana\\conf"); }

std::wstring Stored(const wchar_t* name)
{
    return platform::read_registry_text(L"SOFTWARE\\Rovana\\conf", name).value_or(L"<none>");
}

} // namespace

// Each case writes one key, loads it and checks the loaded field, then saves and checks the text
// written back. The rows pin the corrections on reading: Driving Mode Accelerator 9 reads as -1
// but 7 reads as 4, Parking Accelerator -3 reads as 0 and 12 as 4, an unparsable MIC Volume reads
// 0, a padded " 1 " reads 1, and Parking Motion keeps its negative value.
TEST(CameraSettingsKeys, FamilyAFromFileValueToLoadedValueToSavedText)
{
    struct Case {
        const char* key;
        const char* fileValue; // nullptr: the key is missing
        // A pointer to member, so one loop can compare any int field through settings.*c.field.
        int CameraSettings::*field;
        int loaded;
        const char* saved;
    };
    const Case cases[] = {
        { "Driving Mode Accelerator", "9", &CameraSettings::drivingAccelerator, -1, "-1" },
        { "Driving Mode Accelerator", "7", &CameraSettings::drivingAccelerator, 4, "4" },
        { "Driving Mode Accelerator", "1", &CameraSettings::drivingAccelerator, 1, "1" },
        { "Parking Accelerator", "2", &CameraSettings::parkingAccelerator, 2, "2" },
        { "Parking Accelerator", "-3", &CameraSettings::parkingAccelerator, 0, "0" },
        { "Parking Accelerator", "12", &CameraSettings::parkingAccelerator, 4, "4" },
        // Clamped to INT_MAX on reading; one more must not overflow.
        { "Parking Accelerator", "99999999999", &CameraSettings::parkingAccelerator, 4, "4" },
        { "Driving Mode Accelerator", "2147483647", &CameraSettings::drivingAccelerator, 4, "4" },
        { "MIC Volume", "abc", &CameraSettings::micVolume, 0, "0" },
        { "Night Bright", nullptr, &CameraSettings::nightBright, 0, "0" },
        { "Memory Partition", "2", &CameraSettings::loadedMemoryPartition, 2, "2" },
        { "Time zone", " 1 ", &CameraSettings::timeZone, 1, "1" },
        { "Parking Motion", "-4", &CameraSettings::parkingMotion, -4, "-4" },
    };
    ModelScope model(CAMERA_MODEL_QUENDA);
    for (const Case& c : cases) {
        // Labels each failure with the key and its file value, since all rows run inside one test.
        SCOPED_TRACE(std::string(c.key) + "=" + (c.fileValue ? c.fileValue : "<missing>"));
        // A missing key is modelled by writing an unrelated key, so the file still loads while the
        // key under test is absent.
        ConfigOnDisk config(c.fileValue ? std::string(c.key) + "=" + c.fileValue + "\r\n" : "Other=1\r\n");
        CameraSettings settings;
        settings.LoadConfigStandard(&config.catalogue);
        EXPECT_EQ(settings.*c.field, c.loaded);
        settings.SaveConfigStandard(&config.catalogue);
        EXPECT_EQ(config.Saved(c.key), c.saved);
    }
}

// The slider positions follow from the same file values: Driving Mode Accelerator 9 leaves the
// driving slider at 0, and Parking Accelerator 12 puts the parking slider at 5.
TEST(CameraSettingsKeys, FamilyASliderPositions)
{
    ModelScope model(CAMERA_MODEL_QUENDA);
    ConfigOnDisk config("Driving Mode Accelerator=9\r\nParking Accelerator=12\r\n");
    CameraSettings settings;
    settings.LoadConfigStandard(&config.catalogue);
    EXPECT_EQ(settings.drivingAcceleratorPosition, 0);
    EXPECT_EQ(settings.parkingAcceleratorPosition, 5);
}

// Only the modes in Driving Mode FrameF and Parking ResolutionF decide what is saved. For example,
// modes 1 and 1 save Driving ResolutionF 0, Driving ResolutionR 1, Driving Mode FrameR 3, Parking
// ResolutionR 1, Parking Mode FrameF 2 and Parking Mode FrameR 2.
TEST(CameraSettingsKeys, Model0DerivesFramesAndResolutionsFromTheModes)
{
    struct Case {
        int driving, parking;
        const char* drivingResolutionF;
        const char* drivingResolutionR;
        const char* drivingFrameR;
        const char* parkingResolutionR;
        const char* parkingFrameF;
        const char* parkingFrameR;
    };
    // The file's own frame and resolution values (all 7) never count, except
    // for a mode without a row, which leaves them at what the editor held (0).
    const Case cases[] = {
        { 0, 0, "1", "1", "0", "1", "1", "3" },
        { 1, 1, "0", "1", "3", "1", "2", "2" },
        { 2, 0, "0", "1", "2", "1", "1", "3" },
        { 5, 4, "0", "0", "0", "0", "0", "0" },
    };
    ModelScope model(CAMERA_MODEL_QUENDA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driving);
        // The two mode keys carry the case. The six other keys are all written as 7, a value no
        // row expects, so any file value that survived into the save would fail its check.
        ConfigOnDisk config("Driving Mode FrameF=" + std::to_string(c.driving) + "\r\nParking ResolutionF="
            + std::to_string(c.parking)
            + "\r\nDriving Mode FrameR=7\r\nDriving ResolutionF=7\r\nDriving ResolutionR=7\r\n"
              "Parking ResolutionR=7\r\nParking Mode FrameF=7\r\nParking Mode FrameR=7\r\n");
        CameraSettings settings;
        settings.LoadConfigStandard(&config.catalogue);
        settings.SaveConfigStandard(&config.catalogue);
        EXPECT_EQ(config.Saved("Driving Mode FrameF"), std::to_string(c.driving));
        EXPECT_EQ(config.Saved("Driving ResolutionF"), c.drivingResolutionF);
        EXPECT_EQ(config.Saved("Driving ResolutionR"), c.drivingResolutionR);
        EXPECT_EQ(config.Saved("Driving Mode FrameR"), c.drivingFrameR);
        EXPECT_EQ(config.Saved("Parking ResolutionF"), std::to_string(c.parking));
        EXPECT_EQ(config.Saved("Parking ResolutionR"), c.parkingResolutionR);
        EXPECT_EQ(config.Saved("Parking Mode FrameF"), c.parkingFrameF);
        EXPECT_EQ(config.Saved("Parking Mode FrameR"), c.parkingFrameR);
    }
}

// A file holding only Vendor shows which keys each model's save appends and in what order, and
// that the file's own key stays where it was.
TEST(CameraSettingsKeys, EachModelWritesExactlyItsKeysAppendedInOrder)
{
    // Keys that every model in the table writes, and the first to be appended.
    const std::vector<std::string> common { "Rear Mirror", "PIP Mode", "Screen Saver Time", "CUT OFF VOL", "ACC Time",
        "Time zone", "ParkEventRatio", "Memory Partition", "GPS Speed Display", "MIC Volume" };
    // The motion and accelerator keys, which all three models write after their model-specific
    // keys.
    const std::vector<std::string> motion { "Parking Motion", "Parking Accelerator", "Driving Mode Accelerator" };
    // Builds the expected list from the leading "" and "Vendor" followed by the key groups in
    // order; it matches SavedKeys once the empty first entry is inserted.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all { "", "Vendor" }; // the made record, then the file's own key
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        int model;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        { CAMERA_MODEL_QUENDA,
            join({ common,
                { "Parking Mode FrameR", "Parking Mode FrameF", "Driving Mode FrameR", "Driving Mode FrameF", "Sharpness",
                    "Bit rate", "Speaker Volume", "Night Bright" },
                motion,
                { "Parking ResolutionR", "Parking ResolutionF", "Driving ResolutionR", "Driving ResolutionF" } }) },
        { CAMERA_MODEL_PELTO, join({ common, { "Sharpness", "Bit rate", "Speaker Volume" }, motion }) },
        { CAMERA_MODEL_PELTO2, join({ common, { "Speaker Volume" }, motion }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelScope model(c.model);
        ConfigOnDisk config("Vendor=x\r\n");
        CameraSettings settings;
        settings.SaveConfigStandard(&config.catalogue);
        std::vector<std::string> keys = config.SavedKeys();
        keys.insert(keys.begin(), ""); // LoadForFamily has no made record
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(config.Saved("Bit rate"), c.model == CAMERA_MODEL_PELTO2 ? "<none>" : "0");
    }
}

// A family B file is read without corrections, and its save rewrites the values in place. It
// appends a missing key at the end and ends the file with a check byte.
TEST(CameraSettingsKeys, FamilyBReadsAsWrittenAndKeepsTheOtherKeys)
{
    ModelScope model(CAMERA_MODEL_WEXA);
    // Every key the family B save writes except timezone, in the save's order and with LF line
    // ends, so the saved text can be compared byte for byte.
    const std::string before = "mic_on=1\nspeak_on=0\ngsensor=9\nlcd_off=2\nmotion=50\nparking_timer=30\ncut_off=2\n";
    ConfigOnDisk config(before); // no "timezone": appended by the save
    CameraSettings settings;
    settings.LoadConfigWexa(&config.catalogue);
    EXPECT_EQ(settings.micVolume, 1);
    EXPECT_EQ(settings.speakerVolume, 0);
    EXPECT_EQ(settings.drivingAccelerator, 9); // no correction for this family
    EXPECT_EQ(settings.parkingMotion, 50);
    EXPECT_EQ(settings.cutOffVoltage, 2);
    EXPECT_EQ(settings.timeZone, 0);
    // Changing one value shows that the save rewrites the existing speak_on line rather than
    // adding a second one.
    settings.speakerVolume = 1;
    settings.SaveConfigWexa(&config.catalogue);
    const std::string after = read_file(config.path());
    const std::string body = "mic_on=1\nspeak_on=1\ngsensor=9\nlcd_off=2\nmotion=50\nparking_timer=30\ncut_off=2\ntimezone=0\n";
    // The saved file is exactly one byte longer than the body: the check byte that follows it,
    // which VerifyFileChecksumByte checks.
    ASSERT_EQ(after.size(), body.size() + 1);
    EXPECT_EQ(after.substr(0, body.size()), body);
    EXPECT_TRUE(VerifyFileChecksumByte(config.path().string()));
    EXPECT_FALSE(fs::exists(config.path().parent_path() / "RTC_time.ini")); // family B keeps no clock file
}

// One cap holds for the load and the save: a file that loads is saved back
// while the save keeps it within the cap, and a save that would pass it (or
// of a file past it) is refused, said with the file and why, and returns
// false, leaving the file as it was. So no save writes a file that would not load.
TEST(CameraSettingsKeys, SaveAtTheCapOfAKeyFile)
{
    // The same byte cap that the load applies to key files, so the sizes below sit just under it,
    // exactly at it or one byte past it.
    constexpr size_t kCap = recordings::kMaxKeyFileBytes;
    struct Case {
        const char* name;
        int model;
        bool keysThere; // the file holds every key the save writes, with the values it writes
        size_t size;
        bool loads;
        bool saved;
    };
    // kCap - 4096 leaves room for the keys a save appends. At exactly kCap the file still loads,
    // but any byte the save adds would pass the cap.
    const Case cases[] = {
        { "A: below the cap, the added keys fit", CAMERA_MODEL_PELTO2, false, kCap - 4096, true, true },
        { "A: at the cap, nothing added", CAMERA_MODEL_PELTO2, true, kCap, true, true },
        { "A: at the cap, keys added", CAMERA_MODEL_PELTO2, false, kCap, true, false },
        { "A: past the cap", CAMERA_MODEL_PELTO2, true, kCap + 1, false, false },
        { "B: below the cap, the added keys fit", CAMERA_MODEL_WEXA, false, kCap - 4096, true, true },
        { "B: at the cap, nothing added", CAMERA_MODEL_WEXA, true, kCap, true, true },
        { "B: at the cap, keys added", CAMERA_MODEL_WEXA, false, kCap, true, false },
        { "B: past the cap", CAMERA_MODEL_WEXA, true, kCap + 1, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelScope model(c.model);
        const bool familyA = IsNonWexaModel();
        // Family A uses CRLF and family B uses LF, so the filler line ends the way the save's own
        // lines do.
        const std::string lineEnd = familyA ? "\r\n" : "\n";
        TempDir dir;
        const fs::path file = dir / "config.txt";
        const std::wstring path = platform::from_utf8(file.string());
        // The keys as this model's save writes them, then one comment line filling the file up to its size.
        std::string keys = "Vendor=x" + lineEnd;
        // When the file must already hold every key, a first save from Vendor=x produces them.
        // That file, without family B's check byte, then becomes the prefix.
        if (c.keysThere) {
            write_file(file, familyA ? keys : rovana::test::WithCheckByte(keys));
            DataDirStruct scratch;
            ASSERT_EQ(scratch.LoadConfigFile(path.c_str()), 1);
            ASSERT_TRUE(CameraSettings().SaveConfig(&scratch));
            keys = read_file(file);
            if (!familyA)
                keys.pop_back(); // its check byte
        }
        // The bytes left for the comment line once the keys and family B's check byte are counted.
        // For example, family A at kCap with keys "Vendor=x\r\n" (10 bytes) leaves kCap - 10.
        const size_t filled = c.size - keys.size() - (familyA ? 0 : 1);
        // "#", then filled - 1 - lineEnd.size() x characters, then the line end make the line
        // exactly filled bytes long, so the whole file reaches c.size; the ASSERT below checks it.
        const std::string text = keys + "#" + std::string(filled - 1 - lineEnd.size(), 'x') + lineEnd;
        write_file(file, familyA ? text : rovana::test::WithCheckByte(text));
        ASSERT_EQ(fs::file_size(file), c.size);
        const std::string before = read_file(file);

        // The FakeUser scripts each message box the code must show: one for a refused load and one
        // for a refused save. Each names the file's path and the text for EFBIG and is answered
        // with OK.
        platform::FakeUser user;
        if (!c.loads) {
            user.expect_message_box().string_id(IDS_FILE_NOT_READ).containing(path)
                .containing(platform::errno_text(EFBIG)).answer(IDOK);
        }
        if (!c.saved) {
            user.expect_message_box().string_id(IDS_FILE_NOT_SAVED).containing(path)
                .containing(platform::errno_text(EFBIG)).answer(IDOK);
        }
        platform::ScopedFakeUser installed(user);
        DataDirStruct catalogue;
        // The load result is compared with the bool c.loads, so it is false only for the rows past
        // the cap.
        EXPECT_EQ(catalogue.TryLoadConfigFile(path.c_str()), c.loads);
        catalogue.SetPath(path.c_str()); // the editor's file, as a card or an export sets it
        EXPECT_EQ(CameraSettings().SaveConfig(&catalogue), c.saved);
        EXPECT_TRUE(user.verify());
        // A refused save, or a save whose keys were all there already, must leave the bytes
        // unchanged. Otherwise the grown file must stay within the cap and still parse.
        if (!c.saved || c.keysThere) {
            EXPECT_TRUE(read_file(file) == before) << "the file is as it was";
        } else {
            EXPECT_LE(fs::file_size(file), kCap);
            std::vector<CIniFile::Record> records;
            EXPECT_TRUE(CIniFile::LoadForFamily(file.string(), records, 0)) << "what was saved loads";
        }
    }
}

// micVolume is set to 7 first, so its 0 afterwards shows that the load reset the field rather than
// leaving it. NumberOfChannel 1 can come only from the registry value written here.
TEST(CameraSettingsKeys, WithoutACatalogueOnlyTheRegistryIsRead)
{
    ClearDisplaySettings();
    ASSERT_TRUE(platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", L"NumberOfChannel", L"1"));
    // Runs once with a model from each family, so the null catalogue is handled on both the family
    // A path and the family B path.
    for (int model : { CAMERA_MODEL_QUENDA, CAMERA_MODEL_WEXA }) {
        ModelScope family(model);
        CameraSettings settings;
        settings.micVolume = 7;
        settings.LoadConfig(nullptr);
        EXPECT_EQ(settings.micVolume, 0); // every key reads as missing
        EXPECT_EQ(settings.numberOfChannel, 1);
        settings.SaveConfigStandard(nullptr); // writes nothing, and does not fail
        settings.SaveConfigWexa(nullptr);
    }
    ClearDisplaySettings();
}

// From an empty store the load gives offset "0.0", language -1, speed unit 0, two channels and
// one-channel display 0. The first save then stores exactly those texts.
TEST(CameraSettingsRegistry, AnEmptyStoreShowsTheDefaultsAndItsFirstWriteStoresThem)
{
    ClearDisplaySettings();
    CameraSettings settings;
    settings.LoadRegistrySettings();
    EXPECT_EQ(settings.rearCamSyncText, L"0.0");
    EXPECT_EQ(settings.rearCamSync, 0.0f);
    EXPECT_EQ(settings.languageIndex, -1);
    EXPECT_EQ(settings.unitOfSpeed, 0);
    EXPECT_EQ(settings.numberOfChannel, 2);
    EXPECT_EQ(settings.oneChannelDisplay, 0);
    EXPECT_TRUE(settings.SaveRegistrySettings(nullptr));
    EXPECT_EQ(Stored(L"RearCamSync"), L"0.0");
    EXPECT_EQ(Stored(L"LanguageID"), L"-1");
    EXPECT_EQ(Stored(L"UnitOfSpeed"), L"0");
    EXPECT_EQ(Stored(L"NumberOfChannel"), L"2");
    EXPECT_EQ(Stored(L"1ChannelDisplay"), L"0");
    ClearDisplaySettings();
}

TEST(CameraSettingsRegistry, StoredTextsReadAsTheViewerMeansThem)
{
    // Each case stores one raw value, bypassing the settings code, and checks every field. The
    // fields not under test stay at their defaults, -1, 0 and 2.
    struct Case {
        const wchar_t* name;
        std::wstring stored; // may carry its terminating zero
        float rearCamSync;
        std::wstring rearCamSyncText;
        int languageIndex, unitOfSpeed, numberOfChannel;
    };
    // A stored terminating zero is ignored. An offset text that gives no usable number, such as
    // "0,5", "late", "inf" or "nan", keeps its text while the number stays 0. An empty offset, or
    // one 201 characters long, falls back to "0.0". An empty LanguageID reads 0, and "two" for
    // NumberOfChannel reads 0.
    const Case cases[] = {
        { L"LanguageID", L"3", 0.0f, L"0.0", 3, 0, 2 },
        { L"NumberOfChannel", L"3", 0.0f, L"0.0", -1, 0, 3 },
        { L"UnitOfSpeed", std::wstring(L"1\0", 2), 0.0f, L"0.0", -1, 1, 2 },
        { L"RearCamSync", L"0.5", 0.5f, L"0.5", -1, 0, 2 },
        { L"RearCamSync", std::wstring(L"-1.5\0", 5), -1.5f, L"-1.5", -1, 0, 2 },
        { L"RearCamSync", L"0,5", 0.0f, L"0,5", -1, 0, 2 },
        { L"RearCamSync", L"late", 0.0f, L"late", -1, 0, 2 },
        { L"RearCamSync", L"inf", 0.0f, L"inf", -1, 0, 2 },
        { L"RearCamSync", L"nan", 0.0f, L"nan", -1, 0, 2 },
        { L"RearCamSync", L"", 0.0f, L"0.0", -1, 0, 2 },
        { L"RearCamSync", L"2" + std::wstring(200, L'0'), 0.0f, L"0.0", -1, 0, 2 }, // too long: as if missing
        { L"LanguageID", L"", 0.0f, L"0.0", 0, 0, 2 },
        { L"NumberOfChannel", L"two", 0.0f, L"0.0", -1, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::to_utf8(std::wstring(c.name) + L"=" + c.stored));
        ClearDisplaySettings();
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Rovana\\conf", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        // The byte count is size() * sizeof(wchar_t), so the explicit trailing zero in some rows
        // is stored as part of the data.
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.stored.data()),
                      static_cast<DWORD>(c.stored.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
        RegCloseKey(key);
        CameraSettings settings;
        settings.LoadRegistrySettings();
        EXPECT_EQ(settings.rearCamSync, c.rearCamSync);
        EXPECT_EQ(settings.rearCamSyncText, c.rearCamSyncText);
        EXPECT_EQ(settings.languageIndex, c.languageIndex);
        EXPECT_EQ(settings.unitOfSpeed, c.unitOfSpeed);
        EXPECT_EQ(settings.numberOfChannel, c.numberOfChannel);
        // Written back as read (the offset as its number).
        ASSERT_TRUE(settings.SaveRegistrySettings(nullptr));
        // Only the integers are checked back, formatted with %d from what was read, so "two" comes
        // back as "0".
        EXPECT_EQ(Stored(L"LanguageID"), platform::format(L"%d", c.languageIndex));
        EXPECT_EQ(Stored(L"NumberOfChannel"), platform::format(L"%d", c.numberOfChannel));
    }
    ClearDisplaySettings();
}

// Ten up-steps from zero must show exactly "1.0", and one down-step from zero shows "-0.1". The
// saved offset must use a dot even while a locale with a decimal comma is active.
TEST(CameraSettingsRegistry, OffsetStepsInTenthsAndWritesInTheCLocale)
{
    // The locale name is copied before switching, because the pointer setlocale returns may be
    // overwritten by the next call.
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string savedLocale = saved ? saved : "C";
    // If the German locale is missing, the steps still run in the C locale and the test skips only
    // at the end.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ClearDisplaySettings();
    CameraSettings settings;
    for (int i = 0; i < 10; ++i)
        settings.StepRearCamSync(true);
    EXPECT_EQ(settings.rearCamSyncText, L"1.0");
    CameraSettings back;
    // One step down and then two up land on 0.1, which the save must store as "0.1" and a fresh
    // load must read back.
    back.StepRearCamSync(false);
    EXPECT_EQ(back.rearCamSyncText, L"-0.1");
    back.StepRearCamSync(true);
    back.StepRearCamSync(true);
    ASSERT_TRUE(back.SaveRegistrySettings(nullptr));
    EXPECT_EQ(Stored(L"RearCamSync"), L"0.1");
    CameraSettings reread;
    reread.LoadRegistrySettings();
    EXPECT_FLOAT_EQ(reread.rearCamSync, 0.1f);
    // The locale and the store are restored before any skip, so that no state leaks into later
    // tests.
    std::setlocale(LC_ALL, savedLocale.c_str());
    ClearDisplaySettings();
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup makes it); the C-locale steps still ran";
}

// A store that cannot be written says so with the settings file and the
// system's reason, and keeps none of the five values.
TEST(CameraSettingsRegistry, AnUnwritableStoreSaysWhyAndKeepsNothing)
{
    // Both paths come from the platform's settings folder; aside holds the real folder while a
    // plain file takes its name.
    const fs::path folder = platform::to_utf8(platform::config_folder());
    const fs::path aside = folder.string() + ".aside";
    struct Case {
        const char* name;
        std::function<bool()> spoil; // false: the row cannot be made here (root writes anywhere)
        std::function<void()> mend;
        int error;
        std::uint64_t fileLimit; // the disk fills after this many bytes; 0: none
    };
    // Three ways the store's backing file cannot be written, each with the errno its message must
    // show: ENOTDIR for a file in the folder's place, EACCES for a 0500 folder, and EFBIG for a
    // 16-byte file limit.
    const Case cases[] = {
        { "a file where the folder belongs",
            [&] {
                fs::rename(folder, aside);
                write_file(folder, "a file where the settings folder belongs");
                return true;
            },
            [&] {
                fs::remove(folder);
                fs::rename(aside, folder);
            },
            ENOTDIR, 0 },
        { "a read-only folder", [&] { return chmod(folder.c_str(), 0500) == 0; },
            [&] { chmod(folder.c_str(), 0700); }, EACCES, 0 },
        { "a full disk", [] { return true; }, [] {}, EFBIG, 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDisplaySettings();
        // A value outside the five is written before the spoil; it must still hold "kept" after
        // the failed save.
        ASSERT_TRUE(platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", L"Other", L"kept"));
        if (!c.spoil())
            continue;
        // The lambda is true only when the save returns false and the box shown names the registry
        // file with the errno text for the row.
        auto save = [&] {
            platform::FakeUser user;
            user.expect_message_box()
                .containing(L"Err OnRegWriteString\n" + platform::registry_file() + L"\n" + platform::errno_text(c.error))
                .answer(IDOK);
            platform::ScopedFakeUser installed(user);
            CameraSettings settings;
            return !settings.SaveRegistrySettings(nullptr) && user.verify();
        };
        {
            // Root writes anywhere: the save meets the folder's mode as its owner would.
            const rovana::test::WithoutFileCapabilities asTheOwner;
            ASSERT_TRUE(asTheOwner.dropped());
            // The full-disk row runs the save through InChildWithFileLimit with the row's byte
            // limit; the other rows call it directly.
            EXPECT_TRUE(c.fileLimit ? rovana::test::InChildWithFileLimit(c.fileLimit, save) : save());
        }
        // The spoil is undone before the checks, so that the store can be read again.
        c.mend();
        for (const wchar_t* name : { L"RearCamSync", L"LanguageID", L"UnitOfSpeed", L"NumberOfChannel", L"1ChannelDisplay" })
            EXPECT_EQ(Stored(name), L"<none>") << platform::to_utf8(name);
        EXPECT_EQ(Stored(L"Other"), L"kept");
    }
    ClearDisplaySettings();
}

// The five values are one write: a kill at any instant leaves all five of
// the last save or all five of the new one, never a mix, and the temp
// files killed writers leave go with a later save once they are old.
TEST(CameraSettingsRegistry, AKilledSaveLeavesOneSavesValues)
{
    // Each run saves one object and then kills the save of another at a spread instant. It checks
    // that the store holds all five values of one save or the other, never a mix.
    ClearDisplaySettings();
    CameraSettings before, after;
    before.rearCamSync = 0.5f;
    before.unitOfSpeed = 0;
    before.numberOfChannel = 2;
    before.oneChannelDisplay = 0;
    after.rearCamSync = -1.5f;
    after.unitOfSpeed = 1;
    after.numberOfChannel = 1;
    after.oneChannelDisplay = 1;
    after.languageIndex = 3;
    // The stored texts of each object's save, in the order of the names below. before keeps the
    // default language -1, while after sets 3.
    const std::vector<std::wstring> old { L"0.5", L"-1", L"0", L"2", L"0" }, fresh { L"-1.5", L"3", L"1", L"1", L"1" };
    auto stored = [] {
        std::vector<std::wstring> values;
        for (const wchar_t* name : { L"RearCamSync", L"LanguageID", L"UnitOfSpeed", L"NumberOfChannel", L"1ChannelDisplay" })
            values.push_back(Stored(name));
        return values;
    };
    int olds = 0, news = 0;
    constexpr int kRuns = 60;
    // A run that was not killed must leave the new values. The killed runs may leave either set,
    // and the counts of each are printed rather than asserted.
    const int killed = rovana::test::KillAtSpreadInstants(
        kRuns, [&] { ASSERT_TRUE(before.SaveRegistrySettings(nullptr)); },
        [&] { return after.SaveRegistrySettings(nullptr); },
        [&](const rovana::test::KillOutcome& outcome) {
            const auto now = stored();
            EXPECT_TRUE(now == old || now == fresh);
            olds += now == old;
            news += now == fresh;
            if (!outcome.killed) {
                EXPECT_EQ(now, fresh);
            }
        });
    std::printf("[ figures  ] display settings: %d runs, %d killed, %d old, %d new\n", kRuns, killed, olds, news);

    const fs::path folder = platform::to_utf8(platform::config_folder());
    auto temps = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().filename().string().starts_with(".registry.");
        return count;
    };
    // Every entry in the folder is aged 11 minutes, so any temp file a kill left counts as old for
    // the next save.
    for (const auto& entry : fs::directory_iterator(folder))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(11));
    std::printf("[ figures  ] display settings: %d temp files left by the kills\n", temps());
    // Values neither run left, so that this save writes whichever the last run stored.
    CameraSettings third = after;
    third.rearCamSync = 2.0f;
    // A save after the ageing must leave no ".registry." temp file, including those the killed
    // runs left.
    ASSERT_TRUE(third.SaveRegistrySettings(nullptr));
    EXPECT_EQ(temps(), 0);
    ClearDisplaySettings();
}
