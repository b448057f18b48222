// The settings editor's format flow on card images reached through a drive
// letter: the camera's files come back byte for byte (read by mtools), the
// backup, the questions, and the progress display on a stepping clock.
#include "platform/base/clock.h"
#include "platform/testing/fake_user.h"
#include "strings/string_ids.h"
#include "tests/support/fake_volumes.h"
#include "tests/tools/card_image.h"
#include "tests/tools/opt_dlg_fixture.h"
#include "platform/base/last_error.h"
#include "strings/program_text_ids.h"
#include "tests/support/write_faults.h"
#include "tests/support/other_users.h"
#include "tools/CardBackup.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace rovana::test;
namespace fs = std::filesystem;

constexpr uint64_t MiB = 1 << 20;
// Big enough for 64-sector clusters (a sparse file: only the system area is written).
constexpr uint64_t kCardBytes = 2200 * MiB;

// Every reading of the time moves it on, so the formatter's progress calls
// fall at different moments.
class SteppingClock final : public platform::Clock {
public:
    std::uint64_t now_ms() const override { return m_now += 20; }
    void sleep_ms(std::uint32_t ms) override { m_now += ms; }

private:
    mutable std::atomic<std::uint64_t> m_now { 5000 };
};

struct Card {
    fs::path image, mount;
    std::unique_ptr<tools::ImageCardMachine> machine;
    std::unique_ptr<platform::VolumeTable> table;
    std::unique_ptr<platform::ScopedSystemVolumeTable> scoped;
    std::unique_ptr<tools::ScopedFormatHooks> hooks;
    // Undone in the reverse order of making.
    void reset()
    {
        hooks.reset();
        scoped.reset();
        table.reset();
        machine.reset();
    }
};

class OptDlgFormatTest : public OptDlgTest {
protected:
    // A card image mounted (in the table) at a folder holding `files`; the
    // formatter's unmount takes it out of the table.
    void MakeCardImage(uint64_t bytes, const std::vector<std::pair<std::string, std::string>>& files)
    {
        m_card.image = make_card_image(m_images, "card.img", bytes);
        m_card.mount = Folder() / "mnt";
        for (const auto& [name, content] : files) {
            fs::create_directories((m_card.mount / name).parent_path());
            write_file(m_card.mount / name, content);
        }
        fs::create_directories(m_card.mount);
        m_card.machine = std::make_unique<tools::ImageCardMachine>(m_card.image.string(), 0, m_card.mount.string());
        ASSERT_TRUE(m_card.machine->ok());
        m_card.table = std::make_unique<platform::VolumeTable>(m_card.machine->roots());
        m_card.scoped = std::make_unique<platform::ScopedSystemVolumeTable>(*m_card.table);
        tools::FormatHooks hooks;
        hooks.unmount = [this](const std::string&) { return m_card.machine->unmount() ? 0 : EIO; };
        m_card.hooks = std::make_unique<tools::ScopedFormatHooks>(hooks);
    }
    void TearDown() override
    {
        OptDlgTest::TearDown();
        m_card.reset();
    }
    std::string Mtype(const std::string& name)
    {
        std::string out;
        return run_with_output({ "mtype", "-i", m_card.image.string(), "::/" + name }, &out) == 0 ? out : "<missing>";
    }
    std::string Mdir()
    {
        std::string out;
        run_with_output({ "mdir", "-b", "-i", m_card.image.string(), "::/" }, &out);
        return out;
    }
    void Format(UINT command, std::initializer_list<std::pair<UINT, int>> questions)
    {
        platform::FakeUser user;
        for (const auto& [id, answer] : questions)
            user.expect_message_box().string_id(id).answer(answer);
        platform::ScopedFakeUser installed(user);
        Editor().SendMessage(WM_COMMAND, command);
    }
    static bool HaveMtools() { return have_program("mtype") && have_program("mdir"); }
    // One of the program's own texts in the package's language.
    static std::wstring Text(UINT id) { return LoadProgramText(id, Store().GetLanguageId()); }

