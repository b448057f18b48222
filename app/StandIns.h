// Stand-ins for the panels and dialogs the main view creates but that are
// built by later work: each makes the calls of the view's creation (create,
// setters, show, hide) and writes them to the view's call log, and owns a
// real (blank, hidden) window so that what is shown and hidden is real window
// state. One line each: when the real class lands, its line here gives way to
// the real header.
//
//   MapBGDlg, PlaybackControlDialog - full screen (map panel, control bar)
//   OptDlg, DefogDlg              - settings (editor with its display settings, defog viewer)
//   ScanRemovableUsbDrives        - card volumes (the card-reader scan)
//
// UI thread only.
#pragma once

#include "app/DockedPanel.h"
#include "app/RepairWaitDlg.h"
#include "platform/gdi/owned_bitmap.h"
#include "platform/window/cdialog.h"
#include "skin/ResStorage.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

class CChildView;
class DataDirStruct;
namespace platform {
class VolumeTable;
}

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

// The settings editor: hidden, but the view reads its display settings.
class OptDlg : public StandInPanel {
public:
    explicit OptDlg(CallLog& log) : StandInPanel("OptDlg", log) { }
    void SetResStorage(ResStorage* store);
    void SetDataDir(DataDirStruct* catalogue, void* second);
    void SetOwnerView(CChildView*) { Log("SetOwnerView"); }
    void CreateSkinControls() { Log("CreateSkinControls"); }
    // "UnitOfSpeed", "NumberOfChannel" and "1ChannelDisplay" of the registry,
    // 0, 2 and 0 when missing or not a number.
    void LoadRegistrySettings();
    // The catalogue takes the package's default camera configuration.
    void UseDefaultConfig();
    // Reads the camera configuration of the opened card again.
    void LoadConfig(int flag) { Log("LoadConfig(" + std::to_string(flag) + ")"); }
    int GetUnitOfSpeed() const { return m_unitOfSpeed; }
    int GetNumberOfChannel() const { return m_numberOfChannel; }
    int Get1ChannelDisplay() const { return m_oneChannelDisplay; }

private:
    ResStorage* m_store = nullptr;
    DataDirStruct* m_catalogue = nullptr;
    int m_unitOfSpeed = 0;
    int m_numberOfChannel = 2;
    int m_oneChannelDisplay = 0;
};

class PlaybackControlDialog : public StandInPanel {
public:
    explicit PlaybackControlDialog(CallLog& log) : StandInPanel("PlaybackControlDialog", log) { }
    void SetView(CChildView*) { Log("SetView"); }
    void SetResStorage(ResStorage*) { Log("SetResStorage"); }
    void CreateControls() { Log("CreateControls"); }
    void SetScrollTargets(HWND position, HWND volume, HWND speed);
    // 1 mph, else km/h.
    void SetSpeedUnit(int unit) { Log("SetSpeedUnit(" + std::to_string(unit) + ")"); }
    // What the view shows on the bar while a recording plays, kept (not
    // logged: the tick sets them twice a second): the play state (1 the play
    // button, else pause), the vehicle speed (below 0 "---"), the sliders'
    // positions and the playback speed label.
    void SetPlayState(int state) { m_playState = state; }
    void SetSpeed(int value) { m_speed = value; }
    void SetPositionPos(int position) { m_positionPos = position; }
    void SetVolumePos(int volume) { m_volumePos = volume; }
    void SetSpeedPos(int step) { m_speedPos = step; }
    void SetSpeedLabel(const std::wstring& text) { m_speedLabel = text; }
    int GetPlayState() const { return m_playState; }
    int GetSpeed() const { return m_speed; }
    int GetPositionPos() const { return m_positionPos; }
    int GetVolumePos() const { return m_volumePos; }
    int GetSpeedPos() const { return m_speedPos; }
    const std::wstring& GetSpeedLabel() const { return m_speedLabel; }

private:
    int m_playState = 1;
    int m_speed = -1;
    int m_positionPos = 50;
    int m_volumePos = 50;
    int m_speedPos = 3;
    std::wstring m_speedLabel = L"1x";
};

class DefogDlg : public StandInPanel {
public:
    explicit DefogDlg(CallLog& log) : StandInPanel("DefogDlg", log) { }
    void SetOwnerView(CChildView*) { Log("SetOwnerView"); }
    void SetResStorage(ResStorage*) { Log("SetResStorage"); }
    void SetLanguageId(LANGID id) { Log("SetLanguageId(" + std::to_string(id) + ")"); }
    void CreateSkinControls() { Log("CreateSkinControls"); }
    // Takes the captured frames (an empty handle leaves that pane empty).
    void SetSourceFrames(platform::OwnedBitmap front, platform::OwnedBitmap rear)
    {
        Log(std::string("SetSourceFrames(") + (front ? "front" : "null") + ", " + (rear ? "rear" : "null") + ")");
        m_front = std::move(front);
        m_rear = std::move(rear);
    }
    HBITMAP GetSourceFrame(int channel) const { return channel == 0 ? m_front.get() : m_rear.get(); }

private:
    platform::OwnedBitmap m_front, m_rear;
};

// The card-reader scan at start: fills the 26 vendor and product ids by
// drive letter (0 where no USB volume has that letter) and returns 1 when one
// of the volumes is a camera of the package's device table, else 0.
int ScanRemovableUsbDrives(platform::VolumeTable& volumes, const ResStorage& store, int* vendorIds, int* productIds);
