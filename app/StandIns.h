// Stand-ins for the panels and dialogs the main view creates but that are
// built by later work: each makes the calls of the view's creation (create,
// setters, show, hide) and writes them to the view's call log, and owns a
// real (blank, hidden) window so that what is shown and hidden is real window
// state. One line each: when the real class lands, its line here gives way to
// the real header.
//
//   RepairStarter                 - repair (the worker an accepted offer starts)
//
// UI thread only.
#pragma once

#include "app/DockedPanel.h"
#include "app/RepairWaitDlg.h"
#include "platform/window/cdialog.h"
#include "skin/ResStorage.h"
#include "tools/RepairAviJob.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

class CChildView;
class DataDirStruct;

// What the view's creation did, one call a line ("SensorDlg.Create(161)").
using CallLog = std::vector<std::string>;

class StandInPanel : public CDialog {
public:
    StandInPanel(const char* name, CallLog& log);
    // A blank, hidden pop-up from template `id`, owned by `parent`'s top-level window.
    BOOL CreatePanel(UINT id, CWnd* parent);
    void Log(const std::string& call);
    void ShowPanel(int nCmdShow);

protected:
    const char* m_name;
    CallLog& m_log;
};

// Starts the repair worker of an accepted offer; FALSE when it cannot start.
// Until the worker lands it keeps the jobs it was given, oldest first.
class RepairStarter {
public:
    BOOL Start(RepairAviJob job)
    {
        m_jobs.push_back(std::move(job));
        return TRUE;
    }
    const std::vector<RepairAviJob>& GetJobs() const { return m_jobs; }

private:
    std::vector<RepairAviJob> m_jobs;
};
