// What the host program's --bench run saw, written as a text file for the
// playback benchmark to read: every present, audio callback and seek from the
// trace hooks, the seek requests, when each phase began, and the figures the
// program measures on itself. Times are seconds on the player's monotonic clock.
#pragma once

#include "playback/playback_trace.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct BenchLog {
    struct Phase {
        std::string name; // "1x", "4x", "seeks", "zoom", "reset", "close"
        double start = 0;
    };
    struct SeekRequest {
        double asked = 0; // when both channels were asked
        double fraction = 0;
    };
    struct Seek {
        SeekRecord record;
        double at = 0;    // when the decode thread reached the target
    };

    std::vector<Phase> phases;
    std::vector<PresentRecord> presents;
    std::vector<AudioCallbackRecord> audio;
    std::vector<SeekRequest> seek_requests;
    std::vector<Seek> seeks;
    double opened = 0;          // when the pair was asked to open
    double cpu_per_second = 0;  // CPU s per wall s over the steady part of the 1x phase
    double longest_stall_ms = 0; // longest stretch the message pump did not come back to wait
    std::string longest_stall_phase;
    double peak_rss_mb = 0;     // VmHWM of the whole process at the end
    double queue_peak_mb[2] = { 0, 0 }; // most packet bytes a channel held (audio + video)

    // Writes through a temp file renamed into place; false on any failure.
    bool write(const std::filesystem::path& file) const;
    // nullopt when the file cannot be read; unknown or damaged lines are skipped.
    static std::optional<BenchLog> read(const std::filesystem::path& file);
};