    TempDir m_images;
    Card m_card;
};

TEST_F(OptDlgFormatTest, TheCameraFilesComeBackOnTheFormattedCard)
{
    if (!HaveMtools())
        GTEST_SKIP() << "mtools missing";
    const std::string config = "Driving Mode FrameF=1\r\nlcd_off=1\r\n";
    const std::string rtc = "2026 12 13 09 41 30";
    struct Case {
        const char* name;
        int model;
        std::string folder;
    };
    for (const Case& c : { Case { "family A", 0, "Parameter/" }, Case { "family B", 4, "" } }) {
        SCOPED_TRACE(c.name);
        MakeCardImage(kCardBytes, { { c.folder + "config.txt", config }, { c.folder + "RTC_time.ini", rtc } });
        Open(c.model);
        Catalogue().SetPath(platform::from_native(m_card.mount / (c.folder + "config.txt")).c_str());
        Editor().SendMessage(WM_COMMAND, 22005);
        ASSERT_EQ(Editor().GetDriveCombo().GetLBText(Editor().GetDriveCombo().GetCurSel()), L"D: drive");
        SteppingClock clock;
        platform::set_clock(&clock);
        Format(22075, { { IDS_FORMAT_CONFIRM, IDYES }, { IDS_FORMAT_DONE, IDOK } });
        platform::set_clock(&Session().clock());

        EXPECT_EQ(Mtype(c.folder + "config.txt"), config);
        EXPECT_EQ(Mtype(c.folder + "RTC_time.ini"), rtc);
        const std::string formatTime = Mtype(c.folder + "SD_format_time.ini");
        EXPECT_TRUE(MatchesDigits(formatTime, std::string("Format Time=##############"))) << formatTime;
        EXPECT_EQ(Mdir().find("Parameter") != std::string::npos, c.model == 0) << Mdir();
        EXPECT_EQ(Editor().GetLastBackupFolder(), L""); // removed once everything was back

        // 0 first, 100 last, updates in between at least 300 ms apart.
        const auto& shown = Editor().GetFormatProgressShown();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.front().percent, 0);
        EXPECT_EQ(shown.back().percent, 100);
        for (size_t i = 1; i + 1 < shown.size(); ++i)
            EXPECT_GE(shown[i].ms - shown[i - 1].ms, OptDlg::kProgressIntervalMs) << i;
        EXPECT_FALSE(Editor().GetSlider(OptDlg::SLIDER_FORMAT_PROGRESS).IsWindowVisible());
        Close();
        m_card.reset();
    }
}

TEST_F(OptDlgFormatTest, ACardWithoutConfigurationGetsOnlyTheFormatTime)
{
    if (!HaveMtools())
        GTEST_SKIP() << "mtools missing";
    MakeCardImage(kCardBytes, {});
    Open(1);
    Editor().SendMessage(WM_COMMAND, 22005);
    Format(22075, { { IDS_FORMAT_CONFIRM, IDYES }, { IDS_FORMAT_DONE, IDOK } });
    EXPECT_EQ(Mtype("Parameter/config.txt"), "<missing>");
    EXPECT_EQ(Mtype("Parameter/RTC_time.ini"), "<missing>");
    EXPECT_NE(Mtype("Parameter/SD_format_time.ini"), "<missing>");
}

