/*
 * Loads map tiles on one worker thread. Want, called by the UI, hands over the wanted keys. The
 * worker first reads each key from the tile folder. When a URL is set, it then fetches up to
 * kMaxFetches of the tiles still missing at once through a curl multi handle and writes good
 * downloads back to the folder. Decoded tiles go into an LRU cache, a list plus an index map both
 * guarded by m_mutex, which Find reads from any thread, and every insertion calls the ready
 * callback. m_stop, m_changed and m_wanted are shared with the UI under the mutex, while
 * m_notInFolder and m_failedAt are touched only by the worker.
 */
#include "app/MapTiles.h"

#include "app/MapProjection.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/image/bounded_decoder.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"

#include <curl/curl.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>

namespace {

// A tile bigger than this is no tile of this map (high-resolution tiles are 512).
constexpr int kMaxTileSide = 512;
// A progressive JPEG tile has about ten scans; each further one walks the
// whole picture again, so one of thousands costs seconds of work.
constexpr int kMaxTileScans = 100;
// How long the worker waits on the network before it looks at the view again.
constexpr int kPollMs = 100;
constexpr const char* kUserAgent = "Rovana/1.0.1.06";
constexpr long kNetworkTimeoutMs = 5000;
constexpr long kMaxRedirects = 3;
// Tiles not found in the folder are remembered up to this many, then forgotten at once.
constexpr std::size_t kMaxRemembered = 4096;

constexpr std::string_view kPngSignature { "\x89PNG\r\n\x1a\n", 8 };

// The default clock is monotonic milliseconds, so the retry times kept in m_failedAt are not upset
// when the wall clock is set.
std::uint64_t steady_ms()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

bool MapTileSettings::IsTileAddress(std::string_view url)
{
    auto starts = [&](std::string_view scheme) {
        return url.size() > scheme.size() && platform::iequals(url.substr(0, scheme.size()), scheme);
    };
    // Without all three every tile would be the same address.
    const bool names_a_tile = url.find("{z}") != url.npos && url.find("{x}") != url.npos && url.find("{y}") != url.npos;
    return (starts("http://") || starts("https://")) && names_a_tile;
}

MapTileSettings MapTileSettings::FromSettings()
{
    MapTileSettings settings;
    const wchar_t* key = L"SOFTWARE\\Rovana\\conf";
    // An absent or empty folder value falls back to the data folder's "tiles"; an absent or empty
    // URL leaves url empty, which keeps the loader offline.
    if (auto folder = platform::read_registry_text(key, L"MapTileFolder"); folder && !folder->empty())
        settings.folder = *folder;
    else
        settings.folder = platform::data_folder() + L"/tiles";
    if (auto url = platform::read_registry_text(key, L"MapTileUrl"); url && !url->empty()) {
        settings.url = platform::to_utf8(*url);
        // A rejected URL is cleared rather than kept, so the loader's constructor creates no multi
        // handle and the worker only reads the folder.
        if (!IsTileAddress(settings.url)) {
            platform::trace("MapTileUrl is not an http:// or https:// address with {z}, {x} and {y}; tiles are not fetched\n");
            settings.url.clear();
        }
    }
    return settings;
}

// Only the leading bytes are examined; FinishFetch uses the result to name the file it stores a
// download under.
const char* TileExtension(std::string_view bytes)
{
    if (bytes.substr(0, 8) == kPngSignature)
        return ".png";
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8)
        return ".jpg";
    return "";
}

