// Printing a bitmap: the print dialog's answer, the "PDF file" printer's
// page read back by poppler's tools, cancel and failure.
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/gdi/cbitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "platform/testing/fake_user.h"
#include "platform/testing/headless.h"
#include "platform/window/print.h"
#include "tests/support/fixtures.h"
#include "tests/support/other_users.h"

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <cctype>
#include <cstdio>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rovana::test::TempDir;

// The four quadrants of a width x height picture in four colours (0x00RRGGBB).
constexpr std::uint32_t kQuadrants[4] = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00 };

HBITMAP quadrant_bitmap(int width, int height)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 32;
    return CreateDIBSectionFromBits(&info, pixels.data());
}

// ROVANA_PRINT_DIR for the life of the object.
struct PrintFolder : rovana::test::ScopedEnv {
    explicit PrintFolder(const fs::path& folder) : ScopedEnv("ROVANA_PRINT_DIR", folder.c_str()) { }
};

std::vector<fs::path> pdfs_in(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// RUD-<8 digits>-<6 digits>-<1 or 2>.pdf
bool is_print_file_name(const std::string& name)
{
    const std::string shape = "RUD-########-######-#.pdf";
    if (name.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (shape[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != shape[i])
            return false;
    return name[20] == '1' || name[20] == '2';
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> found;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        found.push_back(word);
    return found;
}

std::string run(const std::vector<std::string>& argv)
{
    std::string output;
    EXPECT_EQ(rovana::test::run_program(argv, &output), 0) << argv[0];
    return output;
}

// Prints `bitmap` through PrintBitmap with the user's answers scripted.
BOOL print(HBITMAP handle)
{
    CBitmap bitmap;
    bitmap.Attach(handle);
    BITMAP info {};
    bitmap.GetBitmap(&info);
    const BOOL printed = PrintBitmap(nullptr, &bitmap, &info);
    bitmap.Detach();
    return printed;
}

TEST(Print, ThePdfFilePrinterWritesOneLandscapeLetterPageWithThePictureStretchedOverIt)
{
    platform::headless::Session session;
    TempDir dir;
    PrintFolder folder(dir.path());
    platform::FakeUser user;
    user.expect_print_dialog().text(L"RUD").answer_print({ L"PDF file", true });
    user.expect_print_dialog().answer_print({ L"PDF file", true });
    platform::ScopedFakeUser installed(user);
    const HBITMAP picture = quadrant_bitmap(64, 48);
    ASSERT_TRUE(print(picture));
    ASSERT_TRUE(print(picture)); // a second job gets a name of its own
    DeleteObject(picture);

    const std::vector<fs::path> files = pdfs_in(dir.path());
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& file : files)
        EXPECT_TRUE(is_print_file_name(file.filename().string())) << file;
    const std::string pdf = files.front().string();
    if (!rovana::test::have_program("pdfinfo"))
        GTEST_SKIP() << "poppler-utils are not installed";
    const std::string info = run({ "pdfinfo", pdf });
    EXPECT_NE(info.find("Title:           RUD\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       792 x 612 pts (letter)"), std::string::npos) << info;

    // One image, the picture at its own size.
    const std::string images = run({ "pdfimages", "-list", pdf });
    std::vector<std::string> rows;
    for (std::size_t start = 0, end; (end = images.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(images.substr(start, end - start));
    ASSERT_EQ(rows.size(), 3u) << images;
    const std::vector<std::string> expected { "1", "0", "image", "64", "48", "rgb", "3", "8", "jpeg" };
    std::vector<std::string> columns = words(rows[2]);
    columns.resize(std::min(columns.size(), expected.size()));
    EXPECT_EQ(columns, expected) << rows[2];

    // Rendered at 10 dpi (110 x 85): the page is covered, the quadrants' colours at its corners.
    const fs::path rendered = dir / "page";
    run({ "pdftoppm", "-r", "10", "-singlefile", "-png", pdf, rendered.string() });
    const cv::Mat page = cv::imread(rendered.string() + ".png", cv::IMREAD_COLOR);
    ASSERT_EQ(page.cols, 110);
    ASSERT_EQ(page.rows, 85);
    const struct {
        int x, y;
        std::uint32_t colour;
    } corners[] = { { 1, 1, kQuadrants[0] }, { 108, 1, kQuadrants[1] }, { 1, 83, kQuadrants[2] }, { 108, 83, kQuadrants[3] } };
    // The picture is carried as JPEG at quality 95: flat colours come back within a step or two.
    for (const auto& c : corners) {
        const cv::Vec3b bgr = page.at<cv::Vec3b>(c.y, c.x);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(bgr[i], (c.colour >> (8 * i)) & 0xFF, 4) << c.x << "," << c.y << " byte " << i;
    }
}

// Answers every print dialog with the "PDF file" printer and keeps the file it was told of.
class PdfFileAnswerer : public platform::UserInteraction {
public:
    std::vector<std::wstring> told;
    int message_box(const platform::MessageBoxRequest&) override { return IDCANCEL; }
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest&) override { return std::nullopt; }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest& request) override
    {
        told.push_back(request.pdf_file);
        return platform::PrintAnswer { platform::kPdfFilePrinter, true };
    }
    UINT popup_menu(const platform::PopupMenuRequest&) override { return 0; }
};

// The dialog is told the file the "PDF file" printer then writes, the next job the next free name.
TEST(Print, TheDialogIsToldTheFileThePdfFilePrinterWrites)
{
    platform::headless::Session session;
    TempDir dir;
    PrintFolder folder(dir.path());
    PdfFileAnswerer answerer;
    platform::set_user(&answerer);
    const HBITMAP picture = quadrant_bitmap(8, 8);
    EXPECT_TRUE(print(picture));
    EXPECT_TRUE(print(picture));
    DeleteObject(picture);
    platform::set_user(nullptr);
    std::vector<std::wstring> written;
    for (const fs::path& file : pdfs_in(dir.path()))
        written.push_back(platform::from_native(file));
    std::sort(answerer.told.begin(), answerer.told.end());
    EXPECT_EQ(answerer.told, written);
}

TEST(Print, CancelPrintsNothingAndAFailureIsReported)
{
    platform::headless::Session session;
    TempDir dir;
    const HBITMAP picture = quadrant_bitmap(8, 8);
    {
        PrintFolder folder(dir.path());
        platform::FakeUser user;
        user.expect_print_dialog().cancel();
        platform::ScopedFakeUser installed(user);
        EXPECT_FALSE(print(picture));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    rovana::test::write_file(dir / "file", "");
    const struct {
        const char* what;
        fs::path folder;
        const wchar_t* box; // the default report, in English, then the folder and the reason; null: printed
    } folders[] = {
        { "a folder not there yet is made, with its parents", dir / "new" / "prints", nullptr },
        { "a folder that cannot be made", dir / "file" / "prints", L"Not a directory" },
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.what);
        PrintFolder folder(f.folder);
        platform::FakeUser user;
        user.expect_print_dialog().answer_print({ L"PDF file", true });
        if (f.box)
            user.expect_message_box()
                .text(L"Printing failed.\nPDF file\n" + platform::from_native(f.folder) + L"\n" + f.box)
                .answer(IDOK);
        platform::ScopedFakeUser installed(user);
        EXPECT_EQ(print(picture), !f.box);
        if (!f.box) {
            EXPECT_EQ(pdfs_in(f.folder).size(), 1u);
        }
    }
    {
        // The program's own report takes its place.
        std::wstring reported;
        platform::set_print_failure_report(
            [&](HWND, const std::wstring& printer, const std::wstring& cause) { reported = printer + L"|" + cause; });
        platform::FakeUser user;
        user.expect_print_dialog().answer_print({ L"no such printer", true });
        platform::ScopedFakeUser installed(user);
        EXPECT_FALSE(print(picture));
        platform::set_print_failure_report(nullptr);
        EXPECT_EQ(reported, L"no such printer|");
    }
    DeleteObject(picture);
}

TEST(Print, WithoutAPrintFolderThePageGoesToTheDocumentsFolderMadeOnFirstUse)
{
    platform::headless::Session session;
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    // A fresh account: no Documents folder and no user-dirs.dirs.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> oldHome = saved("HOME"), oldConfig = saved("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    unsetenv("ROVANA_PRINT_DIR");
    const HBITMAP picture = quadrant_bitmap(8, 8);
    platform::FakeUser user;
    user.expect_print_dialog().cancel();
    user.expect_print_dialog().answer_print({ L"PDF file", true });
    bool made_by_cancel = true;
    {
        platform::ScopedFakeUser installed(user);
        EXPECT_FALSE(print(picture));
        made_by_cancel = fs::exists(home / "Documents");
        EXPECT_TRUE(print(picture));
    }
    DeleteObject(picture);
    oldHome ? setenv("HOME", oldHome->c_str(), 1) : unsetenv("HOME");
    oldConfig ? setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(made_by_cancel) << "a cancelled job makes no folder";
    ASSERT_TRUE(fs::is_directory(home / "Documents"));
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(home / "Documents"))
        pages += entry.path().extension() == ".pdf";
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(user.verify());
}

TEST(Print, PagesAndExtremePictures)
{
    const struct {
        bool landscape;
        double width, height;
        int horzres, vertres;
    } pages[] = { { true, 792, 612, 6600, 5100 }, { false, 612, 792, 5100, 6600 } };
    for (const auto& c : pages) {
        platform::PrintPage page;
        ASSERT_TRUE(platform::page_of(platform::kPdfFilePrinter, c.landscape, &page));
        EXPECT_EQ(page.width_pt, c.width);
        EXPECT_EQ(page.height_pt, c.height);
        EXPECT_EQ(page.horzres, c.horzres);
        EXPECT_EQ(page.vertres, c.vertres);
    }
    EXPECT_EQ(platform::printer_names().front(), L"PDF file");

    platform::headless::Session session;
    TempDir dir;
    PrintFolder folder(dir.path());
    for (const int side : { 1, 8192 }) {
        SCOPED_TRACE(side);
        platform::FakeUser user;
        user.expect_print_dialog().answer_print({ L"PDF file", true });
        platform::ScopedFakeUser installed(user);
        const HBITMAP picture = quadrant_bitmap(side, side);
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(print(picture));
        DeleteObject(picture);
    }
    EXPECT_EQ(pdfs_in(dir.path()).size(), 2u);
    // Nothing to print is refused before any dialog.
    platform::FakeUser user;
    platform::ScopedFakeUser installed(user);
    EXPECT_FALSE(PrintBitmap(nullptr, nullptr, nullptr));
}

// A print server of the test's own: cupsd in a mount namespace of its own,
// its spool, state and configuration on a tmpfs there (over
// /var/spool/cups, which its filters, run as "lp", can reach; the test's
// temp folder is for its user alone), listening on a socket in `dir`, with
// one queue "RovanaTest" whose pages cups-filters' pdftopdf writes, as a
// printer would get them, into `dir`/sheet.pdf. Killed with the object (or
// with the test, which is its parent); nothing of it outlives it. Root only.
class PrivatePrintServer {
public:
    static constexpr const char* kQueue = "RovanaTest";
    static constexpr const char* kPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    static constexpr const char* kState = "/var/spool/cups";

    // Why a server cannot be run here, empty when it can.
    static std::string unavailable()
    {
        // cupsd runs its filters as lp: it must be able to become lp.
        const passwd* lp = ::getpwnam("lp");
        if (!lp || !rovana::test::CanActAs(lp->pw_uid))
            return "cupsd runs its filters as lp, which this process cannot become";
        if (!fs::exists("/usr/sbin/cupsd") || !rovana::test::have_program("lpadmin")
            || !fs::exists("/usr/lib/cups/filter/pdftopdf") || !fs::exists(kPpd) || !fs::is_directory(kState))
            return "cups-daemon, cups-client or cups-filters is not installed (scripts/setup installs them)";
        return {};
    }

    explicit PrivatePrintServer(const fs::path& dir)
        : m_socket(dir / "cups.sock")
        , m_sheet(dir / "sheet.pdf")
        , m_log(dir / "cupsd.log")
    {
        const std::string cupsd_conf = "Listen " + m_socket.string() + "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
            "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
        const std::string files_conf = std::string("ServerRoot ") + kState + "/conf\nRequestRoot " + kState
            + "/spool\nCacheDir " + kState + "/cache\nStateDir " + kState + "/state\nTempDir " + kState
            + "/tmp\nErrorLog " + m_log.string() + "\nAccessLog " + kState + "/access_log\nPageLog " + kState
            + "/page_log\nFileDevice Yes\n";
        // The child of a process that may have threads only makes system calls: all is made here.
        const std::string state = kState;
        const Setup setup { state + "/conf", state + "/conf/ppd", state + "/spool", state + "/cache", state + "/state",
            state + "/tmp", state + "/conf/cupsd.conf", state + "/conf/cups-files.conf", cupsd_conf, files_conf };
        m_pid = ::fork();
        if (m_pid == 0)
            ::_exit(run_cupsd(setup));
        if (m_pid < 0)
            return;
        // Up when its socket answers (within 30 s, a loaded machine's start); a
        // child that ended could not make its namespace.
        for (int tries = 0; tries < 600; ++tries) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_noNamespace = WIFEXITED(status) && WEXITSTATUS(status) == 3;
                m_failure = "cupsd could not start in a namespace of its own (exit "
                    + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
                return;
            }
            std::string said;
            if (fs::exists(m_socket)
                && rovana::test::run_program({ "env", "CUPS_SERVER=" + m_socket.string(), "lpstat", "-r" }, &said) == 0
                && said.find("scheduler is running") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string said;
        if (rovana::test::run_program({ "env", "CUPS_SERVER=" + m_socket.string(), "lpadmin", "-p", kQueue, "-E", "-v",
                                          "file://" + m_sheet.string(), "-P", kPpd },
                &said)
            != 0)
            m_failure = "lpadmin: " + said;
    }
    ~PrivatePrintServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PrivatePrintServer(const PrivatePrintServer&) = delete;
    PrivatePrintServer& operator=(const PrivatePrintServer&) = delete;

    // Empty when the queue is ready.
    const std::string& failure() const { return m_failure; }
    // This process may not make a mount namespace with a tmpfs of its own.
    bool no_namespace() const { return m_noNamespace; }
    const fs::path& socket() const { return m_socket; }
    const fs::path& sheet() const { return m_sheet; }
    std::string log() const { return rovana::test::read_file(m_log); }

private:
    struct Setup {
        std::string folders[5]; // made 0755 on the tmpfs
        std::string temp;       // 01777: the filters, run as lp, write their temporary files here
        std::string conf_path, files_path, conf, files;
    };

    static bool write_whole(const std::string& path, const std::string& text)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return ::close(fd) == 0 && written;
    }

    // In the forked child: the namespace, the tmpfs and its folders, then cupsd.
    static int run_cupsd(const Setup& setup)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("rovana-cups", kState, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64m") != 0)
            return 3;
        for (const std::string& folder : setup.folders)
            if (::mkdir(folder.c_str(), 0755) != 0)
                return 4;
        if (::mkdir(setup.temp.c_str(), 0755) != 0 || ::chmod(setup.temp.c_str(), 01777) != 0
            || !write_whole(setup.conf_path, setup.conf) || !write_whole(setup.files_path, setup.files))
            return 4;
        const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(quiet, 0);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", setup.conf_path.c_str(), "-s", setup.files_path.c_str(),
            static_cast<char*>(nullptr));
        return 5;
    }

    fs::path m_socket, m_sheet, m_log;
    pid_t m_pid = -1;
    std::string m_failure;
    bool m_noNamespace = false;
};