TEST_F(OptDlgFormatTest, AFailedFormatKeepsTheBackupAndWritesNothing)
{
    // Too small for 64-sector clusters: refused after the card was unmounted.
    MakeCardImage(40 * MiB, { { "Parameter/config.txt", "MIC Volume=1\r\n" } });
    const std::string before = file_digest(m_card.image);
    Open(0);
    Catalogue().SetPath(platform::from_native(m_card.mount / "Parameter/config.txt").c_str());
    Editor().SendMessage(WM_COMMAND, 22005);
    {
        platform::FakeUser user;
        user.expect_message_box().string_id(IDS_FORMAT_CONFIRM).answer(IDYES);
        // The formatter's own words say why.
        user.expect_message_box().string_id(IDS_FORMAT_FAILED).containing(L"65536 clusters").answer(IDOK);
        // And where the camera's files are now.
        user.expect_message_box()
            .string_id(IDS_CARD_FILES_NOT_BACK)
            .containing(Text(IDS_CARD_FILES_KEPT))
            .containing(platform::path_join(platform::state_folder(), L"card-backup/"))
            .answer(IDOK);
        platform::ScopedFakeUser installed(user);
        Editor().SendMessage(WM_COMMAND, 22075);
    }
    EXPECT_EQ(file_digest(m_card.image), before);
    const fs::path backup = platform::to_utf8(Editor().GetLastBackupFolder());
    ASSERT_FALSE(backup.empty());
    // It is offered back (or said) at the next start.
    ASSERT_EQ(tools::UnfinishedCardBackups().size(), 1u);
    EXPECT_EQ(read_file(backup / "config.txt"), "MIC Volume=1\r\n");
    EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(backup.parent_path(), fs::path(platform::to_utf8(platform::state_folder())) / "card-backup");
    fs::remove_all(backup.parent_path());
}

// Nothing is formatted unless the camera's files are first on disk in the
// backup: a state folder that cannot take them stops the format, and the box
// says why.
TEST_F(OptDlgFormatTest, NoFormatWithoutTheBackup)
{
    MakeCardImage(40 * MiB, { { "Parameter/config.txt", "MIC Volume=1\r\n" }, { "Parameter/RTC_time.ini", "2026 12 13 09 41 30" } });
    const std::string before = file_digest(m_card.image);
    struct Case {
        const char* name;
        std::function<bool(const fs::path& state)> spoil; // false: the row cannot be made here
        int error;
        std::uint64_t fileLimit; // the disk fills after this many bytes; 0: no limit
    };
    const Case cases[] = {
        { "a file in the state folder's place", [](const fs::path& state) { write_file(state, "x"); return true; },
            ENOTDIR, 0 },
        { "a read-only state folder",
            [](const fs::path& state) {
                fs::create_directories(state);
                return chmod(state.c_str(), 0500) == 0;
            },
            EACCES, 0 },
        { "a full disk", [](const fs::path&) { return true; }, EFBIG, 8 },
    };
    Open(0);
    Catalogue().SetPath(platform::from_native(m_card.mount / "Parameter/config.txt").c_str());
    Editor().SendMessage(WM_COMMAND, 22005);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const fs::path state = home / "state";
        if (!c.spoil(state))
            continue;
        ScopedEnv env("XDG_STATE_HOME", state.c_str());
        auto format = [&] {
            platform::FakeUser user;
            user.expect_message_box().string_id(IDS_FORMAT_CONFIRM).answer(IDYES);
            user.expect_message_box()
                .string_id(IDS_FORMAT_NO_BACKUP)
                .containing(Text(IDS_FORMAT_NO_BACKUP))
                .containing(platform::errno_text(c.error))
                .answer(IDOK);
            platform::ScopedFakeUser installed(user);
            Editor().SendMessage(WM_COMMAND, 22075);
            return user.verify();
        };
        {
            // Root writes anywhere: the format meets the folder's mode as its owner would.
            const rovana::test::WithoutFileCapabilities asTheOwner;
            ASSERT_TRUE(asTheOwner.dropped());
            EXPECT_TRUE(c.fileLimit ? InChildWithFileLimit(c.fileLimit, format) : format());
        }
        chmod(state.c_str(), 0700);
        EXPECT_EQ(file_digest(m_card.image), before);
        EXPECT_TRUE(tools::UnfinishedCardBackups().empty());
        EXPECT_FALSE(Editor().GetSlider(OptDlg::SLIDER_FORMAT_PROGRESS).IsWindowVisible());
    }
}