std::shared_ptr<const TileImage> DecodeTile(std::string_view bytes, platform::DecodeOutcome* outcome,
    const std::atomic<bool>* stop)
{
    platform::DecodeLimits limits;
    limits.max_side = kMaxTileSide;
    limits.max_jpeg_scans = kMaxTileScans;
    limits.stop = stop;
    platform::DecodedPicture decoded;
    const platform::DecodeOutcome result = platform::decode_bounded_picture(bytes, limits, decoded);
    if (outcome)
        *outcome = result;
    if (result != platform::DecodeOutcome::decoded)
        return nullptr;
    // The Mat wraps decoded.bgr without copying, so decoded must stay alive until the pixel loop
    // below has run; resizing into itself gives picture a new buffer, leaving decoded untouched.
    cv::Mat picture(decoded.height, decoded.width, CV_8UC3, decoded.bgr.data());
    try {
        if (picture.cols != kTileSize || picture.rows != kTileSize)
            cv::resize(picture, picture, cv::Size(kTileSize, kTileSize), 0, 0, cv::INTER_AREA);
    } catch (const cv::Exception&) {
        if (outcome)
            *outcome = platform::DecodeOutcome::unreadable;
        return nullptr;
    }
    auto tile = std::make_shared<TileImage>();
    tile->width = tile->height = kTileSize;
    tile->pixels.resize(static_cast<std::size_t>(kTileSize) * kTileSize);
    // OpenCV stores B, G, R: channel 2 goes to bits 16 to 23, channel 1 to bits 8 to 15 and
    // channel 0 to bits 0 to 7, giving 0x00RRGGBB.
    for (int y = 0; y < kTileSize; ++y) {
        const auto* row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < kTileSize; ++x)
            tile->pixels[static_cast<std::size_t>(y) * kTileSize + x]
                = static_cast<std::uint32_t>(row[x][2]) << 16 | static_cast<std::uint32_t>(row[x][1]) << 8 | row[x][0];
    }
    return tile;
}

std::string TileUrl(std::string_view urlTemplate, TileKey key)
{
    std::string url;
    for (std::size_t i = 0; i < urlTemplate.size(); ++i) {
        const std::string_view rest = urlTemplate.substr(i, 3);
        if (rest == "{z}" || rest == "{x}" || rest == "{y}") {
            url += std::to_string(rest[1] == 'z' ? key.z : rest[1] == 'x' ? key.x : key.y);
            i += 2;
        } else {
            url.push_back(urlTemplate[i]);
        }
    }
    return url;
}

// One request in flight; the worker's own.
struct MapTileLoader::Transfer {
    TileKey key;
    CURL* easy = nullptr;
    std::string body;
    bool tooBig = false;
};

namespace {

// This is the curl write callback; it checks the running total, so a body arriving in many chunks
// is cut off as soon as the sum would pass kMaxResponseBytes.
size_t keep_body(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > MapTileLoader::kMaxResponseBytes)
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    body->append(data, bytes);
    return bytes;
}

} // namespace

// Without a clock the loader uses steady_ms. Curl's global init runs once per process and only
// when there is a URL to fetch from.
MapTileLoader::MapTileLoader(MapTileSettings settings, std::function<void()> ready, Clock now)
    : m_settings(std::move(settings))
    , m_ready(std::move(ready))
    , m_now(now ? std::move(now) : Clock(&steady_ms))
{
    if (!m_settings.url.empty()) {
        static std::once_flag curl_ready;
        std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_multi = curl_multi_init();
    }
}

MapTileLoader::~MapTileLoader()
{
    {
        // m_stop is set under the lock so the worker's wait predicate cannot miss it between its
        // check and its wait.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // A decode under way ends at its next row: the join below waits for no picture.
    m_stopping = true;
    m_wake.notify_all();
    // The wakeup ends a curl_multi_poll at once instead of after up to kPollMs; the multi handle
    // is cleaned up only after the join, because the worker uses it until it exits.
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    if (m_worker.joinable())
        m_worker.join();
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

void MapTileLoader::Want(std::vector<TileKey> keys)
{
    {
        std::lock_guard lock(m_mutex);
        // An unchanged list returns without waking anyone, so repaints that do not move the view
        // cost the worker nothing.
        if (keys == m_wanted)
            return;
        m_wanted = std::move(keys);
        m_changed = true;
        // The thread starts on the first real change, under the lock, so two calls cannot both
        // start it.
        if (!m_worker.joinable())
            m_worker = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
    // This breaks the worker out of curl_multi_poll so the new list is taken up now, not at the
    // next poll timeout.
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

std::shared_ptr<const TileImage> MapTileLoader::Find(TileKey key)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    // A hit moves the entry to the front; splice keeps the iterator that m_index holds valid, and
    // tiles still being drawn are the last to be evicted.
    m_lru.splice(m_lru.begin(), m_lru, found->second);
    return found->second->second;
}

MapTileLoader::Counts MapTileLoader::GetCounts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

bool MapTileLoader::IsCached(TileKey key) const
{
    std::lock_guard lock(m_mutex);
    return m_index.count(key) != 0;
}

// Replaces any older entry for the key, then evicts from the back: the 65th distinct tile drops
// the one least recently found or inserted. m_ready runs after the lock is released, so a callback
// that calls Find does not block on the non-recursive mutex.
void MapTileLoader::Insert(TileKey key, std::shared_ptr<const TileImage> tile)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_index.find(key); found != m_index.end()) {
            m_lru.erase(found->second);
            m_index.erase(found);
        }
        m_lru.emplace_front(key, std::move(tile));
        m_index[key] = m_lru.begin();
        while (m_lru.size() > kCachedTiles) {
            m_index.erase(m_lru.back().first);
            m_lru.pop_back();
        }
    }
    if (m_ready)
        m_ready();
}

