// The map: the scripts between the dialog and its page, the map's geometry,
// the bridge (MapDlg) on its native page, what the page draws (pixel probes
// on a headless capture), tiles from a folder and from a tile server of the
// test's own on 127.0.0.1, and the panel around it in the running program.
#include "app/MapBGDlg.h"
#include "app/MapDlg.h"
#include "app/MapProjection.h"
#include "app/MapScript.h"
#include "app/MapTiles.h"
#include "app/NativeMapPage.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "platform/testing/headless.h"
#include "skin/StaticEx.h"
#include "tests/app/app_fixture.h"
#include "tests/support/pictures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

using namespace rovana::test;
using platform::headless::Image;

namespace {

// Registry key that MapDlgTest writes the tile folder and tile address under before each dialog is
// made, and clears again afterwards.
const wchar_t* const kConf = L"SOFTWARE\\Rovana\\conf";
// A place used throughout; neither coordinate is zero, so IsPlaceable accepts it (a zero latitude
// or longitude is refused in the geometry rows).
constexpr double kLat = 37.5, kLon = 127.25;

// ---- Scripts ---------------------------------------------------------------------

TEST(MapScriptTest, ThePageReadsExactlyWhatTheDialogWrites)
{
    // Each row holds a script text, whether ParseMapScript accepts it, and the kind it must report
    // when accepted; refused rows leave the kind value-initialised and it is never checked.
    const struct {
        std::wstring code;
        bool accepted;
        MapScript::Kind kind;
    } rows[] = {
        { MoveToScript(kLat, kLon), true, MapScript::Kind::moveTo },
        { ShowNoticeScript(true), true, MapScript::Kind::showNotice },
        { ShowNoticeScript(false), true, MapScript::Kind::showNotice },
        { AddDrivePathScript(L"a\"b\\", L"</x>"), true, MapScript::Kind::addDrivePath },
        { L"", true, MapScript::Kind::empty },
        { L"javascript:MoveTo(nan, -inf);", true, MapScript::Kind::moveTo }, // read; the page ignores it
        { L"MoveTo(37.500000, 127.250000);", false, {} },
        { L"javascript:MoveTo(37.500000, 127.250000)", false, {} },
        { L"javascript:MoveTo(37,500000, 127,250000);", false, {} },
        { L"javascript:MoveTo(37.5);", false, {} },
        { L"javascript:MoveTo(MoveTo(1, 2), 3);", false, {} },
        { L"javascript:MoveTo(1, 2); alert(1);", false, {} },
        { L"javascript:ShowNotice(1);", false, {} },
        { L"javascript:AddDrivePath(a, b);", false, {} },
        { L"javascript:AddDrivePath(\"a\", \"b);", false, {} },
        { L"javascript:AddDrivePath(\"\\ud800\", \"\");", false, {} },
        { std::wstring(L"javascript:MoveTo(1\0, 2);", 25), false, {} },
        { L"javascript:\u5730\u56f3(1, 2);", false, {} },
        { L"javascript:MoveTo(" + std::wstring(100000, L'9') + L", 1);", false, {} }, // longer than %f writes
        { L"javascript:fetch('https://example.com/map.js');", false, {} },
    };
    // Built scripts are checked first, then texts that differ by one detail: missing prefix or
    // semicolon, comma decimals, wrong argument count, nesting, a trailing second call, bare or
    // unterminated strings, a lone surrogate escape, an embedded NUL, non-ASCII names, huge
    // numbers and foreign calls.
    for (const auto& row : rows) {
        // The trace is cut to 60 characters so the 100000-digit row does not flood the failure
        // output.
        SCOPED_TRACE(platform::to_utf8(row.code.substr(0, 60)));
        const auto script = ParseMapScript(row.code);
        // ASSERT, not EXPECT, because the kind is only read through the optional when it holds a
        // value.
        ASSERT_EQ(script.has_value(), row.accepted);
        if (script) {
            EXPECT_EQ(script->kind, row.kind);
        }
    }
    // MoveToScript formats with six decimals, so 37.5 becomes 37.500000 and 127.25 becomes
    // 127.250000.
    EXPECT_EQ(MoveToScript(kLat, kLon), L"javascript:MoveTo(37.500000, 127.250000);");
    // The round trip must give back quotes, backslashes, a closing tag, U+2028, a newline and a
    // character outside the BMP unchanged once parsed.
    const auto drive = ParseMapScript(AddDrivePathScript(L"a\"b\\", L"</x>\u2028\n\U0001F697"));
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->path, L"a\"b\\");
    EXPECT_EQ(drive->markers, L"</x>\u2028\n\U0001F697");
}