// A landscape job comes out of a CUPS queue as the sheet with the picture
// turned a quarter anticlockwise, as a printer puts it on paper: the
// picture's top right corner at the sheet's top left. The server and its
// queue are the test's own (PrivatePrintServer).
TEST(Print, ACupsQueueGetsOneRudJobWithThePictureTurnedOntoTheSheet)
{
    if (std::string why = PrivatePrintServer::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TempDir server_dir;
    PrivatePrintServer server(server_dir.path());
    if (server.no_namespace())
        GTEST_SKIP() << "no mount namespace or tmpfs mount for this process here";
    ASSERT_EQ(server.failure(), "") << server.log();
    // libcups keeps the server it found first (per thread): asked again now, and after.
    struct ServerChoice {
        ~ServerChoice() { cupsSetServer(nullptr); }
    } server_choice;
    rovana::test::ScopedEnv server_env("CUPS_SERVER", server.socket().c_str());
    cupsSetServer(nullptr);
    const std::wstring queue = platform::from_utf8(PrivatePrintServer::kQueue);
    const std::vector<std::wstring> printers = platform::printer_names();
    EXPECT_NE(std::find(printers.begin(), printers.end(), queue), printers.end());

    platform::headless::Session session;
    platform::FakeUser user;
    user.expect_print_dialog().answer_print({ queue, true });
    platform::ScopedFakeUser installed(user);
    const HBITMAP picture = quadrant_bitmap(64, 48);
    ASSERT_TRUE(print(picture));
    DeleteObject(picture);
    // The sheet's file is there before the filters have finished writing it.
    const fs::path job = server.sheet();
    std::string info;
    for (int tries = 0; tries < 300 && info.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fs::exists(job) && rovana::test::run_program({ "pdfinfo", job.string() }, &info) != 0)
            info.clear();
    }
    ASSERT_FALSE(info.empty()) << job << " never became a whole PDF; cupsd said: " << server.log();
    EXPECT_NE(info.find("Title:           RUD\n"), std::string::npos) << info;
    double width = 0, height = 0;
    const std::size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height), 2) << info;

    TempDir dir;
    const fs::path rendered = dir / "sheet";
    run({ "pdftoppm", "-r", "10", "-singlefile", "-png", job.string(), rendered.string() });
    const cv::Mat sheet = cv::imread(rendered.string() + ".png", cv::IMREAD_COLOR);
    ASSERT_FALSE(sheet.empty());
    // The picture's quadrants, turned: top right, bottom right, top left, bottom left.
    const int inset_x = sheet.cols / 5, inset_y = sheet.rows / 5;
    const struct {
        int x, y;
        std::uint32_t colour;
    } corners[] = {
        { inset_x, inset_y, kQuadrants[1] },
        { sheet.cols - 1 - inset_x, inset_y, kQuadrants[3] },
        { inset_x, sheet.rows - 1 - inset_y, kQuadrants[0] },
        { sheet.cols - 1 - inset_x, sheet.rows - 1 - inset_y, kQuadrants[2] },
    };
    for (const auto& c : corners) {
        const cv::Vec3b bgr = sheet.at<cv::Vec3b>(c.y, c.x);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(bgr[i], (c.colour >> (8 * i)) & 0xFF, 24)
                << c.x << "," << c.y << " byte " << i << " on a " << width << " x " << height << " pt sheet";
    }
}

} // namespace
