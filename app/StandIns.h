// Stand-ins for the panels and dialogs the main view creates but that are
// built by later work: each makes the calls of the view's creation (create,
// setters, show, hide) and writes them to the view's call log, and owns a
// real (blank, hidden) window so that what is shown and hidden is real window
// state. One line each: when the real class lands, its line here gives way to
// the real header.
//
//   MapBGDlg                      - map panel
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

// The map panel, a real sliding panel still blank inside: it logs the calls
// of the view's creation and is sized from its skin component.
class SlidingPanelStandIn : public DockedPanel {
public:
    SlidingPanelStandIn(const char* name, CallLog& log, eComponentID component);
    // A blank, hidden pop-up from template `id`, docked to `parent`'s parent.
    BOOL CreatePanel(UINT id, CWnd* parent);
    void Log(const std::string& call);
    void ShowPanel(int nCmdShow);
    void SetResStorage(ResStorage* store);
    void SetLanguageId(LANGID id) { Log("SetLanguageId(" + std::to_string(id) + ")"); }
    void SetView(CChildView*) { Log("SetView"); }
    // Sizes the panel to its component.
    void CreateSkinControls();
    void SetStepDelay(int delay)
    {
        Log("SetStepDelay(" + std::to_string(delay) + ")");
        DockedPanel::SetStepDelay(delay);
    }
    void SetDirection(int direction, int alignment, int extra)
    {
        Log("SetDirection(" + std::to_string(direction) + ", " + std::to_string(alignment) + ", " + std::to_string(extra) + ")");
        DockedPanel::SetDirection(direction, alignment, extra);
    }
    void SetDocked(int docked)
    {
        Log("SetDocked(" + std::to_string(docked) + ")");
        DockedPanel::SetDocked(docked);
    }

private:
    const char* m_name;
    CallLog& m_log;
    eComponentID m_component;
    ResStorage* m_store = nullptr;
};

class MapBGDlg : public SlidingPanelStandIn {
public:
    explicit MapBGDlg(CallLog& log) : SlidingPanelStandIn("MapBGDlg", log, 0x10000027) { }
    // The map page's scripts, kept as text: "javascript:MoveTo(%f, %f);" (C
    // locale); 1 as an online map answers.
    int MoveTo(double latitude, double longitude);
    // 0 shows the page's no-position notice, 1 hides it.
    void ShowNotice(int n);
    // The scripts run, oldest first (the last 256).
    const std::deque<std::string>& GetScripts() const { return m_scripts; }

private:
    void RunScript(std::string script);
    std::deque<std::string> m_scripts;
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