std::wstring MapTileLoader::TilePath(TileKey key, const char* extension) const
{
    // For example, folder L"C:/t", key {15, 27940, 12700} and ".png" give
    // L"C:/t/15/27940/12700.png"; %hs takes the narrow extension.
    return m_settings.folder + platform::format(L"/%d/%d/%d%hs", key.z, key.x, key.y, extension);
}

void MapTileLoader::LoadFromFolder(const std::vector<TileKey>& wanted)
{
    // Keys are taken in the list's order, most wanted first, and each key needs its own IsCached
    // lock.
    for (const TileKey& key : wanted) {
        if (m_notInFolder.count(key) || IsCached(key))
            continue;
        {
            std::lock_guard lock(m_mutex);
            // Checking before each file means a new view or shutdown interrupts a long list after
            // at most one more tile.
            if (m_stop || m_changed)
                return; // the view moved on: start again from its list
        }
        std::shared_ptr<const TileImage> tile;
        bool refused = false;
        // The PNG name is tried first; if a file under it fails to decode, the JPEG name is still
        // tried, and refused counts only when neither name gives a tile.
        for (const char* extension : { ".png", ".jpg" }) {
            // A folder, loop, pipe or device under a tile's name reads as nothing.
            const std::wstring path = TilePath(key, extension);
            if (auto bytes = platform::read_small_file(path, kMaxResponseBytes)) {
                platform::DecodeOutcome outcome {};
                tile = DecodeTile(*bytes, &outcome, &m_stopping);
                // Stopped means shutdown: the key is neither counted nor remembered.
                if (outcome == platform::DecodeOutcome::stopped)
                    return;
                refused = refused || outcome == platform::DecodeOutcome::too_costly;
                if (tile)
                    break;
            }
        }
        if (refused && !tile) {
            std::lock_guard lock(m_mutex);
            ++m_counts.refused;
        }
        // Remembered: a tile that could not be used, above all one refused
        // for its cost, is not read and decoded again when it comes back into view.
        if (!tile) {
            // The set also serves as the list of tiles worth fetching, because StartFetches
            // fetches only keys in it; it is emptied whole when full, so keys dropped this way are
            // simply read again.
            if (m_notInFolder.size() >= kMaxRemembered)
                m_notInFolder.clear();
            m_notInFolder.insert(key);
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_counts.fileReads;
        }
        Insert(key, std::move(tile));
    }
}

