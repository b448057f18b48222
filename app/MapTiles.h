// The map's tiles: pictures of 256 x 256 pixels named {z}/{x}/{y}.png (or
// .jpg) in a folder, and optionally fetched from a tile server into that
// folder. MapTileLoader owns the one worker thread that reads, fetches and
// decodes them into a small cache; the UI thread only says which tiles are
// in view and takes what is cached, so it never waits on a disk or a network.
#pragma once

#include "platform/image/bounded_decoder.h"

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    auto operator<=>(const TileKey&) const = default;
};

// A decoded tile, kTileSize square, pixels 0x00RRGGBB rows top-down.
struct TileImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

struct MapTileSettings {
    // Where tiles are read from, and stored to when fetched.
    std::wstring folder;
    // An http:// or https:// address with {z}, {x} and {y}; empty: never online.
    std::string url;
    // "MapTileFolder" (default: the data folder's "tiles") and "MapTileUrl"
    // of the program's settings; a URL the worker cannot fetch tiles from is
    // dropped (traced).
    static MapTileSettings FromSettings();
    // Whether `url` is of a scheme the worker fetches (http, https) and names
    // each tile by {z}, {x} and {y}.
    static bool IsTileAddress(std::string_view url);
};

// The picture in `bytes` when it is a PNG or JPEG of at most 512 x 512
// pixels that decodes, scaled to kTileSize square; null otherwise, with the
// reason in `outcome`. The work is bounded (platform::decode_bounded_picture):
// the size is read from the header first, a JPEG of more than 100 scans is
// refused, a PNG is inflated only as far as its rows; `stop` ends it early.
std::shared_ptr<const TileImage> DecodeTile(std::string_view bytes, platform::DecodeOutcome* outcome = nullptr,
    const std::atomic<bool>* stop = nullptr);
// ".png" or ".jpg" by the picture's signature; empty for anything else.
const char* TileExtension(std::string_view bytes);
// The template with {z}, {x} and {y} replaced by the key's numbers.
std::string TileUrl(std::string_view urlTemplate, TileKey key);

class MapTileLoader {
public:
    static constexpr std::size_t kCachedTiles = 64;
    // A tile server asks clients not to open more connections than this.
    static constexpr std::size_t kMaxFetches = 2;
    // No tile is near this big; anything larger is not a tile.
    static constexpr std::size_t kMaxResponseBytes = std::size_t { 1 } << 20;
    // After a failed fetch the tile is not asked for again for this long,
    // so an unreachable server is not hammered twice a second.
    static constexpr std::uint64_t kRetryAfterFailureMs = 60'000;
    // Milliseconds, monotonic; read on the worker.
    using Clock = std::function<std::uint64_t()>;

    // `ready` runs on the worker each time a tile enters the cache: post, do
    // not draw. The worker starts with the first Want.
    MapTileLoader(MapTileSettings settings, std::function<void()> ready, Clock now = {});
    // Stops the worker (an unfinished fetch is dropped) and joins it.
    ~MapTileLoader();
    MapTileLoader(const MapTileLoader&) = delete;
    MapTileLoader& operator=(const MapTileLoader&) = delete;

    // UI thread: the tiles in view, most wanted first. Fetches are made only
    // for tiles in the latest list.
    void Want(std::vector<TileKey> keys);
    // The cached tile, or null; any thread.
    std::shared_ptr<const TileImage> Find(TileKey key);

    struct Counts {
        int fileReads = 0;    // tiles read from the folder
        int fetches = 0;      // requests started
        int stored = 0;       // fetched tiles written to the folder
        int failedFetches = 0;
        int refused = 0;      // tiles refused for the work their decoding asks
    };
    Counts GetCounts() const;

private:
    struct Transfer;
    void Run();
    bool IsCached(TileKey key) const;
    void Insert(TileKey key, std::shared_ptr<const TileImage> tile);
    void LoadFromFolder(const std::vector<TileKey>& wanted);
    void StartFetches(void* multi, const std::vector<TileKey>& wanted, std::vector<std::unique_ptr<Transfer>>& active);
    void FinishFetch(Transfer& transfer, bool transferred);
    std::wstring TilePath(TileKey key, const char* extension) const;

    const MapTileSettings m_settings;
    const std::function<void()> m_ready;
    const Clock m_now;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // m_stop for the decoder, which looks at it on every row without the lock.
    std::atomic<bool> m_stopping { false };
    bool m_changed = false;
    std::vector<TileKey> m_wanted;
    void* m_multi = nullptr; // the worker's curl multi handle, for waking it
    std::list<std::pair<TileKey, std::shared_ptr<const TileImage>>> m_lru; // newest first
    std::map<TileKey, decltype(m_lru)::iterator> m_index;
    Counts m_counts;

    // The worker's own.
    std::set<TileKey> m_notInFolder;
    std::map<TileKey, std::uint64_t> m_failedAt;

    std::thread m_worker; // last: started after everything above exists
};
