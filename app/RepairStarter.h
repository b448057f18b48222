// Starts and owns the repair workers: one thread per accepted repair, each
// running the flow of its camera family over its own job. Their window work
// reaches the main view as WM_REPAIR_STEP and WM_REPAIR_MOVE_RECORD, sent
// (SendToMainView waits, and gives 0 once the view's window is gone).
//
// UI thread. The owner destroys it after the view's window: the destructor
// stops a running converter and joins every worker.
#pragma once

#include "platform/base/types.h"
#include "tools/RepairAviJob.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// WM_REPAIR_STEP's lParam, valid during the send: what a worker asks of the wait window or the user.
struct RepairWaitStep {
    enum Kind { show, hide, message };
    Kind kind = hide;
    RECT over {};      // show: centred over this (screen pixels)
    std::wstring text; // message: shown in the plain OK box
};

class RepairStarter {
public:
    RepairStarter() = default;
    ~RepairStarter();
    RepairStarter(const RepairStarter&) = delete;
    RepairStarter& operator=(const RepairStarter&) = delete;

    // Starts a worker for the job; FALSE when no thread could be started.
    BOOL Start(RepairAviJob job);
    // Stops running converters and waits for every worker. The view's window
    // must be gone or its messages pumped meanwhile, as the workers send to it.
    void Stop();
    // Workers not yet ended. Any thread.
    int Running() const { return m_running.load(); }
    // The jobs started so far, oldest first (what the offer captured).
    const std::vector<RepairAviJob>& GetJobs() const { return m_jobs; }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done { false };
    };
    // Joins the workers that ended.
    void Reap();

    std::vector<RepairAviJob> m_jobs;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::atomic<int> m_running { 0 };
    // Set when the program closes: running converters are stopped.
    std::atomic<bool> m_stop { false };
};
