// The settings editor's format flow on card images reached through a drive
// letter: the camera's files come back byte for byte (read by mtools), the
// backup, the questions, and the progress display on a stepping clock.
#include "platform/base/clock.h"
#include "platform/testing/fake_user.h"
#include "strings/string_ids.h"
#include "tests/support/fake_volumes.h"
#include "tests/tools/card_image.h"
#include "tests/tools/opt_dlg_fixture.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <atomic>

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
    Format(22075, { { IDS_FORMAT_CONFIRM, IDYES }, { IDS_FORMAT_FAILED, IDOK } });
    EXPECT_EQ(file_digest(m_card.image), before);
    const fs::path backup = platform::to_utf8(Editor().GetLastBackupFolder());
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(read_file(backup / "config.txt"), "MIC Volume=1\r\n");
    EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(backup.parent_path(), fs::path(platform::to_utf8(platform::state_folder())) / "card-backup");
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
