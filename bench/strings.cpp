// String look-up: LoadString over every id of the six tables, against a floor of
// a std::unordered_map look-up that copies the text out.
#include "bench/smoke.h"
#include "platform/system/resource_strings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

constexpr LANGID kLanguages[] = { 1042, 1033, 1028, 2052, 1049, 1034 };
const int kRounds = bench::measured_or_smoke(31, 1); // the median of this many rounds
// The ids run from 150 to 340, which is 191 per language, or 1146 look-ups per round over the six
// languages.
constexpr UINT kLastId = 340; // past the last table id, so misses are timed too

// Each round times every language and id once and divides by the number of look-ups, misses
// included. The result is the middle round after sorting; with 31 rounds that is the 16th, and in
// smoke mode the only one. `sink` adds up the text lengths and is printed as a checksum, so every
// result is used.
template <typename Lookup> double median_ns_per_lookup(Lookup lookup, std::size_t& sink)
{
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t count = 0;
        for (LANGID language : kLanguages)
            for (UINT id = 150; id <= kLastId; ++id, ++count)
                sink += lookup(id, language).size();
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        rounds.push_back(elapsed.count() / static_cast<double>(count));
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main()
{
    bench::announce_smoke("bench_strings");
    HMODULE module = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
    if (!module) {
        std::fprintf(stderr, "bench_strings: cannot load %s\n", ROVANA_STRING_LIBRARY);
        return 1;
    }
    std::unordered_map<std::uint32_t, std::wstring> floor_map;
    // The map holds only texts that LoadString found, keyed by language in the upper 16 bits and
    // id in the lower 16. For example, language 1033 and id 200 give (1033 << 16) | 200; ids up to
    // 340 fit in the lower half.
    for (LANGID language : kLanguages)
        for (UINT id = 150; id <= kLastId; ++id)
            if (auto text = LoadString(module, id, language); !text.empty())
                floor_map.emplace((std::uint32_t { language } << 16) | id, std::move(text));

    std::size_t sink = 0;
    const double ours = median_ns_per_lookup([&](UINT id, LANGID language) { return LoadString(module, id, language); }, sink);
    const double peer = median_ns_per_lookup(
        [&](UINT id, LANGID language) {
            const auto it = floor_map.find((std::uint32_t { language } << 16) | id);
            // A miss returns an empty string, matching LoadString's empty result, so both sides do
            // the same work per id.
            return it == floor_map.end() ? std::wstring() : it->second;
        },
        sink);
    std::printf("LoadString: %.1f ns per look-up (median of %d rounds)\n", ours, kRounds);
    std::printf("unordered_map look-up and copy: %.1f ns\n", peer);
    // The ratio is LoadString's time over the map's; the checksum covers both runs together.
    std::printf("ratio: %.2f (target <= 1.5, under 200 ns)   [checksum %zu]\n", ours / peer, sink);
    FreeLibrary(module);
    return 0;
}
