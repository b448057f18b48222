// The host program's --bench mode: with the trace hooks on, it plays the pair
// through a fixed sequence the way a user would (1x, 4x, seeks, a zoom, a
// forced renderer re-creation, close) while it watches its own message pump,
// memory and packet queues, and writes a BenchLog for the playback benchmark.
// User-interface thread.
#pragma once

#include "playback/demo/BenchLog.h"
#include "playback/playback_trace.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class DemoView;

struct BenchPlan {
    std::filesystem::path log;     // where the BenchLog goes
    double play_seconds = 56;      // the 1x phase, from the open
    double fast_seconds = 4;       // the 4x phase
    double seek_seconds = 1.5;     // play after each seek
    std::vector<double> seeks;     // fractions of the duration
};

class BenchRun : public PlaybackTrace {
public:
    BenchRun(DemoView& view, BenchPlan plan);
    ~BenchRun() override;
    // Installs the trace hooks; call before the pair is opened.
    void start();
    // Runs the sequence on the open pair and writes the log. false when the
    // pictures never came or the log cannot be written.
    bool run();

    void on_present(const PresentRecord& record) override;
    void on_seek(const SeekRecord& record) override;
    void on_audio_callback(const AudioCallbackRecord& record) override;

private:
    // Handles messages for `seconds`, timing each busy stretch of the pump.
    void pump(double seconds);
    // Does `action` as a message handler would and drains the queue after it;
    // the whole stretch counts as one stall of the pump.
    void act(const std::function<void()>& action);
    void note_stall(double seconds);
    void sample_queues();
    void begin_phase(const char* name);
    bool both_channels_presented();

    DemoView& m_view;
    BenchPlan m_plan;
    std::mutex m_mutex; // guards m_log's record lists: the event, decode and audio threads add to them
    BenchLog m_log;
    std::string m_phase = "open";
    bool m_installed = false;
};
