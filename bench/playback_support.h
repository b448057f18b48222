// Shared pieces of the playback benchmark: the fixture pair, clocks, CPU
// readings and percentiles, and the ffplay peer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// An environment value above zero, else `fallback`.
int env_int(const char* name, int fallback);
// CPU seconds (user + system) of RUSAGE_SELF or RUSAGE_CHILDREN.
double cpu_seconds(int who);
// Monotonic seconds.
double wall();
void sleep_s(double s);
// The p-quantile (0..1) of `v`; NaN when empty.
double percentile(std::vector<double> v, double p);
// The 1920x1080 30 fps H.264 High bench recording, `seconds` long, made with
// ffmpeg unless it exists: testsrc2 with temporal noise and a white flash at
// each whole second; the front (mirrored: the rear) carries AAC 48 kHz stereo
// with a 50 ms 1 kHz beep at each whole second.
bool make_fixture(const std::filesystem::path& path, bool front, int seconds);
// Polls `done` every millisecond; false after `timeout` seconds.
bool wait_for(const std::function<bool()>& done, double timeout);
// Two ffplay processes for `seconds`; their CPU seconds per wall second, NaN on failure.
double ffplay_cpu(const std::filesystem::path& front, const std::filesystem::path& rear, int seconds);

// The benchmark's one result table: figure, ours, peer, ratio, target. Rows
// are printed as they come (so a long run shows progress) and again together
// at the end.
class Table {
public:
    // `peer` NaN: no peer figure (ratio left empty). `target` is free text,
    // for example "ratio <= 1.0" or "<= 5 ms".
    void add(std::string figure, double ours, double peer, std::string target);
    void note(std::string text); // a line under the table
    void print() const;

private:
    struct Row {
        std::string figure;
        double ours, peer;
        std::string target;
    };
    static void print_row(const Row& row);
    std::vector<Row> m_rows;
    std::vector<std::string> m_notes;
};

} // namespace bench
