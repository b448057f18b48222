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

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <thread>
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

// Optional: a real scheduler with a cups-pdf queue (cups-pdf writes each job
// as a file named after its title under ~/PDF, on the queue's paper). A
// landscape job comes out as the sheet with the picture turned a quarter
// anticlockwise, as a printer puts it on paper: the picture's top right
// corner at the sheet's top left.
TEST(Print, ACupsPdfQueueGetsOneRudJobWithThePictureTurnedOntoTheSheet)
{
    if (!rovana::test::have_program("lpstat"))
        GTEST_SKIP() << "no CUPS client (lpstat), so no scheduler to print to";
    std::string status;
    rovana::test::run_program({ "lpstat", "-r" }, &status);
    if (status.find("scheduler is running") == std::string::npos)
        GTEST_SKIP() << "lpstat -r finds no scheduler: " << status;
    std::string devices;
    rovana::test::run_program({ "lpstat", "-v" }, &devices);
    const std::size_t mark = devices.find(": cups-pdf:");
    const std::size_t start = devices.rfind("device for ", mark);
    if (mark == std::string::npos || start == std::string::npos)
        GTEST_SKIP() << "no cups-pdf queue among: " << devices;
    const std::size_t name = start + std::string("device for ").size();
    const std::wstring queue = platform::from_utf8(devices.substr(name, mark - name));
    const std::vector<std::wstring> printers = platform::printer_names();
    EXPECT_NE(std::find(printers.begin(), printers.end(), queue), printers.end());

    platform::headless::Session session;
    platform::FakeUser user;
    user.expect_print_dialog().answer_print({ queue, true });
    platform::ScopedFakeUser installed(user);
    const HBITMAP picture = quadrant_bitmap(64, 48);
    const auto started = fs::file_time_type::clock::now();
    ASSERT_TRUE(print(picture));
    DeleteObject(picture);
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    const fs::path out = fs::path(home) / "PDF";
    // The job's file appears before cups-pdf has finished writing it.
    fs::path job;
    std::string info;
    for (int tries = 0; tries < 200 && info.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (job.empty() && fs::is_directory(out))
            for (const auto& entry : fs::directory_iterator(out))
                if (entry.path().filename().string().starts_with("RUD") && entry.last_write_time() >= started)
                    job = entry.path();
        if (!job.empty() && rovana::test::run_program({ "pdfinfo", job.string() }, &info) != 0)
            info.clear();
    }
    ASSERT_FALSE(job.empty()) << "no RUD job in " << out;
    ASSERT_FALSE(info.empty()) << job << " never became a whole PDF";
    EXPECT_NE(info.find("Title:           (RUD)"), std::string::npos) << info;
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