// Only regular files that lie inside the card are kept and put back: a link
// on the card, to a file or a folder outside it, brings nothing of what it
// points at onto the fresh card, and that stays as it was.
TEST_F(OptDlgFormatTest, OnlyTheCardsOwnFilesComeBack)
{
    if (!HaveMtools())
        GTEST_SKIP() << "mtools missing";
    const std::string config = "MIC Volume=1\r\n";
    struct Case {
        const char* name;
        const char* link;
        bool toFolder;
        std::string configBack;  // what the formatted card holds, "<missing>" for nothing
        std::string clockBack;
    };
    const Case cases[] = {
        { "the clock file is a link", "Parameter/RTC_time.ini", false, config, "<missing>" },
        { "the folder is a link", "Parameter", true, "<missing>", "<missing>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outside;
        write_file(outside / "RTC_time.ini", "outside bytes");
        write_file(outside / "config.txt", "outside=1\r\n");
        MakeCardImage(kCardBytes, { { "Parameter/config.txt", config } });
        fs::remove_all(m_card.mount / c.link);
        if (c.toFolder)
            fs::create_directory_symlink(outside.path(), m_card.mount / c.link);
        else
            fs::create_symlink(outside / "RTC_time.ini", m_card.mount / c.link);
        Open(0);
        Catalogue().SetPath(platform::from_native(m_card.mount / "Parameter/config.txt").c_str());
        Editor().SendMessage(WM_COMMAND, 22005);
        Format(22075, { { IDS_FORMAT_CONFIRM, IDYES }, { IDS_FORMAT_DONE, IDOK } });
        EXPECT_EQ(Mtype("Parameter/config.txt"), c.configBack);
        EXPECT_EQ(Mtype("Parameter/RTC_time.ini"), c.clockBack);
        EXPECT_NE(Mtype("Parameter/SD_format_time.ini"), "<missing>");
        EXPECT_EQ(read_file(outside / "RTC_time.ini"), "outside bytes");
        EXPECT_EQ(read_file(outside / "config.txt"), "outside=1\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), {}), 2);
        Close();
        m_card.reset();
    }
}

// The program killed at any instant of a format never loses the camera's
// files: once the card has been touched they are on it, or in a backup that
// the next start offers back; whatever else a kill left in the backups'
// folder (a backup half made, or half removed) goes at that start.
TEST_F(OptDlgFormatTest, AKilledFormatLosesNoCameraFile)
{
    if (!HaveMtools())
        GTEST_SKIP() << "mtools missing";
    const std::string config = "Driving Mode FrameF=1\r\n", rtc = "2026 12 13 09 41 30";
    MakeCardImage(kCardBytes, { { "Parameter/config.txt", config }, { "Parameter/RTC_time.ini", rtc } });
    Open(0);
    Catalogue().SetPath(platform::from_native(m_card.mount / "Parameter/config.txt").c_str());
    Editor().SendMessage(WM_COMMAND, 22005);
    const fs::path backups = fs::path(platform::to_utf8(platform::state_folder())) / "card-backup";
    // The old volume's system area stands in as a pattern the formatter's first write changes.
    constexpr size_t kSystemArea = 4 << 20;
    const std::string oldVolume(kSystemArea, '\xA5');
    auto untouched = [&] { return read_bytes(m_card.image, 0, kSystemArea) == oldVolume; };
    int unchanged = 0, onCard = 0, inBackup = 0, leftovers = 0;
    const auto foldersKept = [&] {
        std::error_code error;
        return std::distance(fs::directory_iterator(backups, error), {});
    };
    constexpr int kRuns = 32;
    const int killed = KillAtSpreadInstants(
        kRuns,
        [&] {
            fs::remove_all(backups);
            make_card_image(m_images, "card.img", kCardBytes);
            write_bytes(m_card.image, 0, oldVolume);
        },
        [&] {
            platform::FakeUser user;
            user.expect_message_box().string_id(IDS_FORMAT_CONFIRM).answer(IDYES);
            user.expect_message_box().string_id(IDS_FORMAT_DONE).answer(IDOK);
            platform::ScopedFakeUser installed(user);
            Editor().SendMessage(WM_COMMAND, 22075);
            return user.verify();
        },
        [&](const rovana::test::KillOutcome& outcome) {
            const auto kept = tools::UnfinishedCardBackups();
            leftovers += foldersKept() > static_cast<long>(kept.size());
            tools::RemoveCardBackupLeftovers();
            EXPECT_EQ(foldersKept(), static_cast<long>(kept.size())) << "only backups to offer are left";
            const bool backedUp = kept.size() == 1 && kept[0].files.size() == 2
                && kept[0].files[0].second == config && kept[0].files[1].second == rtc;
            if (untouched()) {
                ++unchanged;
            } else if (Mtype("Parameter/config.txt") == config && Mtype("Parameter/RTC_time.ini") == rtc) {
                ++onCard;
            } else {
                EXPECT_TRUE(backedUp) << "the camera's files are neither on the card nor kept";
                inBackup += backedUp;
            }
            if (!outcome.killed) {
                EXPECT_TRUE(kept.empty()) << "a finished format keeps no backup";
            }
        });
    std::printf("[ figures  ] format: %d runs, %d killed; card untouched %d, files on the card %d, in a backup %d;"
                " %d left more, removed at the next start\n",
        kRuns, killed, unchanged, onCard, inBackup, leftovers);
    fs::remove_all(backups);
}

// A backup whose files never went back is offered back when its card is
// mounted (at start, or when that card is opened), and said at start when
// the card is not there.
TEST_F(OptDlgFormatTest, AnUnfinishedFormatIsOfferedBack)
{
    const std::string config = "MIC Volume=1\r\n", rtc = "2026 12 13 09 41 30";
    struct Case {
        const char* name;
        bool mounted;
        bool atStart;
        int answer;           // to the question, when one is asked
        const char* link;     // planted on the card before, "" for none
        UINT lastBox;         // the box after the answer, 0 for none
        bool kept;            // the backup still offered afterwards
        bool filesBack;
    };
    const Case cases[] = {
        { "mounted, yes", true, true, IDYES, "", IDS_CARD_FILES_BACK, false, true },
        { "mounted, no", true, true, IDNO, "", 0, false, false },
        { "opened, yes", true, false, IDYES, "", IDS_CARD_FILES_BACK, false, true },
        { "not there at start", false, true, 0, "", 0, true, false },
        { "not there when a card opens", false, false, 0, "", 0, true, false },
        { "a link on the card", true, true, IDYES, "Parameter", IDS_CARD_FILES_NOT_BACK, true, false },
    };
    const fs::path backups = fs::path(platform::to_utf8(platform::state_folder())) / "card-backup";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backups);
        TempDir dir;
        const fs::path card = dir / "E", outside = dir / "outside";
        fs::create_directories(card);
        fs::create_directories(outside);
        if (*c.link)
            fs::create_directory_symlink(outside, card / c.link);
        FakeMachine machine;
        machine.mount({ FakeMachine::root_line(), "41 22 8:17 / " + card.string() + " rw - vfat /dev/sdb1 rw" });
        platform::VolumeTable table(machine.roots());
        platform::ScopedSystemVolumeTable scoped(table);
        const std::optional<platform::Volume> volume = table.find(L'D');
        ASSERT_TRUE(volume);
        tools::CardBackup backup = tools::BackupOf(*volume);
        backup.files = { { L"Parameter/config.txt", config }, { L"Parameter/RTC_time.ini", rtc } };
        ASSERT_TRUE(tools::KeepCardBackup(backup, std::time(nullptr)));
        if (!c.mounted)
            machine.mount({ FakeMachine::root_line() });
        table.rescan();

        Open(0);
        Catalogue().SetPath(platform::from_native(card / "Parameter/config.txt").c_str());
        {
            platform::FakeUser user;
            if (c.mounted) {
                user.expect_message_box()
                    .string_id(IDS_WRITE_BACK_QUESTION)
                    .containing(backup.folder)
                    .containing(platform::from_native(card))
                    .answer(c.answer);
            } else if (c.atStart) {
                user.expect_message_box()
                    .string_id(IDS_FORMAT_UNFINISHED)
                    .containing(backup.folder)
                    .containing(Text(IDS_INSERT_THAT_CARD))
                    .answer(IDOK);
            }
            if (c.lastBox)
                user.expect_message_box().string_id(c.lastBox).answer(IDOK);
            platform::ScopedFakeUser installed(user);
            if (c.atStart)
                Editor().OfferUnfinishedRestore(true);
            else
                Editor().LoadConfig(0);
        }
        EXPECT_EQ(tools::UnfinishedCardBackups().size(), c.kept ? 1u : 0u);
        EXPECT_EQ(fs::exists(card / "Parameter/config.txt") && read_file(card / "Parameter/config.txt") == config, c.filesBack);
        EXPECT_EQ(fs::exists(card / "Parameter/RTC_time.ini") && read_file(card / "Parameter/RTC_time.ini") == rtc, c.filesBack);
        // Declined or back: the folder goes only with the files on the card,
        // and a declined one is no leftover for the next start to remove.
        tools::RemoveCardBackupLeftovers();
        EXPECT_EQ(fs::exists(platform::to_utf8(backup.folder)), !c.filesBack);
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 0) << "nothing written outside the card";
        Close();
    }
    fs::remove_all(backups);
}

