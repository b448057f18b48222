// The map panel and the enlarged channel, on the headless display.
// EnlargeRows (map_fullscreen_enlarge.cpp): ToggleFullScreen to the enlarged
// picture presented, and back, against one BitBlt of that picture.
// MapRows: one progress tick's map update (MoveTo and the repaint of a
// 700x480 map with its tiles cached) against the floor of one BitBlt of the
// same area, and the longest UI-thread stall while the map's worker loads
// tiles from a folder and one tile server never answers.
#include "app/MapDlg.h"
#include "app/MapTiles.h"
#include "app/NativeMapPage.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/system/registry.h"
#include "platform/testing/headless.h"
#include "platform/window/window_dc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kMapWidth = 700, kMapHeight = 480;
constexpr double kLat = 37.5, kLon = 127.25;
const wchar_t* const kConf = L"SOFTWARE\\Rovana\\conf";

double elapsed_ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const wchar_t* host_class()
{
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.lpszClassName = L"MapBenchHost";
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"MapBenchHost";
}

TileKey tile_of(double lat, double lon)
{
    const double n = 65536, r = lat * M_PI / 180;
    return { 16, static_cast<int>(std::floor((lon + 180) / 360 * n)),
        static_cast<int>(std::floor((1 - std::asinh(std::tan(r)) / M_PI) / 2 * n)) };
}

void write_tile(const std::filesystem::path& folder, TileKey key, int shade)
{
    const cv::Mat picture(256, 256, CV_8UC3, cv::Scalar(shade % 256, (shade * 7) % 256, (shade * 13) % 256));
    std::vector<uchar> bytes;
    cv::imencode(".png", picture, bytes);
    const auto dir = folder / std::to_string(key.z) / std::to_string(key.x);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / (std::to_string(key.y) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A tile server on 127.0.0.1 that takes connections and never answers.
class SilentServer {
public:
    SilentServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 16);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p { m_listen, POLLIN, 0 };
                if (::poll(&p, 1, 20) > 0)
                    if (const int fd = ::accept(m_listen, nullptr, nullptr); fd >= 0)
                        m_held.push_back(fd);
            }
        });
    }
    ~SilentServer()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_held)
            ::close(fd);
        ::close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/{z}/{x}/{y}.png"; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::vector<int> m_held;
    std::thread m_thread;
};

// A host window and the map dialog filling it, its page loaded.
struct MapWindow {
    CWnd host;
    MapDlg dlg;
    MapWindow()
    {
        host.CreateEx(0, host_class(), L"", WS_POPUP | WS_VISIBLE, 0, 0, kMapWidth, kMapHeight, nullptr, nullptr);
        dlg.Create(MapDlg::IDD, &host);
        dlg.SetWindowPos(nullptr, 0, 0, kMapWidth, kMapHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        dlg.ShowWindow(SW_SHOW);
        platform::run_until_idle();
    }
    NativeMapPage& Page() { return static_cast<NativeMapPage&>(dlg.GetPage()); }
};

} // namespace

void MapRows(bench::Table& table)
{
    platform::headless::Session session;
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("rovana-bench-map-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const TileKey centre = tile_of(kLat, kLon);
    // The tiles around the point, and a strip eastwards for the loading run.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            write_tile(folder, { 16, centre.x + dx, centre.y + dy }, dx * 5 + dy);
    const int strip = bench::measured_or_smoke(40, 6);
    for (int dx = 4; dx < strip + 8; ++dx)
        for (int dy = -1; dy <= 0; ++dy) // the row below is left out: the server is asked for it
            write_tile(folder, { 16, centre.x + dx, centre.y + dy }, dx * 3 + dy);
    platform::write_registry_text(kConf, L"MapTileFolder", platform::from_utf8(folder.string()));
    platform::write_registry_text(kConf, L"MapTileUrl", L"");

    const int ticks = bench::measured_or_smoke(400, 10);
    {
        MapWindow map;
        map.dlg.MoveTo(kLat, kLon);
        // Until the tiles in view are cached.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (map.Page().GetTileLoader() && map.Page().GetTileLoader()->GetCounts().fileReads < 12
            && std::chrono::steady_clock::now() < give_up) {
            platform::run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One tick: a move of about 3 pixels north, then the repaint it asks for.
        std::vector<double> update;
        for (int i = 0; i < ticks; ++i) {
            const auto start = std::chrono::steady_clock::now();
            map.dlg.MoveTo(kLat + (i % 20) * 0.00003, kLon);
            platform::run_until_idle();
            update.push_back(elapsed_ms(start));
        }
        // The floor: one BitBlt of the same area into the same window.
        HDC window = ::GetDC(map.dlg.m_hWnd);
        HDC memory = ::CreateCompatibleDC(window);
        HBITMAP bitmap = ::CreateCompatibleBitmap(window, kMapWidth, kMapHeight);
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        std::vector<double> blit;
        for (int i = 0; i < ticks; ++i) {
            const auto start = std::chrono::steady_clock::now();
            ::BitBlt(window, 0, 0, kMapWidth, kMapHeight, memory, 0, 0, SRCCOPY);
            blit.push_back(elapsed_ms(start));
        }
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        ::ReleaseDC(map.dlg.m_hWnd, window);
        const double floor = bench::median(blit);
        table.add("map update 700x480 (MoveTo + repaint), median ms", bench::median(update), floor, "ratio <= 3, < 2 ms");
        table.add("map update, max ms", *std::max_element(update.begin(), update.end()),
            *std::max_element(blit.begin(), blit.end()), "");
    }

    {
        SilentServer server;
        platform::write_registry_text(kConf, L"MapTileUrl", platform::from_utf8(server.Url()));
        MapWindow map;
        // The map pans a tile east per tick, over fresh tiles, while the worker reads and every fetch hangs.
        double longest = 0;
        const double lonPerTile = 360.0 / 65536;
        for (int i = 0; i < strip; ++i) {
            const auto start = std::chrono::steady_clock::now();
            map.dlg.MoveTo(kLat, kLon + (4 + i) * lonPerTile);
            platform::run_until_idle();
            longest = std::max(longest, elapsed_ms(start));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        const auto counts = map.Page().GetTileLoader()->GetCounts();
        table.add("tile loading: longest UI stall, ms", longest, NAN, "<= 50 ms");
        table.note("tile loading: " + std::to_string(counts.fileReads) + " tiles read from the folder, "
            + std::to_string(counts.fetches) + " fetches left hanging by the server");
        platform::write_registry_text(kConf, L"MapTileUrl", L"");
    }
    platform::write_registry_text(kConf, L"MapTileFolder", L"");
    std::filesystem::remove_all(folder);
    table.note("map: floor is one BitBlt of 700x480 into the same window; " + std::to_string(ticks) + " ticks");
}

// The enlarged channel's rows (map_fullscreen_enlarge.cpp).
void EnlargeRows(bench::Table& table);

int main()
{
    bench::announce_smoke("bench_map_fullscreen");
    bench::Table table;
    MapRows(table);
    EnlargeRows(table);
    table.print();
    return 0;
}
