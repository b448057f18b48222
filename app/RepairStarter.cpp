/*
 * Runs each repair on its own thread and passes the flow's window work to the main view through a
 * ViewRepairUi that sends every step and waits for it. Start first joins workers that have ended,
 * then gives the job a cancel pointer to the starter's stop flag. Stop sets that flag and joins
 * all remaining workers. m_running counts each worker from just before its thread is created until
 * its body returns.
 */
#include "app/RepairStarter.h"

#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "tools/RepairFlow.h"

#include <exception>
#include <pthread.h>
#include <system_error>

namespace {

// The main view answers each step on the UI thread; a view that is gone answers 0.
class ViewRepairUi final : public RepairUi {
public:
    void ShowWait(const RECT& over) override
    {
        // The step lives on the worker's stack, which is enough because the send waits until the
        // view has handled it.
        RepairWaitStep step { RepairWaitStep::show, over, {} };
        SendToMainView(WM_REPAIR_STEP, 0, reinterpret_cast<LPARAM>(&step));
    }
    void HideWait() override
    {
        RepairWaitStep step { RepairWaitStep::hide, {}, {} };
        SendToMainView(WM_REPAIR_STEP, 0, reinterpret_cast<LPARAM>(&step));
    }
    void Message(const std::wstring& text) override
    {
        RepairWaitStep step { RepairWaitStep::message, {}, text };
        SendToMainView(WM_REPAIR_STEP, 0, reinterpret_cast<LPARAM>(&step));
    }
    int MoveRecord(const RepairMoveRequest& request) override
    {
        return static_cast<int>(SendToMainView(WM_REPAIR_MOVE_RECORD, 0, reinterpret_cast<LPARAM>(&request)));
    }
};

} // namespace

// Stopping and joining here means no worker outlives the starter that its lambda captures.
RepairStarter::~RepairStarter() { Stop(); }

BOOL RepairStarter::Start(RepairAviJob job)
{
    Reap();
    // Copied before the cancel pointer is set, so GetJobs keeps each job as it was offered.
    const RepairAviJob accepted = job;
    job.cancel = &m_stop;
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    // Counted before the thread exists, so Running is not 0 for a worker that has not yet begun;
    // if thread creation throws, the count is taken back.
    ++m_running;
    try {
        // raw stays valid because m_workers owns the Worker until Reap or Stop has joined its
        // thread.
        worker->thread = std::thread([this, raw, job = std::move(job)]() mutable {
            pthread_setname_np(pthread_self(), "repair");
            try {
                ViewRepairUi ui;
                RunRepair(std::move(job), ui);
            } catch (const std::exception& error) {
                platform::tracef("Repair: stopped: %s\n", error.what());
            }
            // Reap joins only threads marked done, so a join there waits at most for the decrement
            // that follows.
            raw->done = true;
            --m_running;
        });
    } catch (const std::system_error& error) {
        --m_running;
        platform::tracef("Repair: no thread: %s\n", error.what());
        return FALSE;
    }
    m_workers.push_back(std::move(worker));
    m_jobs.push_back(accepted);
    return TRUE;
}

void RepairStarter::Reap()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void RepairStarter::Stop()
{
    // Every started job's cancel points at this flag, so setting it asks every running flow to end
    // before the joins wait.
    m_stop = true;
    for (auto& worker : m_workers)
        worker->thread.join();
    m_workers.clear();
}