TEST_F(OptDlgFormatTest, RefusalsAndQuestions)
{
    MakeCardImage(40 * MiB, { { "Parameter/config.txt", "Memory Partition=1\r\n" } });
    const std::string before = file_digest(m_card.image);
    // Model 3 never formats.
    Open(3);
    Editor().SendMessage(WM_COMMAND, 22005);
    Format(22075, { { IDS_WEXA_NO_FORMAT, IDOK } });
    // "No" to the question formats nothing; the letter stands in the text as written.
    Open(0);
    Editor().SendMessage(WM_COMMAND, 22005);
    {
        platform::FakeUser user;
        user.expect_message_box().containing(L"'D'").answer(IDNO); // the package's language; the letter as written
        platform::ScopedFakeUser installed(user);
        Editor().SendMessage(WM_COMMAND, 22075);
    }
    EXPECT_EQ(file_digest(m_card.image), before);
    // 243 is asked only when the partition or the event ratio changed.
    ASSERT_TRUE(Catalogue().TryLoadConfigFile(platform::from_native(m_card.mount / "Parameter/config.txt").c_str()));
    Editor().LoadConfig(0);
    Editor().SendMessage(WM_COMMAND, 22008);
    Click(22049);
    Format(22008, { { IDS_PARKING_PARTITION_FORMAT, IDNO } });
    EXPECT_EQ(Editor().Settings().memoryPartition, 1);
    EXPECT_EQ(file_digest(m_card.image), before);
}