void MapTileLoader::StartFetches(void* multi, const std::vector<TileKey>& wanted,
    std::vector<std::unique_ptr<Transfer>>& active)
{
    // Walks the list in order until kMaxFetches transfers are active. It skips keys not yet tried
    // in the folder, keys already cached or in flight, and keys that failed less than
    // kRetryAfterFailureMs ago. For example, a key that failed at 10 000 ms is skipped at 40 000
    // and fetched again at 70 000.
    for (const TileKey& key : wanted) {
        if (active.size() >= kMaxFetches)
            return;
        if (!m_notInFolder.count(key) || IsCached(key))
            continue;
        if (std::any_of(active.begin(), active.end(), [&](const auto& t) { return t->key == key; }))
            continue;
        if (auto failed = m_failedAt.find(key); failed != m_failedAt.end()) {
            if (m_now() - failed->second < kRetryAfterFailureMs)
                continue;
            m_failedAt.erase(failed);
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->key = key;
        transfer->easy = curl_easy_init();
        // When no easy handle can be made, nothing more is started this round.
        if (!transfer->easy)
            return;
        CURL* easy = transfer->easy;
        const std::string url = TileUrl(m_settings.url, key);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        // Only http and https are allowed, redirect targets included, with at most kMaxRedirects
        // hops. Connecting and the whole transfer are each capped at kNetworkTimeoutMs,
        // certificate and host name are verified, and NOSIGNAL keeps curl's timeouts from using
        // signals on this thread.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kNetworkTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kNetworkTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->body);
        // The Transfer's address is stored in the handle so Run can find it from a done message;
        // the unique_ptr moves into active but the object stays put.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        // A handle the multi refuses counts as a failure, so the key waits out the retry delay.
        if (curl_multi_add_handle(static_cast<CURLM*>(multi), easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            m_failedAt[key] = m_now();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_counts.fetches;
        }
        active.push_back(std::move(transfer));
    }
}

void MapTileLoader::FinishFetch(Transfer& transfer, bool transferred)
{
    // Only a completed transfer with status 200 is decoded; anything else leaves outcome
    // unreadable and counts as a failed fetch.
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    std::shared_ptr<const TileImage> tile;
    platform::DecodeOutcome outcome = platform::DecodeOutcome::unreadable;
    if (transferred && status == 200)
        tile = DecodeTile(transfer.body, &outcome, &m_stopping);
    // A decode stopped by shutdown is dropped without counting or timestamping.
    if (outcome == platform::DecodeOutcome::stopped)
        return;
    bool stored = false;
    if (tile) {
        // Naming the file by its signature lets LoadFromFolder find it later under .png or .jpg.
        const std::wstring path = TilePath(transfer.key, TileExtension(transfer.body));
        // Private like the program's other folders, the missing parents too
        // (the data folder among them), whatever the process's umask.
        const std::wstring folder = platform::from_native(platform::native_path(path).parent_path());
        stored = platform::ensure_folder(folder, 0700) && platform::write_file_atomically(path, transfer.body, 0644);
    }
    {
        std::lock_guard lock(m_mutex);
        if (outcome == platform::DecodeOutcome::too_costly)
            ++m_counts.refused;
        if (!tile)
            ++m_counts.failedFetches;
        else if (stored)
            ++m_counts.stored;
    }
    if (!tile) {
        m_failedAt[transfer.key] = m_now();
        return;
    }
    // Drawn even when the folder refused it: the fetch itself worked.
    m_notInFolder.erase(transfer.key);
    Insert(transfer.key, std::move(tile));
}

// The worker's loop. It blocks on m_wake only when no transfer is active and the last round
// started none; otherwise curl_multi_poll paces it at up to kPollMs. Each round copies the list,
// clears m_changed, reads the folder, starts fetches and drains finished transfers.
void MapTileLoader::Run()
{
    auto* multi = static_cast<CURLM*>(m_multi);
    std::vector<std::unique_ptr<Transfer>> active;
    // A round had fetches under way: when they end, their slots go to the
    // view's next missing tiles without waiting for the view to change.
    bool fetched = false;
    for (;;) {
        std::vector<TileKey> wanted;
        {
            std::unique_lock lock(m_mutex);
            if (active.empty() && !fetched)
                m_wake.wait(lock, [&] { return m_stop || m_changed; });
            if (m_stop)
                break;
            m_changed = false;
            wanted = m_wanted;
        }
        fetched = false;
        LoadFromFolder(wanted);
        if (!multi)
            continue;
        StartFetches(multi, wanted, active);
        if (active.empty())
            continue;
        fetched = true;
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const bool transferred = message->data.result == CURLE_OK;
            // The handle leaves the multi before cleanup, and the Transfer is erased only after
            // FinishFetch has used its body.
            curl_multi_remove_handle(multi, message->easy_handle);
            if (!transfer)
                continue;
            FinishFetch(*transfer, transferred);
            curl_easy_cleanup(transfer->easy);
            std::erase_if(active, [&](const auto& t) { return t.get() == transfer; });
        }
        if (!active.empty())
            curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    // On shutdown, unfinished transfers are detached and cleaned up; their Transfer objects are
    // freed with active.
    for (auto& transfer : active) {
        curl_multi_remove_handle(multi, transfer->easy);
        curl_easy_cleanup(transfer->easy);
    }
}