// Every character that could close a JSON string or break a script line early must come out
// escaped, and the literal is always wrapped in quotes.
TEST(MapScriptTest, JsonLiteralsCannotEndEarly)
{
    // Rows pair a raw text with the exact literal JsonStringLiteral must return.
    const struct {
        std::wstring text, literal;
    } rows[] = {
        { L"a\"b\\", L"\"a\\\"b\\\\\"" },
        { L"</x>", L"\"</x>\"" },
        { L"1\n2\t\x01", L"\"1\\n2\\t\\u0001\"" },
        { L"\u2028\u2029", L"\"\\u2028\\u2029\"" },
        { L"\U0001F697", L"\"\\ud83d\\ude97\"" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(JsonStringLiteral(row.text), row.literal);
}

// Random edits of valid scripts must never crash ParseMapScript; acceptance itself is not
// required, only that not every text passes.
TEST(MapScriptTest, MangledScriptsNeverCrashTheParser)
{
    // Three seeds, one of each kind, and the loop cycles through them with i % 3.
    const std::wstring seeds[] = { MoveToScript(kLat, kLon), ShowNoticeScript(true),
        AddDrivePathScript(L"C:\\card\\\"x\"", L"[1,2]") };
    // The fixed seed makes every run mangle the same 20000 texts, so a crash can be reproduced.
    std::mt19937 random(24);
    // The alphabet holds the characters the grammar depends on (quotes, escapes, parentheses,
    // digits, the letters of nan and inf), plus NUL, accented, line-separator and non-BMP
    // characters.
    const wchar_t alphabet[] = { L'"', L'\\', L'(', L')', L',', L' ', L';', L'u', L'0', L'9', L'.', L'-', L'e', 0,
        L'\u00e9', L'\u2028', L'\U0001F697', L'n', L'i', L'f' };
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::wstring code = seeds[i % 3];
        const int edits = 1 + static_cast<int>(random() % 4);
        // The empty check stops the loop before random() % code.size() would divide by zero once a
        // truncation has emptied the text.
        for (int e = 0; e < edits && !code.empty(); ++e) {
            const std::size_t at = random() % code.size();
            // Each edit either erases one to three characters at a random position, inserts one
            // alphabet character there, or truncates the text at that point.
            switch (random() % 3) {
            case 0: code.erase(at, 1 + random() % 3); break;
            case 1: code.insert(at, 1, alphabet[random() % std::size(alphabet)]); break;
            default: code.resize(at); break;
            }
        }
        accepted += ParseMapScript(code).has_value();
    }
    // At least one of the 20000 texts must be refused; reaching this line at all shows none
    // crashed.
    EXPECT_LT(accepted, 20000); // most mangled texts are refused, none crashed
}

// ---- Geometry ---------------------------------------------------------------------

TEST(MapProjectionTest, GraticuleStepsLabelsAndScaleBars)
{
    // Rows map pixels per arc second to the expected graticule step in seconds; below about 1 px
    // per second the step stays at 60, even at 0.01.
    const struct {
        double pxPerSecond;
        int step;
    } steps[] = { { 100, 1 }, { 40, 2 }, { 12.95, 5 }, { 6.5, 10 }, { 4.5, 15 }, { 2.2, 30 }, { 1.0, 60 }, { 0.01, 60 } };
    for (const auto& row : steps)
        EXPECT_EQ(GraticuleStepSeconds(row.pxPerSecond), row.step) << row.pxPerSecond;

    // Labels use degrees, minutes and seconds with two-digit minutes and seconds; a negative count
    // puts the sign only on the degrees, as in -127°00'05".
    const struct {
        long long seconds;
        const wchar_t* label;
    } labels[] = { { 37 * 3600 + 30 * 60 + 10, L"37\u00B030'10\"" }, { 0, L"0\u00B000'00\"" },
        { -(127 * 3600 + 5), L"-127\u00B000'05\"" }, { 180 * 3600 - 1, L"179\u00B059'59\"" } };
    for (const auto& row : labels)
        EXPECT_EQ(DmsLabel(row.seconds), row.label);

    // Rows give metres per pixel, the expected bar length in metres, and its width in pixels, with
    // at most 120 pixels allowed.
    const struct {
        double metresPerPixel;
        int metres, pixels;
    } bars[] = { { 1.0, 100, 100 }, { 1.9, 200, 105 }, { 0.5, 50, 100 }, { 100, 10000, 100 } };
    // Example: at 1.9 m per pixel, a 200 m bar is 200 / 1.9 ≈ 105.3 pixels, within 1 of the
    // expected 105 and under the 120 limit.
    for (const auto& row : bars) {
        const ScaleBar bar = ChooseScaleBar(row.metresPerPixel, 120);
        EXPECT_EQ(bar.metres, row.metres) << row.metresPerPixel;
        EXPECT_NEAR(bar.pixels, row.pixels, 1) << row.metresPerPixel;
    }
}

// Zero in either coordinate, NaN, infinities, 1e300 and the poles are refused; 85.05, 179.9999 and
// -180 are accepted, but 180.0001 is not.
TEST(MapProjectionTest, OnlyPlacesOnTheMapArePlaceable)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        double lat, lon;
        bool placeable;
    } rows[] = { { kLat, kLon, true }, { 0, 0, false }, { 0, kLon, false }, { kLat, 0, false }, { nan, kLon, false },
        { kLat, inf, false }, { -inf, kLon, false }, { 1e300, kLon, false }, { 90, kLon, false }, { -90, kLon, false },
        { 85.05, 179.9999, true }, { -33.9, -180, true }, { kLat, 180.0001, false } };
    for (const auto& row : rows)
        EXPECT_EQ(IsPlaceable(row.lat, row.lon), row.placeable) << row.lat << ", " << row.lon;
}

// ---- Tiles -------------------------------------------------------------------------

std::string png(int width, int height, std::uint32_t rgb)
{
    // OpenCV stores channels as BGR, so the low byte of rgb (blue) goes in the first Scalar slot;
    // 0x336699 therefore gives blue 0x99.
    const cv::Mat picture(height, width, CV_8UC3,
        cv::Scalar(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF)); // BGR
    std::vector<uchar> bytes;
    cv::imencode(".png", picture, bytes);
    return { bytes.begin(), bytes.end() };
}