TEST_F(OptDlgFormatTest, NothingIsFormattedUnaskedWhenTheConfigurationIsNotOnACard)
{
    // A fixed disk holds the configuration; two removable volumes are mounted.
    FakeMachine machine;
    const fs::path e = Folder() / "E", f = Folder() / "F";
    fs::create_directories(e);
    fs::create_directories(f);
    machine.mount({ "1 0 8:2 / / rw - ext4 /dev/sda2 rw", "30 1 8:17 / " + e.string() + " rw - vfat /dev/sdb1 rw",
        "31 1 8:33 / " + f.string() + " rw - vfat /dev/sdc1 rw" });
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    Open(0);
    const fs::path config = MakeCard("Parameter/config.txt", "Memory Partition=1\r\n");
    ASSERT_TRUE(Catalogue().TryLoadConfigFile(platform::from_native(config).c_str()));
    Editor().LoadConfig(0);
    Click(22046);
    // Yes to the partition question: the last removable drive is selected, and asked about.
    platform::FakeUser user;
    user.expect_message_box().string_id(IDS_PARKING_PARTITION_FORMAT).answer(IDYES);
    user.expect_message_box().containing(L"'E'").answer(IDNO);
    platform::ScopedFakeUser installed(user);
    Editor().SendMessage(WM_COMMAND, 22008);
    EXPECT_EQ(Editor().GetDriveCombo().GetCount(), 2);
}

} // namespace
