// CChildView: the main view. It fills the main frame, owns every dialog and
// panel, and its creation builds the whole user interface in a fixed order
// with the loading dialog in front (video windows, player, package, panels,
// a camera card already inserted opened). Its clean-up closes the channels
// before the player stops. UI thread only.
#pragma once

#include "app/LoadingMsgDlg.h"
#include "app/PlayerApi.h"
#include "app/StandIns.h"
#include "platform/system/hooks.h"
#include "platform/window/cwnd.h"
#include "playback/MovieWndDlg.h"
#include "playback/MovieWndView.h"
#include "recordings/DataDirStruct.h"
#include "skin/LoadingTextSink.h"
#include "skin/ResStorage.h"

#include <memory>
#include <string>

namespace platform {
class VolumeTable;
}

constexpr UINT ID_VERIFICATION_CHECK = 32781;
// The resource package, read from the working directory.
inline constexpr const wchar_t* kResourcePackageName = L"ResStorage.dat";

// What the view works with; the program uses the real player, the system's
// volume table and the package in the working directory, tests their own.
struct ViewServices {
    const PlayerApi* player = &player_api();
    platform::VolumeTable* volumes = nullptr; // null: VolumeTable::system()
    std::wstring package_path = kResourcePackageName;
};

class CChildView : public CWnd, public MovieWndView, public LoadingTextSink {
public:
    explicit CChildView(ViewServices services = {});
    ~CChildView() override;

    // LoadingTextSink: sends the text to the loading dialog while it exists.
    void SetLoadingText(const wchar_t* text) override;
    void BeforeLoadFailureBox() override;

    // MovieWndView.
    VideoState* GetChannelState(int channel) override;
    int GetNumberOfChannel() override { return m_optDlg.GetNumberOfChannel(); }
    // The full-screen work lands later: nothing is enlarged yet.
    int ToggleFullScreen(int, int) override { return 1; }
    void RedrawFrontWnd() override;
    void RedrawRearWnd() override;
    CWnd* GetControlBar() override { return nullptr; }

    // Opens a card or folder (stand-in: recorded in the call log); FALSE when it is not there.
    BOOL OpenPath(const wchar_t* path, int configOnly);
    // The speed read-out; -1 shows "    ---" (stand-in: kept as text).
    void ShowVehicleSpeed(double kmh);
    // Moves the docked side panels along with the frame (the layout work fills it in).
    void DockFloatingDialogs() { }
    // Stops playback: closes both channels (the transport lands later).
    void Stop(int keepRow, int reserved);
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

    // For tests and the tour: what the creation did, and what the windows hold.
    const CallLog& GetCallLog() const { return m_log; }
    LoadingMsgDlg* GetLoadingDialog() const { return m_pLoadingDlg.get(); }
    LANGID GetLanguageId() const { return m_langId; }
    const std::wstring& GetSpeedText() const { return m_speedText; }
    std::size_t GetCaptureBufferSize() const { return m_captureBytes; }
    MovieWndDlg& GetVideoWindow(int channel) { return channel == 0 ? m_front : m_rear; }
    CWnd& GetPanel(const char* name);

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(CREATESTRUCT* cs) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Steps 9 to 27 of the creation; -1 when the package cannot be loaded.
    int CreatePanels();
    void ScanCardAtStart();
    void OnOpenPathMessage(const char* handler, LPARAM lParam);
    void OnVerificationCheck();
    void Cleanup();

    ViewServices m_services;
    const PlayerApi& m_player;
    CallLog m_log;
    PlaybackControlDialog m_controlBar { m_log };
    std::unique_ptr<LoadingMsgDlg> m_pLoadingDlg;
    DataDirStruct m_dataDir;
    std::wstring m_rootPath;
    ResStorage m_resStorage;
    MovieWndDlg m_front;
    MovieWndDlg m_rear;
    MapBGDlg m_mapDlg { m_log };
    SensorDlg m_sensorDlg { m_log };
    RepairWaitDlg m_repairWaitDlg { m_log };
    Notifier m_notifier { m_log };
    DefogDlg m_defogDlg { m_log };
    OptDlg m_optDlg { m_log };
    ViewSkinControls m_skinControls { m_log };
    PlaylistDlg m_playlistDlg { m_log };
    // Front and rear frame captures, made once; sized for what the player writes (see the constructor).
    std::unique_ptr<BYTE[]> m_captureFront;
    std::unique_ptr<BYTE[]> m_captureRear;
    std::size_t m_captureBytes = 0;
    LANGID m_langId = 0;
    int m_passwordCheck = 0;
    VideoState* m_state[2] = { nullptr, nullptr };
    int m_sensorShown = 0;
    int m_mapShown = 0;
    // The playlist row whose recording the verification command checks; nothing sets it.
    int m_verifyRow = -1;
    std::wstring m_speedText;
    HHOOK m_keyboardHook = nullptr;
};