// A 256 x 256 JPEG of one colour; its pixels can differ slightly from rgb because JPEG is lossy,
// hence the ±3 tolerance when tiles are checked.
std::string jpeg(std::uint32_t rgb)
{
    const cv::Mat picture(256, 256, CV_8UC3, cv::Scalar(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
    std::vector<uchar> bytes;
    cv::imencode(".jpg", picture, bytes);
    return { bytes.begin(), bytes.end() };
}

// A PNG signature and header that claims `side` x `side` pixels, and no picture.
std::string png_header_only(std::uint32_t side)
{
    // The first 33 bytes are the 8-byte PNG signature plus the IHDR chunk (length, type, 13 data
    // bytes, CRC); width sits at offset 16 and height at 20, both big-endian.
    std::string b = png(1, 1, 0).substr(0, 33);
    // Each of the four bytes is written most significant first; side 20000 becomes 00 00 4E 20 in
    // both fields.
    for (int i = 0; i < 4; ++i)
        b[16 + i] = b[20 + i] = static_cast<char>(side >> (24 - 8 * i));
    return b;
}

// A tile is accepted only if it decodes and is at most 512 pixels square; accepted tiles come back
// as kTileSize pixels square, so the 512 PNG is scaled down.
TEST(MapTilesTest, OnlySmallPicturesThatDecodeAreTiles)
{
    // The good PNG is also the source of the truncated and corrupt rows, so those differ from a
    // valid tile only in their damage.
    const std::string good = png(256, 256, 0x336699);
    const struct {
        const char* name;
        std::string bytes;
        bool tile;
    } rows[] = {
        { "png 256", good, true },
        { "png 512, scaled", png(512, 512, 0x336699), true },
        { "jpeg", jpeg(0x336699), true },
        { "png 513", png(513, 513, 0x336699), false },
        { "20000 px header", png_header_only(20000), false },
        { "truncated", good.substr(0, good.size() / 2), false },
        { "zero length", "", false },
        { "corrupt", std::string(good.substr(0, 40)) + std::string(400, '\x5A'), false },
        { "html", "<html><body>Not a tile</body></html>", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // DecodeTile returns a null pointer for anything refused.
        const auto tile = DecodeTile(row.bytes);
        ASSERT_EQ(tile != nullptr, row.tile);
        if (!tile)
            continue;
        EXPECT_EQ(tile->width, kTileSize);
        EXPECT_EQ(tile->pixels.size(), static_cast<std::size_t>(kTileSize * kTileSize));
        // Pixel 1000 lies inside every solid test picture; its low byte is the blue channel 0x99,
        // allowed ±3 for the JPEG row.
        EXPECT_NEAR(static_cast<int>(tile->pixels[1000] & 0xFF), 0x99, 3);
    }
    // Every {z} is replaced, including the one in the query, as well as {x} and {y}.
    EXPECT_EQ(TileUrl("http://h/{z}/{x}/{y}.png?k={z}", { 16, 55897, 25441 }), "http://h/16/55897/25441.png?k=16");
}

// Waits (real time: the loader's worker decodes) until `done`; false after 30 s.
bool WaitForLoader(const std::function<bool()>& done)
{
    // Polls every 5 ms against a steady clock, so the wait is bounded even if the loader never
    // reaches the state.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Twelve tiles of the folder that once cost seconds each: six JPEGs of 86,000
// scans (refused), six PNGs whose data inflates to 900 MiB (read up to their
// rows only). Each is read once: a refused one is remembered when it comes
// back into view, and closing the loader in the middle waits for no decode.
TEST(MapTilesTest, CostlyTilesAreRefusedOnceAndHoldNothingUp)
{
    // Twelve keys in one row at zoom 16, x 100 to 111; odd indices get the costly PNG, even ones
    // the costly JPEG.
    TempDir folder;
    const std::string costlyJpeg = rovana::test::jpeg_of_many_scans(86000);
    // The PNG stays under the 1 MiB a tile file may have, so it is read rather than refused for
    // its size.
    const std::string costlyPng = rovana::test::png_file(256, 0, false, 0x20, 900); // under the 1 MiB a tile may have
    std::vector<TileKey> keys;
    for (int i = 0; i < 12; ++i) {
        const TileKey key { 16, 100 + i, 200 };
        keys.push_back(key);
        const std::filesystem::path path
            = folder / "16" / std::to_string(key.x) / (std::to_string(key.y) + (i % 2 ? ".png" : ".jpg"));
        std::filesystem::create_directories(path.parent_path());
        write_file(path, i % 2 ? costlyPng : costlyJpeg);
    }
    // A cheap valid tile just west of the twelve, used to show the loader has moved past them.
    const TileKey later { 16, 99, 200 };
    std::filesystem::create_directories(folder / "16" / "99");
    write_file(folder / "16" / "99" / "200.png", png(256, 256, 0x336699));
    MapTileSettings settings;
    settings.folder = platform::from_native(folder.path());

    MapTileLoader loader(settings, {});
    loader.Want(keys);
    // Waits until each of the twelve is either read or refused; the split must then be six and
    // six.
    ASSERT_TRUE(WaitForLoader([&] { return loader.GetCounts().fileReads + loader.GetCounts().refused == 12; }));
    EXPECT_EQ(loader.GetCounts().refused, 6);
    EXPECT_EQ(loader.GetCounts().fileReads, 6);
    // The view moves away and back, then on to one more tile: by the time
    // that one is read, the twelve were passed over, none read again.
    loader.Want({ later });
    keys.push_back(later);
    loader.Want(keys);
    ASSERT_TRUE(WaitForLoader([&] { return loader.GetCounts().fileReads == 7; }));
    EXPECT_EQ(loader.GetCounts().refused, 6);
    EXPECT_NE(loader.Find(later), nullptr);

    // Closed while loading them all: it took seconds when a decode had to end first.
    auto again = std::make_unique<MapTileLoader>(settings, std::function<void()> {});
    again->Want(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    again.reset();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
}

// ---- The dialog on its page, in a window of the test's own ----------------------

const wchar_t* host_class()
{
    // The static lambda runs once per process, so the class is registered on the first call only;
    // the name is returned whatever RegisterClass answered.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.lpszClassName = L"MapTestHost";
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"MapTestHost";
}

// The slippy-map tile of a place, by the usual formula.
TileKey tile_of(double lat, double lon)
{
    // n is 2^16 tiles along each axis at zoom 16; y uses the Web Mercator formula, with
    // asinh(tan(lat)) equal to ln(tan + sec).
    const double n = 65536, r = lat * std::numbers::pi / 180;
    return { 16, static_cast<int>(std::floor((lon + 180) / 360 * n)),
        static_cast<int>(std::floor((1 - std::asinh(std::tan(r)) / std::numbers::pi) / 2 * n)) };
}

// Pixels one arc second of latitude spans at zoom 16 (the projection's stretch, 1/cos).
double px_per_lat_second(double lat) { return 65536.0 * 256 / (360 * 3600) / std::cos(lat * std::numbers::pi / 180); }

class MapDlgTest : public ::testing::Test {
protected:
    // 388 x 286 is the 400 x 320 panel minus 6 pixels on the left, right and bottom and 28 on top,
    // the rectangle MapPanelTest checks the map dialog fills.
    static constexpr int W = 388, H = 286; // the skin's map rectangle

    // Points the dialog at the fixture's empty temporary folder with no tile address, so tiles
    // come only from what a test writes there or from a server it configures.
    MapDlgTest()
    {
        platform::write_registry_text(kConf, L"MapTileFolder", platform::from_utf8(m_tiles.path().string()));
        platform::write_registry_text(kConf, L"MapTileUrl", L"");
        // The proxy variables are cleared from the environment before any dialog is created.
        for (const char* proxy : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            unsetenv(proxy);
    }
    // The dialog, and with it any tile loader, is destroyed before the registry values are cleared
    // and before the temporary tile folder member is removed.
    ~MapDlgTest() override
    {
        m_dlg.reset();
        platform::write_registry_text(kConf, L"MapTileFolder", L"");
        platform::write_registry_text(kConf, L"MapTileUrl", L"");
    }
    // The dialog in a host W x H; `complete`: its document has completed.
    void Open(bool complete = true)
    {
        // The host is a visible popup exactly W x H, so dialog coordinates match the capture and
        // TileRect.
        m_host.CreateEx(0, host_class(), L"", WS_POPUP | WS_VISIBLE, 100, 100, W, H, nullptr, nullptr);
        m_dlg = std::make_unique<MapDlg>();
        ASSERT_TRUE(m_dlg->Create(MapDlg::IDD, &m_host));
        m_dlg->SetWindowPos(nullptr, 0, 0, W, H, SWP_NOZORDER | SWP_NOACTIVATE);
        m_dlg->ShowWindow(SW_SHOW);
        // Without this pump the document has not completed, which the readiness test relies on
        // when it passes false.
        if (complete)
            m_session.run_until_idle();
    }
    NativeMapPage& Page() { return static_cast<NativeMapPage&>(m_dlg->GetPage()); }
    // Runs pending work first so the capture shows what the latest calls drew.
    Image Shot()
    {
        m_session.run_until_idle();
        return platform::headless::capture_window(m_dlg->m_hWnd);
    }
    // Pumps (in real time, for the tile worker) until `done`; false after 10 s.
    template <class Done>
    bool PumpUntil(Done done)
    {
        // Ten seconds of wall time, because the tile worker runs on its own thread and
        // run_until_idle alone does not wait for it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            m_session.run_until_idle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Where tile `key` lies in the dialog while the map is centred on (lat, lon).
    static CRect TileRect(TileKey key, double lat, double lon)
    {
        // n is the world width in pixels at zoom 16 (2^24); cx and cy are the pixel under the
        // dialog's centre, where the map is centred.
        const double n = 65536 * 256.0, r = lat * std::numbers::pi / 180;
        const double cx = std::floor((lon + 180) / 360 * n);
        const double cy = std::floor((1 - std::asinh(std::tan(r)) / std::numbers::pi) / 2 * n);
        // The tile's top-left is its world pixel minus the centre pixel plus half the dialog; the
        // result is clipped to the dialog and is empty when the tile is out of view.
        const int left = static_cast<int>(key.x * 256.0 - cx + W / 2), top = static_cast<int>(key.y * 256.0 - cy + H / 2);
        CRect rect;
        rect.IntersectRect(CRect(left, top, left + 256, top + 256), CRect(0, 0, W, H));
        return rect;
    }
    // The share of the pixels in `rect` that are `rgb`.
    static double Share(const Image& image, const CRect& rect, std::uint32_t rgb)
    {
        int hits = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                hits += image.pixel(x, y) == rgb;
        // An empty rectangle counts as 0 rather than dividing by zero.
        return rect.IsRectEmpty() ? 0 : static_cast<double>(hits) / (rect.Width() * rect.Height());
    }
    // Writes the tile at the folder's z/x/y layout; the extension chooses the file name and is not
    // checked against the bytes.
    void WriteTile(TileKey key, const std::string& bytes, const char* extension = ".png")
    {
        const auto folder = m_tiles.path() / std::to_string(key.z) / std::to_string(key.x);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (std::to_string(key.y) + extension), std::ios::binary) << bytes;
    }

    platform::headless::Session m_session;
    TempDir m_tiles;
    CWnd m_host;
    std::unique_ptr<MapDlg> m_dlg;
};

// IsPageReady, MapDlg's call results and IsMapReady are compared as the integers the dialog
// returns before the document completes, after it completes, and after a reload.
TEST_F(MapDlgTest, BridgeScriptsAndReadiness)
{
    Open(false);
    // Before the document completes nothing reaches the page.
    EXPECT_EQ(m_dlg->IsPageReady(), 0);
    // Before completion, script calls and MoveTo return 1, and neither the notice nor a marker
    // reaches the page, as the checks after the pump show.
    EXPECT_EQ(m_dlg->CallJScript(ShowNoticeScript(true)), 1);
    EXPECT_EQ(m_dlg->MoveTo(kLat, kLon), 1);
    m_session.run_until_idle();
    EXPECT_EQ(m_dlg->IsPageReady(), 1);
    EXPECT_FALSE(Page().HasMarker());
    EXPECT_FALSE(Page().IsNoticeShown());
    EXPECT_EQ(m_dlg->IsMapReady(), 1);

    // The texts, the same under a comma-decimal locale.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Two spellings are tried because systems name the German UTF-8 locale differently; setlocale
    // returns null when neither exists.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE.utf8");
    m_dlg->MoveTo(kLat, kLon);
    m_dlg->ShowNotice(0);
    m_dlg->ShowNotice(1);
    m_dlg->ShowNotice(2);
    EXPECT_EQ(m_dlg->AddDrivePath(L"a\"b\\", L"</x>"), 1);
    // The locale is restored before any assertion, so a failure cannot leave the rest of the run
    // in comma-decimal mode.
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma)
        ADD_FAILURE() << "no comma-decimal locale (de_DE.UTF-8) to try";
    const auto& scripts = m_dlg->GetScripts();
    ASSERT_GE(scripts.size(), 5u);
    const std::vector<std::string> last(scripts.end() - 5, scripts.end());
    // The last five scripts show the formats: ShowNotice(0) gives true, 1 gives false and 2 gives
    // an empty script; decimals keep a point whatever the locale.
    EXPECT_EQ(last, (std::vector<std::string> { "javascript:MoveTo(37.500000, 127.250000);", "javascript:ShowNotice(true);",
                        "javascript:ShowNotice(false);", "", "javascript:AddDrivePath(\"a\\\"b\\\\\", \"</x>\");" }));
    EXPECT_TRUE(Page().HasMarker());

    // A reload (the map not set up) makes every call answer 1 until it completes.
    Page().setElementValue(L"InitVal", L"false");
    EXPECT_EQ(m_dlg->IsMapReady(), -1);
    EXPECT_EQ(m_dlg->IsPageReady(), 0);
    EXPECT_EQ(m_dlg->CallJScript(ShowNoticeScript(true)), 1);
    EXPECT_EQ(m_dlg->AddDrivePath(L"p", L"m"), 0);
    m_session.run_until_idle();
    EXPECT_EQ(m_dlg->IsMapReady(), 1);
    // After the pump, a script the page does not know returns 1 while a known ShowNotice returns
    // 0.
    EXPECT_EQ(m_dlg->CallJScript(L"javascript:alert(1);"), 1); // unknown script
    EXPECT_EQ(m_dlg->CallJScript(ShowNoticeScript(true)), 0);
    // A navigation inside the page to its own address reloads it too.
    m_dlg->GetPage().navigate(L"res://Rovana/322");
    EXPECT_EQ(m_dlg->IsPageReady(), 0);
    m_session.run_until_idle();
    EXPECT_EQ(m_dlg->IsPageReady(), 1);
}

TEST_F(MapDlgTest, MarkerGraticuleScaleBarAndNotice)
{
    Open();
    // 8 seconds north of 37°30' puts the nearest labelled parallel at 37°30'10", which the label
    // check below expects.
    const double lat = kLat + 8.0 / 3600; // 37°30'08"
    m_dlg->MoveTo(lat, kLon);
    Image shot = Shot();
    const int cx = W / 2, cy = H / 2;
    // The marker is drawn at the dialog's centre; one pixel inside its radius shows the ring
    // colour.
    EXPECT_EQ(shot.pixel(cx, cy), NativeMapPage::kMarker);
    EXPECT_EQ(shot.pixel(cx + NativeMapPage::kMarkerRadius - 1, cy), NativeMapPage::kMarkerRing);
    const auto& labels = Page().GetLabels();
    EXPECT_NE(std::find(labels.begin(), labels.end(), L"37\u00B030'10\""), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), L"127\u00B015'00\""), labels.end());

    // The parallels: rows of the graticule's colour at three columns right of the marker, clear of all text.
    const auto parallels = [&](const Image& image) {
        std::vector<int> rows;
        for (int y = 0; y < H; ++y)
            if (image.pixel(W / 2 + 20, y) == NativeMapPage::kGraticule && image.pixel(W / 2 + 21, y) == NativeMapPage::kGraticule
                && image.pixel(W / 2 + 40, y) == NativeMapPage::kGraticule)
                rows.push_back(y);
        return rows;
    };
    const std::vector<int> before = parallels(shot);
    ASSERT_GE(before.size(), 2u);

    // The scale bar at 37.5°: 200 m, its length from the ground resolution.
    const double metresPerPx = 2 * std::numbers::pi * 6378137 * std::cos(lat * std::numbers::pi / 180) / (65536 * 256);
    const int barEnd = 10 + static_cast<int>(std::lround(200 / metresPerPx));
    EXPECT_EQ(shot.pixel(10, H - 10), NativeMapPage::kScaleBar);
    EXPECT_EQ(shot.pixel(barEnd, H - 10), NativeMapPage::kScaleBar);
    // Two pixels past the computed end the bar colour must be gone, bounding the length from
    // above.
    EXPECT_NE(shot.pixel(barEnd + 2, H - 10), NativeMapPage::kScaleBar);

    // 10" north: the map moves down under the marker by ten seconds' worth of pixels.
    const int paints = Page().GetPaintCount();
    m_dlg->MoveTo(lat + 10.0 / 3600, kLon);
    shot = Shot();
    EXPECT_EQ(Page().GetPaintCount(), paints + 1);
    // Ten seconds at about 16.3 px per second shifts the map about 163 pixels down; each parallel
    // must reappear within one pixel of y + shift.
    const int shift = static_cast<int>(std::lround(10 * px_per_lat_second(lat)));
    const std::vector<int> after = parallels(shot);
    int matched = 0;
    for (int y : before)
        for (int x : after)
            matched += std::abs(x - (y + shift)) <= 1;
    // Only parallels whose shifted row is still inside the image are expected to be matched.
    EXPECT_EQ(matched, static_cast<int>(std::count_if(before.begin(), before.end(), [&](int y) { return y + shift + 1 < H; })))
        << "shift " << shift << " before " << testing::PrintToString(before) << " after " << testing::PrintToString(after);

    // Positions that are no place leave the marker, and no repaint is made.
    const POINT marker = Page().GetMarkerPixel();
    // These are the kinds of positions the geometry test refuses; each must leave the marker pixel
    // where it was.
    for (auto [la, lo] : { std::pair { 0.0, 0.0 }, { std::nan(""), kLon }, { kLat, HUGE_VAL }, { 1e300, kLon }, { 90.0, kLon } }) {
        m_dlg->MoveTo(la, lo);
        m_session.run_until_idle();
        EXPECT_EQ(Page().GetMarkerPixel().x, marker.x);
        EXPECT_EQ(Page().GetMarkerPixel().y, marker.y);
    }
    // Less than a pixel away: no repaint either.
    m_dlg->MoveTo(lat + 10.0 / 3600 + 1e-9, kLon);
    m_session.run_until_idle();
    EXPECT_EQ(Page().GetPaintCount(), paints + 1);

    // The notice dims the map and leaves the marker hollow.
    const POINT plain { W - 30, H / 2 + 37 };
    const std::uint32_t background = shot.pixel(plain.x, plain.y);
    ASSERT_EQ(background, NativeMapPage::kBackground);
    m_dlg->ShowNotice(0);
    shot = Shot();
    // Dimming halves each channel: the shift moves each byte's low bit into the byte below and the
    // mask clears it, so 0xF0E0D0 becomes 0x787068.
    EXPECT_EQ(shot.pixel(plain.x, plain.y), (background >> 1) & 0x7F7F7F);
    // With the notice shown the marker's centre is no longer the marker colour, while its outer
    // ring takes the marker colour.
    EXPECT_NE(shot.pixel(cx, cy), NativeMapPage::kMarker);
    EXPECT_EQ(shot.pixel(cx + NativeMapPage::kMarkerRadius - 1, cy), NativeMapPage::kMarker);
    m_dlg->ShowNotice(1);
    EXPECT_EQ(Shot().pixel(plain.x, plain.y), background);
}

TEST_F(MapDlgTest, ATrackAcrossTheAntimeridian)
{
    Open();
    // 16.5° south keeps the position placeable so only longitude wrapping is tested.
    const double lat = -16.5; // the Fiji Sea
    m_dlg->MoveTo(lat, 179.9999);
    Shot();
    const long long east = Page().GetMarkerPixel().x;
    // (179.9999 + 180) / 360 × 2^24 is 2^24 minus 4.66, which floors to 2^24 - 5.
    EXPECT_EQ(east, 65536LL * 256 - 5); // 0.0001 degrees is 4.66 pixels at zoom 16
    const auto& labels = Page().GetLabels();
    // Labels on both sides of the antimeridian must appear, so the graticule wraps from 179°59'55"
    // through -180°00'00".
    for (const wchar_t* label : { L"179\u00B059'55\"", L"-180\u00B000'00\"", L"-179\u00B059'55\"" })
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << platform::to_utf8(label);
    m_dlg->MoveTo(lat, -179.9999);
    const Image shot = Shot();
    // After crossing, -179.9999 is 4.66 pixels past the world's left edge, so the marker pixel is
    // 4 and still drawn at the centre.
    EXPECT_EQ(Page().GetMarkerPixel().x, 4);
    EXPECT_EQ(shot.pixel(W / 2, H / 2), NativeMapPage::kMarker);
}

TEST_F(MapDlgTest, TilesFromTheFolderSitAtTheirPixels)
{
    const TileKey centre = tile_of(kLat, kLon);
    // Each of the nine tiles around the centre gets its own colour, the first 0x2F2B37, so a tile
    // drawn at the wrong place fails its colour check.
    struct Placed {
        TileKey key;
        std::uint32_t colour;
    };
    std::vector<Placed> tiles;
    std::uint32_t colour = 0x102030;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            colour += 0x1F0B07;
            tiles.push_back({ { 16, centre.x + dx, centre.y + dy }, colour });
        }
    for (const Placed& tile : tiles)
        WriteTile(tile.key, png(256, 256, tile.colour));
    // One damaged: its place keeps the background and grid.
    const Placed& damaged = tiles[5];
    WriteTile(damaged.key, png(256, 256, 0).substr(0, 60));
    // A folder and a loop under other tiles' names are skipped.
    std::filesystem::create_directories(m_tiles.path() / "16" / std::to_string(centre.x) / (std::to_string(centre.y + 5) + ".png"));
    std::filesystem::create_symlink("loop.png", m_tiles.path() / "16" / std::to_string(centre.x) / "loop.png");

    Open();
    m_dlg->MoveTo(kLat, kLon);
    Image shot;
    // Each round captures the window and requires every visible, undamaged tile to cover at least
    // 80% of its rectangle with its own colour.
    ASSERT_TRUE(PumpUntil([&] {
        shot = platform::headless::capture_window(m_dlg->m_hWnd);
        for (const Placed& tile : tiles)
            if (&tile != &damaged && !TileRect(tile.key, kLat, kLon).IsRectEmpty()
                && Share(shot, TileRect(tile.key, kLat, kLon), tile.colour) < 0.8)
                return false;
        return true;
    }));
    const CRect hole = TileRect(damaged.key, kLat, kLon);
    if (!hole.IsRectEmpty()) {
        EXPECT_GT(Share(shot, hole, NativeMapPage::kBackground), 0.8);
    }
    // With no tile address set, no fetch is ever started.
    EXPECT_EQ(Page().GetTileLoader()->GetCounts().fetches, 0);
}

// ---- A tile server of the test's own, on 127.0.0.1 --------------------------------

class TileServer {
public:
    // `hang`: accepts and never answers.
    TileServer(std::map<std::string, std::string> files, bool hang = false)
        : m_files(std::move(files))
        , m_hang(hang)
    {
        // Binding to port 0 on loopback lets the system pick a free port, which getsockname then
        // reports.
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 16) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    // Stopping needs the Run loop's 20 ms poll to see m_stop; held connections are closed only
    // after the thread has joined.
    ~TileServer()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_held)
            ::close(fd);
        ::close(m_listen);
    }
    // A URL template with the server's port, in the form TileUrl fills.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/{z}/{x}/{y}.png"; }
    int Connections() const { return m_connections; }
    // operator[] makes a path never asked for count as 0.
    int Requests(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        return m_requests[path];
    }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p { m_listen, POLLIN, 0 };
            // The 20 ms timeout is what lets the loop notice m_stop without a connection arriving.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_connections;
            if (m_hang) {
                m_held.push_back(fd);
                continue;
            }
            std::string request;
            char buffer[2048];
            // Reads until the blank line ending the headers, two seconds of silence, end of stream
            // or an error; a request cut short is still answered.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd r { fd, POLLIN, 0 };
                if (::poll(&r, 1, 2000) <= 0)
                    break;
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // If the request has no space, find returns npos and npos + 1 wraps to 0, so start > 0
            // fails and the path is empty.
            const std::size_t start = request.find(' ') + 1, end = request.find(' ', start);
            const std::string path = start > 0 && end != std::string::npos ? request.substr(start, end - start) : "";
            {
                std::lock_guard lock(m_mutex);
                ++m_requests[path];
            }
            const auto found = m_files.find(path);
            const std::string body = found != m_files.end() ? found->second : "not here";
            // Any path not in m_files gets a 404 with a short body; the connection is closed after
            // each reply.
            const std::string reply = std::string(found != m_files.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found")
                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    std::map<std::string, std::string> m_files;
    bool m_hang;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    std::vector<int> m_held;
    std::thread m_thread;
};

// The server's path for a tile at zoom 16, matching the /{z}/{x}/{y}.png template in Url().
std::string tile_path(TileKey key) { return "/16/" + std::to_string(key.x) + "/" + std::to_string(key.y) + ".png"; }

TEST_F(MapDlgTest, OnlineTilesAreFetchedOnceStoredAndDrawn)
{
    // The server has the centre and east tiles as PNGs, the north one as HTML, the west one as a
    // PNG with 10 MiB of zeros appended; other tiles get 404.
    const TileKey centre = tile_of(kLat, kLon), east { 16, centre.x + 1, centre.y };
    const TileKey html { 16, centre.x, centre.y - 1 }, huge { 16, centre.x - 1, centre.y };
    TileServer server({ { tile_path(centre), png(256, 256, 0x11AA55) }, { tile_path(east), png(256, 256, 0x5511AA) },
        { tile_path(html), "<html><body>rate limited</body></html>" },
        { tile_path(huge), png(256, 256, 0x123456) + std::string(10 << 20, '\0') } });
    platform::write_registry_text(kConf, L"MapTileUrl", platform::from_utf8(server.Url()));
    Open();
    m_dlg->MoveTo(kLat, kLon);
    ASSERT_TRUE(PumpUntil([&] {
        const Image shot = platform::headless::capture_window(m_dlg->m_hWnd);
        return Share(shot, TileRect(centre, kLat, kLon), 0x11AA55) > 0.8;
    })) << "fetches " << Page().GetTileLoader()->GetCounts().fetches << ", failed "
        << Page().GetTileLoader()->GetCounts().failedFetches << ", stored " << Page().GetTileLoader()->GetCounts().stored
        << ", connections " << server.Connections() << ", centre asked " << server.Requests(tile_path(centre));
    // The rest of the view answered 404: all asked for once, nothing more while they wait.
    ASSERT_TRUE(PumpUntil([&] { return Page().GetTileLoader()->GetCounts().failedFetches > 0; }));
    // 0.00002 degrees is roughly a pixel north; the view is asked for again, and the counts after
    // 300 ms show whether any tile was fetched twice.
    m_dlg->MoveTo(kLat + 0.00002, kLon); // a repaint asks for the view again
    m_session.run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_session.run_until_idle();
    EXPECT_EQ(server.Requests(tile_path(centre)), 1);
    EXPECT_LE(server.Requests(tile_path({ 16, centre.x, centre.y + 1 })), 1);
    // The fetched centre tile is written under the tile folder at its z/x/y path, the leading
    // slash dropped.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_tiles.path() / tile_path(centre).substr(1)));
    EXPECT_LE(server.Requests(tile_path(east)), 1);
    // A 404, a page of HTML and 10 MB: nothing written, the grid in their place.
    ASSERT_TRUE(PumpUntil([&] { return server.Requests(tile_path(html)) + server.Requests(tile_path(huge)) == 2; }));
    // The 404 south tile, the HTML and the oversized answer are all refused, and none of them
    // leaves a file behind.
    ASSERT_TRUE(PumpUntil([&] { return Page().GetTileLoader()->GetCounts().failedFetches >= 3; }));
    for (TileKey refused : { TileKey { 16, centre.x, centre.y + 1 }, html, huge })
        EXPECT_FALSE(std::filesystem::exists(m_tiles.path() / tile_path(refused).substr(1))) << tile_path(refused);
    const Image shot = Shot();
    // The HTML tile's place keeps the background, so its rectangle is mostly kBackground.
    EXPECT_GT(Share(shot, TileRect(html, kLat, kLon), NativeMapPage::kBackground), 0.8);
}

// A fetched tile's folders, and their missing parents up to the data
// folder, are the user's alone even under a umask of 000.
TEST(MapTilesTest, FetchedTilesGoIntoPrivateFoldersWhateverTheUmask)
{
    // Only home exists beforehand; data, Rovana, tiles, 16 and 5 are all created by the loader
    // when it stores the fetched tile.
    TempDir home;
    const TileKey key { 16, 5, 7 };
    TileServer server(std::map<std::string, std::string> { { tile_path(key), png(256, 256, 0x11AA55) } });
    MapTileSettings settings;
    settings.folder = platform::from_native(home / "data" / "Rovana" / "tiles");
    settings.url = server.Url();
    // Umask 0 would leave newly created folders open to everyone unless the loader sets their
    // modes itself.
    const mode_t saved = ::umask(0);
    {
        // The loader is destroyed inside this block, so its threads have ended before the umask is
        // restored.
        MapTileLoader loader(settings, {});
        loader.Want({ key });
        EXPECT_TRUE(WaitForLoader([&] { return loader.GetCounts().stored + loader.GetCounts().failedFetches > 0; }));
        EXPECT_EQ(loader.GetCounts().stored, 1);
    }
    ::umask(saved);
    // Every folder from data down to the tile's x folder must have permission bits exactly 0700.
    for (const std::filesystem::path& made : { home / "data", home / "data" / "Rovana", home / "data" / "Rovana" / "tiles",
             home / "data" / "Rovana" / "tiles" / "16", home / "data" / "Rovana" / "tiles" / "16" / "5" }) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

TEST_F(MapDlgTest, AServerThatNeverAnswersStallsNothing)
{
    // With hang the server accepts every connection and never replies.
    TileServer server({}, true);
    platform::write_registry_text(kConf, L"MapTileUrl", platform::from_utf8(server.Url()));
    Open();
    // Ticks of a moving car for a second: no move or repaint waits for the
    // server (that would last the fetch's 5 s time-out), and the grid stays.
    // A tick takes a millisecond or so; the bound leaves a busy machine room.
    double longest = 0;
    for (int tick = 0; tick < 40; ++tick) {
        const auto start = std::chrono::steady_clock::now();
        // 0.00005 degrees is about 3 pixels at this latitude, a move per tick every 25 ms.
        m_dlg->MoveTo(kLat + tick * 0.00005, kLon);
        m_session.run_until_idle();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_LT(longest, 1000);
    EXPECT_GT(server.Connections(), 0);
    // Hanging connections are never released, so the connection count is the number of fetches
    // ever started; it must not exceed kMaxFetches.
    EXPECT_LE(server.Connections(), static_cast<int>(MapTileLoader::kMaxFetches));
    // More than half the dialog is still background, as no tile arrives.
    EXPECT_GT(Share(Shot(), CRect(0, 0, W, H), NativeMapPage::kBackground), 0.5);
    const auto start = std::chrono::steady_clock::now();
    // Destroying the dialog must take under two seconds although every fetch is still waiting.
    m_dlg.reset(); // the hanging fetches are dropped, not waited for
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

TEST_F(MapDlgTest, WithoutATileAddressNothingConnects)
{
    // A live server that nothing is told about: with the address empty, ten moves of 0.001 degrees
    // and 300 ms later it has had no connection.
    TileServer server({});
    Open();
    for (int tick = 0; tick < 10; ++tick) {
        m_dlg->MoveTo(kLat + tick * 0.001, kLon);
        m_session.run_until_idle();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.Connections(), 0);
}

} // namespace

// ---- The panel in the running program ------------------------------------------

namespace {

constexpr UINT kMapButton = 20015;
// The skinned panel's size; the map dialog sits inside it inset 6 pixels on three sides and 28 on
// top.
constexpr SIZE kPanelSkin { 400, 320 };
// Longer than the double-click time.
constexpr std::uint64_t kDoubleClickGapMs = 1000;

CRect window_rect(HWND hwnd)
{
    CRect r;
    ::GetWindowRect(hwnd, &r);
    return r;
}

class MapPanelTest : public AppTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    // dynamic_cast throws if the panel registered as MapBGDlg is of another type, failing the test
    // instead of reading a wrong object.
    MapBGDlg& Panel() { return dynamic_cast<MapBGDlg&>(View().GetPanel("MapBGDlg")); }
    // A press at `at` (screen), a move to `to`, the release.
    void Drag(POINT at, POINT to)
    {
        // The cursor is moved to the press point first, then each step is pumped so the panel
        // handles press, move and release as separate messages.
        m_session.advance(kDoubleClickGapMs);
        platform::headless::mouse_move(at);
        platform::headless::mouse_down(platform::headless::Button::left, at);
        m_session.run_until_idle();
        platform::headless::mouse_move(to);
        m_session.run_until_idle();
        platform::headless::mouse_up(platform::headless::Button::left, to);
        m_session.run_until_idle();
    }
    // Each row starts from the same docked panel at r, laid out, so earlier drags do not carry
    // over.
    void Place(const CRect& r)
    {
        Panel().SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        Panel().LayoutControls();
        Panel().SetDocked(1);
        m_session.run_until_idle();
    }
    // A grip is a skin static, identified by the control ID passed in.
    CRect Grip(UINT id) { return window_rect(Panel().GetStatic(id).m_hWnd); }
};

TEST_F(MapPanelTest, TheMapIsBuiltInsideTheSkinnedFrame)
{
    ASSERT_TRUE(Panel().IsWindowVisible());
    const CRect panel = window_rect(Panel().m_hWnd);
    // The panel opens at exactly its skin's size.
    EXPECT_EQ(panel.Size(), CSize(kPanelSkin.cx, kPanelSkin.cy));
    // The map dialog in its skin rectangle, its page loaded.
    const CRect map = window_rect(Panel().GetMapDlg().m_hWnd);
    // The map is inset 6 pixels left, right and bottom and 28 on top, making it 388 x 286 like
    // MapDlgTest's host.
    EXPECT_EQ(map, CRect(panel.left + 6, panel.top + 28, panel.left + 394, panel.top + 314));
    EXPECT_EQ(Panel().GetMapDlg().IsPageReady(), 1);
    EXPECT_EQ(Panel().IsMapReady(), 1);
    EXPECT_TRUE(Panel().GetToolTip());
}

TEST_F(MapPanelTest, ResizingSnapsToTheSkinKeepingTheEdgeNotHeld)
{
    // A 600 x 450 panel, bigger than the skin in both directions, so drags can shrink it past the
    // skin's size.
    const CRect big { 300, 200, 900, 650 }; // 600 x 450
    const int W = kPanelSkin.cx, H = kPanelSkin.cy;
    const struct {
        const char* name;
        UINT grip;
        POINT press; // within the grip, from its top-left (negative: from its right or bottom)
        SIZE move;
        CRect expected;
    } rows[] = {
        { "right edge (11) far left", 23584, { -1, 150 }, { -300, 0 }, { big.left, big.top, big.left + W, big.bottom } },
        { "left edge (10) far right", 23583, { 0, 150 }, { 300, 0 }, { big.right - W, big.top, big.right, big.bottom } },
        { "top (12) far down", 23582, { 300, 0 }, { 0, 200 }, { big.left, big.bottom - H, big.right, big.bottom } },
        { "top right (14) in", 23582, { -1, 0 }, { -300, 200 }, { big.left, big.bottom - H, big.left + W, big.bottom } },
        { "bottom (15) far up", 23585, { 300, -1 }, { 0, -200 }, { big.left, big.top, big.right, big.top + H } },
        { "bottom left (16) in", 23585, { 0, -1 }, { 300, -200 }, { big.right - W, big.top, big.right, big.top + H } },
        { "bottom right (17) in", 23585, { -1, -1 }, { -300, -200 }, { big.left, big.top, big.left + W, big.top + H } },
        // No snap: the held edge goes to the cursor, pressed on the panel's last column.
        { "right edge out", 23584, { -1, 150 }, { 100, 0 }, { big.left, big.top, big.right - 1 + 100, big.bottom } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Place(big);
        const CRect grip = Grip(row.grip);
        // A negative offset counts from the grip's right or bottom; -1 is its last column or row,
        // because CRect's right and bottom are exclusive.
        const POINT at { row.press.x < 0 ? grip.right + row.press.x : grip.left + row.press.x,
            row.press.y < 0 ? grip.bottom + row.press.y : grip.top + row.press.y };
        Drag(at, { at.x + row.move.cx, at.y + row.move.cy });
        const CRect panel = window_rect(Panel().m_hWnd);
        EXPECT_EQ(panel, row.expected);
        // Any drag of a grip leaves the panel undocked.
        EXPECT_EQ(Panel().IsDocked(), 0);
        // Close keeps its distance from the right edge; the map fills the frame.
        const CRect close = window_rect(Panel().GetCloseButton().m_hWnd);
        // After each resize the close button is 6 pixels from the right edge, and the map again
        // fills the frame inside the 6 and 28 pixel insets.
        EXPECT_EQ(panel.right - close.right, 6);
        EXPECT_EQ(window_rect(Panel().GetMapDlg().m_hWnd), CRect(panel.left + 6, panel.top + 28, panel.right - 6, panel.bottom - 6));
    }
}

TEST_F(MapPanelTest, DraggingTheTitleUndocksAndMaximisedFramesFixThePanel)
{
    const CRect start = window_rect(Panel().m_hWnd);
    ASSERT_EQ(Panel().IsDocked(), 1);
    const CRect title = Grip(23582);
    // A point 150 pixels in and 14 down the title grip, away from its ends.
    const POINT middle { title.left + 150, title.top + 14 };
    Drag(middle, { middle.x - 50, middle.y - 30 });
    // Dragging the title moves the whole panel by the drag, (-50, -30), keeping its size.
    EXPECT_EQ(window_rect(Panel().m_hWnd), CRect(start.left - 50, start.top - 30, start.right - 50, start.bottom - 30));
    EXPECT_EQ(Panel().IsDocked(), 0);

    // While the frame is maximised the title and the bottom edge neither move
    // nor resize the panel (an undocked one: a maximised frame's docked
    // panels are put away).
    for (bool maximised : { true, false }) {
        SCOPED_TRACE(maximised ? "maximised" : "restored");
        m_app->GetMainFrame()->ShowWindow(maximised ? SW_MAXIMIZE : SW_RESTORE);
        m_session.run_until_idle();
        ASSERT_TRUE(Panel().IsWindowVisible());
        // Laid out: resized by its left edge, which stays a grip.
        const CRect left = Grip(23583);
        const POINT edge { left.left, left.top + left.Height() / 2 };
        // Dragging the left edge ±10 lays the panel out under the current frame state before its
        // grips' flags are checked.
        Drag(edge, { edge.x + (maximised ? -10 : 10), edge.y });
        for (UINT id : { 23582u, 23585u })
            EXPECT_EQ((Panel().GetStatic(id).GetFlags() & SXF_RESIZER) != 0, !maximised) << id;
        EXPECT_NE(Panel().GetStatic(23583).GetFlags() & SXF_RESIZER, 0u);
        const CRect before = window_rect(Panel().m_hWnd);
        const CRect bottom = Grip(23585);
        Drag({ bottom.left + 150, bottom.bottom - 1 }, { bottom.left + 150, bottom.bottom + 60 });
        // The bottom edge dragged 60 pixels down grows the panel by 60 only when restored; while
        // maximised the height stays.
        EXPECT_EQ(window_rect(Panel().m_hWnd).Height(), before.Height() + (maximised ? 0 : 60));
    }
}

TEST_F(MapPanelTest, CloseHidesThePanelAndTheViewsTicksReachThePage)
{
    const CRect close = window_rect(Panel().GetCloseButton().m_hWnd);
    // A click at the close button's centre hides the panel.
    platform::headless::click({ close.left + close.Width() / 2, close.top + close.Height() / 2 });
    m_session.run_until_idle();
    EXPECT_FALSE(Panel().IsWindowVisible());
    // The forwarders reach the native page.
    Panel().MoveTo(kLat, kLon);
    Panel().ShowNotice(0);
    auto& page = static_cast<NativeMapPage&>(Panel().GetMapDlg().GetPage());
    EXPECT_TRUE(page.HasMarker());
    EXPECT_TRUE(page.IsNoticeShown());
    // The panel's last script is the one ShowNotice(0) produced, the same text MapDlg writes for
    // 0.
    EXPECT_EQ(Panel().GetScripts().back(), "javascript:ShowNotice(true);");
}

} // namespace
