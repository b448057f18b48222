// CChildView: the main view. It fills the main frame, owns every dialog and
// panel, and its creation builds the whole user interface in a fixed order
// with the loading dialog in front (video windows, player, package, panels,
// a camera card already inserted opened). Its clean-up closes the channels
// before the player stops. UI thread only.
#pragma once

#include "app/CUSBListDlg.h"
#include "app/FileCopyJob.h"
#include "app/LoadingMsgDlg.h"
#include "app/MapBGDlg.h"
#include "app/PasswordDlg.h"
#include "app/PlaybackControlDialog.h"
#include "app/PlayerApi.h"
#include "app/PlaylistDlg.h"
#include "app/RepairStarter.h"
#include "app/RepairWaitDlg.h"
#include "app/SensorDlg.h"
#include "app/ViewCommands.h"
#include "platform/system/files.h"
#include "platform/system/hooks.h"
#include "platform/window/cwnd.h"
#include "platform/window/rubber_band.h"
#include "playback/MovieWndDlg.h"
#include "playback/MovieWndView.h"
#include "playback/PresentationPlayer.h"
#include "recordings/DataDirStruct.h"
#include "skin/ButtonEx.h"
#include "skin/LoadingTextSink.h"
#include "skin/PlayingRowSource.h"
#include "skin/ResStorage.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"
#include "skin/TaskbarNotifier.h"
#include "tools/DefogDlg.h"
#include "tools/OptDlg.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {
class VolumeTable;
}


// The view's window timers: the 500 ms progress tick and the one-shot timers
// that slide a panel out or open a card after the notifier was clicked.
constexpr UINT_PTR TIMER_PLAY_PROGRESS = 0x20000001;
constexpr UINT_PTR TIMER_SHOW_SENSOR = 0x20000005;
constexpr UINT_PTR TIMER_SHOW_MAP = 0x20000006;
constexpr UINT_PTR TIMER_SHOW_PLAYLIST = 0x20000007;
constexpr UINT_PTR TIMER_OPEN_DRIVE = 0x20000009;
// The resource package, read from the program's own folder (never the
// working directory, so the program starts from any folder).
inline constexpr const wchar_t* kResourcePackageName = L"ResStorage.dat";

// What the view works with; the program uses the real player, the system's
// volume table and the package beside the program, tests their own.
struct ViewServices {
    const PlayerApi* player = &player_api();
    // What the two video windows paint and zoom through (the player's own
    // presentation; tests with a fake player give windows that draw nothing).
    VideoWindowPlayer* video_windows = &presentation_player();
    platform::VolumeTable* volumes = nullptr; // null: VolumeTable::system()
    std::wstring package_path = platform::path_join(platform::program_folder(), kResourcePackageName);
};

class CChildView : public CWnd, public MovieWndView, public LoadingTextSink, public PlayingRowSource {
public:
    explicit CChildView(ViewServices services = {});
    ~CChildView() override;

    // LoadingTextSink: sends the text to the loading dialog while it exists.
    void SetLoadingText(const wchar_t* text) override;
    void BeforeLoadFailureBox() override;

    // MovieWndView.
    VideoState* GetChannelState(int channel) override;
    int GetNumberOfChannel() override { return m_optDlg.GetNumberOfChannel(); }
    int ToggleFullScreen(int channel, int enlarge) override;
    void RedrawFrontWnd() override;
    void RedrawRearWnd() override;
    CWnd* GetControlBar() override { return &m_controlBar; }

    // ---- Transport (ChildViewTransport.cpp): the 500 ms progress tick, play,
    // pause, stop, frame step, previous and next file, speed, seeks, the
    // speed read-out and the car number over the video.
    void Play();
    void Pause();
    void TogglePlay();
    // keepRow 1 keeps the current and playing rows; force stops even with no
    // channel open. An enlarged channel returns to the normal layout.
    void Stop(int keepRow, int force);
    void StepFrame();
    void PlayPrevious();
    void PlayNext();
    // Closes both channels (when a recording was ever started) and resets
    // what follows the playback; showPlayButton 1 shows the play button.
    int CloseStreams(int showPlayButton);
    // step 0..6 of the speed sliders; apply 0 only moves the sliders and the label.
    void SetPlaySpeed(int step, int apply);
    // The speed read-out from a GPS speed in knots; below 0 (or not a number) shows "    ---".
    void ShowVehicleSpeed(double knots);
    void ShowCarNumberOsd(int flag);
    // flag 1 shows the play button, 0 the pause button.
    void ShowPlayButton(int flag);
    // Seeks both channels; the fraction sought, less than asked when a file
    // was cut short since it opened (the user is told).
    double SeekToFraction(double fraction);
    int IsPaused() const { return m_paused; }
    int GetSpeedValue() const { return m_speedValue; }

    // ---- Playing (ChildViewPlaying.cpp): one playlist row to the player.
    // TRUE when a channel was opened and the progress timer started.
    BOOL PlayRecFile(int index);
    // The rear channel's offset in seconds from the registry ("RearCamSync"), 0.0 when missing or not a number.
    double ReadRearCamSync();
    const std::wstring& GetCarNumberText() const { return m_carNumber; }
    // The opened files' full paths and names (a recording without a rear file has an empty rear path).
    const std::wstring& GetFrontPath() const { return m_frontPath; }
    const std::wstring& GetRearPath() const { return m_rearPath; }
    // The repairs accepted so far, each a copy made at its offer.
    const RepairStarter& GetRepairStarter() const { return m_repairStarter; }
    // Where repairs offered from now on look for "ffmpeg.exe" and the
    // reference clips; empty (the default): the program's own folder.
    void SetRepairToolsFolder(std::wstring folder) { m_repairToolsFolder = std::move(folder); }
    // A repaired recording's record and row moved to its copy; the record is
    // found by its key and its row by the row's item data, so a sort or a
    // refill in between does not matter. 0, nothing changed, when the key is
    // gone. UI thread (a worker sends WM_REPAIR_MOVE_RECORD).
    int MoveRepairedRecord(const RepairMoveRequest& request);

    // ---- Layout (ChildViewLayout.cpp): the view's skinned controls, their
    // placement at any size, the frame's border drag, the display settings.
    void CreateSkinControls();
    void Relayout();
    void SetSpeedUnit(int unit);
    void SetNumberOfChannel(int n);
    void Set1ChannelDisplay(int mode);
    void ShowPlaylistButton(int nCmdShow);
    // The sliders the control bar scrolls along with its own (null handles before CreateSkinControls).
    HWND GetPositionSlider() const { return m_skin.position.m_hWnd; }
    HWND GetVolumeSlider() const { return m_skin.volume.m_hWnd; }
    HWND GetSpeedSlider() const { return m_skin.speed.m_hWnd; }
    int GetSpeedUnit() const { return m_speedUnit; }
    // The tooltip control of the view's buttons (null before the first tool).
    CToolTipCtrl* GetToolTip() const { return m_pToolTip.get(); }
    // A control's tip, as a string id (shown in the view's language) or as a
    // text; the tooltip control is made on first use.
    void AddToolTip(CWnd* control, UINT textId);
    void AddToolTipText(CWnd* control, const wchar_t* text);
    // The view's own skinned controls, in creation order (ChildViewLayout.cpp's table).
    struct SkinControls {
        CStaticEx background;
        CButtonEx exit, minimize, password;
        CStaticEx leftBorder, divider, rightBorder, panel;
        CButtonEx open, prevFile, play, pause, stop, nextFrame, nextFile, capture, defog, map, sensor, flip, playlist;
        CStaticEx sliderGroup;
        CSliderCtrlEx volume, speed, position;
        CStaticEx speedReadout, kmhIcon, mphIcon, playSpeedLabel;
    };
    static constexpr int kSkinControlCount = 29;

    // ---- Panels (ChildViewPanels.cpp): the sliding panels beside the frame.
    void DockFloatingDialogs();
    // Moves the centred frame just enough that it and its docked panels (the
    // G-sensor and map panels under it, the playlist beside it) lie in the
    // primary monitor's work area, from its top or left edge when they are
    // larger; kept as the start position (where the frame goes back to).
    void PlaceFrameWithItsPanels();
    void ShowFloatingPanels(BOOL show);
    void ShowMainWindow(int flag);
    // The G-sensor (20005), playlist (20006) and map (20015) buttons.
    void ToggleSlidingPanel(UINT buttonId);
    // TRUE while the player shows one channel enlarged (display channel 0 or 1).
    BOOL IsChannelEnlarged() const;
    // The release of Esc, wherever the keys went (the view, the frame, a side
    // panel): an enlarged channel returns to the normal layout.
    void OnEscapeReleased();
    // The playlist row being played, -1 for none (the list marks it).
    int GetPlayingRowIndex() const { return m_playingRow; }
    PlaylistDlg& GetPlaylist() { return m_playlistDlg; }
    // The settings editor (created hidden with the view).
    OptDlg& GetSettingsEditor() { return m_optDlg; }

    // ---- Opening (ChildViewOpening.cpp): cards, folders, files, card volumes.
    BOOL OpenPath(const wchar_t* path, int flag);
    void OnOpenDirectory();
    void OnOpenFile();
    // The drive picker: a removable drive chosen in the drive dialog opens
    // as a dropped folder would; nothing in the program calls it.
    void SelectDriveAndOpen();
    void OpenCameraConfig();
    // The pop-up that offers a camera card when its reader arrives.
    CTaskbarNotifier& GetNotifier() { return m_notifier; }
    // The folder or card root last chosen or clicked (a mount point for a card).
    const std::wstring& GetDrivePath() const { return m_drivePath; }

    // ---- Commands (ChildViewCommands.cpp): skin buttons, menus, the playlist's
    // order and filter.
    void OnSkinButton(UINT id);
    void ShowOpenMenu();
    void ShowCaptureMenu();
    void SelectPlayingItem();
    void DeleteSelectedItems();
    // PlayingRowSource: the playlist draws this row marked.
    int GetPlayingRow() const override { return m_playingRow; }
    // The row previous and next count from (-1: none).
    int GetCurrentRow() const { return m_currentRow; }
    const std::wstring& GetPlayingKey() const { return m_playingKey; }
    // The defog viewer with the current pictures (ChildViewCapture.cpp).
    // which: 1 the front channel, 2 the rear, anything else both.
    void ShowDefog(int which);
    // Button 20000: the password dialog in mode 3 (check, then set a new one).
    void ShowPasswordDialog();

    // ---- Copy (ChildViewCopy.cpp): the playing recording's files copied to
    // a folder on a worker thread, with its progress in the waiting dialog.
    // ID_FILE_COPY: pause, ask, choose the folder, check the targets, start the copy.
    void OnFileCopy();
    // True from the copy's start until its result was shown.
    bool IsCopying() const { return m_copy != nullptr; }
    // The waiting dialog's text while a copy runs (empty otherwise).
    std::wstring GetCopyProgressText() const;
    // The worker's messages to the view: progress (wParam percent 0..100,
    // lParam the file's index) and the end (posted once, after the last file).
    static constexpr UINT WM_FILE_COPY_PROGRESS = WM_USER + 9101;
    static constexpr UINT WM_FILE_COPY_DONE = WM_USER + 9102;

    // ---- Password (ChildViewPassword.cpp): button 20000 and the start-up block.
    PasswordDlg& GetPasswordDialog() { return m_passwordDlg; }
    // ---- Full screen (ChildViewFullScreen.cpp): one channel enlarged to the
    // monitor that holds the view, with the floating control bar.
    // The channel the player shows alone: 0, 1, or 0xFFFF for none.
    int GetDisplayChannel() const { return m_player.get_display_channel(); }
    PlaybackControlDialog& GetControlBarDialog() { return m_controlBar; }

    // ---- Capture (ChildViewCapture.cpp): the open channels' current pictures
    // saved as image files (ID_CAPTURE_TOFILE) or printed, a job each
    // (ID_CAPTURE_TOPRINTER); playback is paused and stays paused.
    void OnCaptureToFile();
    void OnCaptureToPrinter();

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

    // For tests and the tour: what the windows hold.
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
    void OnTimer(UINT_PTR nIDEvent) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // ---- Layout (private)
    void OnSize(UINT nType, int cx, int cy) override;
    // A border drag: the skinned border statics forward their moves and the release.
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    // The tooltip control of the view, made on first use (TTS_ALWAYSTIP).
    CToolTipCtrl& ToolTip();
    // The skin rectangle kept at creation of the control with this table index.
    const CRect& SkinRect(int index) const { return m_skinRects[static_cast<std::size_t>(index)]; }

    SkinControls m_skin;
    std::array<CRect, kSkinControlCount> m_skinRects;
    // The skin's main-window size and the offsets that centred the frame on the screen.
    CSize m_skinMainSize;
    CPoint m_screenOffset;
    CRect m_skinFront;
    CRect m_skinRear;
    std::unique_ptr<CToolTipCtrl> m_pToolTip;
    // The frame outline of a border drag (screen pixels; empty when none) and its window.
    CRect m_rcDrag;
    platform::RubberBand m_rubberBand;
    // The display settings: speed unit (1 mph, else km/h), NumberOfChannel, 1ChannelDisplay.
    int m_speedUnit = 0;
    int m_numberOfChannel = 2;
    int m_oneChannelDisplay = 0;

    // ---- Panels (private)
    // The work of TIMER_SHOW_SENSOR, TIMER_SHOW_MAP and TIMER_SHOW_PLAYLIST.
    void OnShowPanelTimer(UINT_PTR id);
    // Whether the defog viewer, the playlist and the settings editor were
    // visible when ShowFloatingPanels(FALSE) hid them (the G-sensor and map
    // panels keep theirs in m_sensorShown and m_mapShown).
    int m_defogShown = 0;
    int m_playlistShown = 0;
    int m_optShown = 0;
    // The side panels, G-sensor, map and playlist, in that order.
    std::array<DockedPanel*, 3> SidePanels();
    // Where the frame stands: filling its monitor's work area (maximised, by
    // a window manager or by the program), minimised, or neither.
    enum class FramePlace { normal, fillsWorkArea, minimized };
    FramePlace GetFramePlace() const;
    // The docked side panels put away while the frame fills the work area
    // (their docked places lie off the screen, or, where a window manager
    // keeps windows on it, over the frame), in SidePanels' order: each counts
    // as shown and comes back docked when the frame is restored.
    bool m_panelAway[3] = {};

    // ---- Opening (private)
    LRESULT OnOpenFolder(WPARAM, LPARAM path);
    LRESULT OnOpenRecFile(WPARAM, LPARAM path);
    LRESULT OnVolumeArrived(WPARAM letter, LPARAM);
    LRESULT OnVolumeRemoved(WPARAM letter, LPARAM);
    LRESULT OnNotifierClicked(WPARAM, LPARAM);
    // The work of TIMER_OPEN_DRIVE.
    void OnOpenDriveTimer();
    // A plain folder's files, added to the catalogue and the list; FALSE when
    // the folder cannot be read.
    BOOL AddFolder(const wchar_t* path);
    // One file (a recording, or a configuration file that is loaded); the
    // catalogue's result. A path that does not exist is reported.
    BOOL AddFile(const wchar_t* path);
    // After an add: the filter back to every record, the list refilled when
    // a type filter was in force.
    void ListEveryRecord();
    // One OK box: the text of `id`, then the path when one is given.
    void ReportOpenFailure(UINT id, const std::wstring& path);
    // After a folder opened (`card`: as a card): one box when it holds files
    // but no recording the current camera model reads (another camera's
    // card), so that a list left empty is never left unexplained.
    void ReportWhenNothingReadable(const std::wstring& folder, BOOL card);
    platform::VolumeTable& Volumes();

    // ---- Commands (private)
    LRESULT OnConfigLoaded(WPARAM, LPARAM);
    LRESULT OnListHeaderMenu(WPARAM, LPARAM point);
    LRESULT OnListSort(WPARAM, LPARAM);
    // Commands 32771 to 32776: list only one record type (or all), ascending.
    void OnFilterCommand(int filter);
    // Refills the playlist from the catalogue with the filter in force, in
    // `direction` (1 ascending), painting it once; then the playing and
    // current rows are found again.
    void RefillPlaylist(int direction);
    // True while the front or the rear channel is open.
    bool HasOpenChannel() const { return m_state[0] || m_state[1]; }
    // Tests stand in for the playing work (open channels, a playing key) through this peer.
    friend struct ChildViewCommandsPeer;

    // ---- Transport (private)
    void OnPlayProgressTimer();
    // The player's position on the sliders, and from the front channel on the
    // map, the speed and the G-sensor panel; false (nothing shown) at the end
    // of the input.
    bool ShowPlayPosition();
    void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) override;
    LRESULT OnGraphSeek(WPARAM, LPARAM value);
    // wParam 1, a channel failed: a failed rear closes alone and the front
    // plays on; otherwise playback stops and the user is told, once. wParam
    // 2, channel lParam met the end of a file cut short: the user is told.
    LRESULT OnPlayError(WPARAM flag, LPARAM channel);
    // The rear channel closed while the front plays on; its window shows no picture.
    void CloseFailedRear();
    // Says that channel's file is shorter than at its open, once a recording
    // (a seek past its end and the play reaching it find the same cut).
    void TellFileShortened(int channel);
    LRESULT OnPlayerReset(WPARAM, LPARAM);
    LRESULT OnTogglePlay(WPARAM, LPARAM);
    // Both seek sliders (the view's and the control bar's) at `position`, kept
    // as m_curPos; byPlayback (the progress tick) leaves a pressed one alone.
    void SetPositionSliders(int position, bool byPlayback = false);
    // Stop without leaving an enlarged channel: the end rule's step onto the next row.
    void CloseRecording(int keepRow, int force);
    // The current row has a row after it.
    bool HasNextRow();
    // One tick's update from the front channel's position fraction (0..1):
    // sliders, then the map marker and speed, then the G-sensor read-outs and cursor.
    void ShowProgress(double fraction, int max);
    void ShowGpsAt(int position, int max);
    void ShowSensorAt(double fraction, int position, int max);
    // The end rule: the first tick at the end puts the sliders at `max`, the
    // second plays the next row.
    void OnEndOfInput(int max);
    // Tests stand in for PlayRecFile (open channels, arrays, the timer) through this peer.
    friend struct ChildViewTransportPeer;

    // ---- Playing (private)
    // WM_REPAIR_MOVE_RECORD and WM_REPAIR_STEP, then the base handling.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The repair question for a recording without video frames; FALSE when
    // an accepted repair cannot start.
    BOOL OfferRepair(const DataDirStruct::Key& key);
    // A repair worker's window step (WM_REPAIR_STEP): the wait window placed
    // and shown or hidden, or its message shown.
    void OnRepairStep(const RepairWaitStep& step);
    // A box with the text of `id` in the view's language, then `detail` on
    // lines of its own (a path, the system's cause); the answer.
    int ShowPlayingBox(UINT id, UINT type, const std::wstring& detail = {});
    // Leaves the enlarged view (nothing when no channel is enlarged).
    void LeaveEnlargedView();
    RepairStarter m_repairStarter;
    std::wstring m_repairToolsFolder;
    // Tests reach the catalogue and the playback state through this peer.
    friend struct ChildViewPlayingPeer;

    // ---- Copy (ChildViewCopy.cpp)
    LRESULT OnFileCopyProgress(WPARAM percent, LPARAM index);
    LRESULT OnFileCopyDone(WPARAM, LPARAM);
    // Stops a running copy (its temp file goes) and waits for the worker.
    void CancelFileCopy();
    std::unique_ptr<FileCopyJob> m_copy;
    // Shown while m_copy runs; its text is kept for GetCopyProgressText.
    std::unique_ptr<CWaitingDialog> m_copyWaiting;
    std::wstring m_copyProgressText;
    // The folder the last copy went to.
    std::wstring m_copyFolder;
    friend struct ChildViewCopyPeer;

    // ---- Password (ChildViewPassword.cpp)
    // The start-up password block: with no stored password, the dialog in mode 1 over a disabled view.
    void RunStartupPasswordBlock();
    // Centres the password dialog over the view, shows it in `mode` on top and disables the view.
    void ShowPasswordDialogInMode(int mode);
    PasswordDlg m_passwordDlg;

    // ---- Full screen (private)
    // Where the frame goes back to: the view's window rectangle before the
    // last enlargement (its top-left is also the frame position); until one,
    // the skin's centred start position and size.
    std::optional<CRect> m_savedViewRect;
    CPoint SavedFramePosition() const { return m_savedViewRect ? m_savedViewRect->TopLeft() : m_screenOffset; }
    // The frame back at the saved position with `size`, no longer full-screen.
    void RestoreFrame(CSize size);
    friend struct ChildViewFullScreenPeer;
    // ---- Settings editor (ChildViewSettings.cpp)
    // What the editor asks of the view: it lives in tools/ and sees the view
    // only through this interface.
    class SettingsViewLink final : public OptDlgView {
    public:
        explicit SettingsViewLink(CChildView& view)
            : m_view(view)
        {
        }
        void OnOpenDirectory() override;
        void OpenCameraConfig() override;
        void Set1ChannelDisplay(int mode) override;
        void SetNumberOfChannel(int n) override;
        void Relayout() override;
        void Stop(int keepRow, int force) override;
        void Play() override;
        void SetSpeedUnit(int unit) override;
    private:
        CChildView& m_view;
    };
    SettingsViewLink m_settingsLink { *this };

    // ---- Capture (ChildViewCapture.cpp)
    // The channel's current picture, copied into its capture buffer (whose
    // size the player is told), as a 32-bit bitmap the caller owns; empty when
    // the channel is closed or its picture does not fit the buffer.
    platform::OwnedBitmap CaptureChannelBitmap(int channel);
    void ClearCaptureBuffers();
    int ShowCaptureBox(const std::wstring& text, UINT type, UINT stringId = 0);
    // Lets PrintBitmap report a failed job in the view's language.
    void InstallPrintFailureReport();
    friend struct ChildViewCapturePeer;

    // Steps 9 to 27 of the creation; -1 when the package cannot be loaded.
    int CreatePanels();
    void ScanCardAtStart();
    void OnVerificationCheck();
    void Cleanup();

    ViewServices m_services;
    const PlayerApi& m_player;
    PlaybackControlDialog m_controlBar;
    std::unique_ptr<LoadingMsgDlg> m_pLoadingDlg;
    DataDirStruct m_dataDir;
    std::wstring m_rootPath;
    ResStorage m_resStorage;
    MovieWndDlg m_front;
    MovieWndDlg m_rear;
    MapBGDlg m_mapDlg;
    SensorDlg m_sensorDlg;
    RepairWaitDlg m_repairWaitDlg;
    CTaskbarNotifier m_notifier;
    DefogDlg m_defogDlg;
    OptDlg m_optDlg;
    PlaylistDlg m_playlistDlg;
    // Front and rear frame captures, made once; sized for what the player writes (see the constructor).
    std::unique_ptr<BYTE[]> m_captureFront;
    std::unique_ptr<BYTE[]> m_captureRear;
    std::size_t m_captureBytes = 0;
    LANGID m_langId = 0;
    int m_passwordCheck = 0;
    VideoState* m_state[2] = { nullptr, nullptr };
    int m_sensorShown = 0;
    int m_mapShown = 0;
    // The playlist row whose recording the verification command checks
    // (its signature, VerifyRecord); -1, nothing checked: nothing in the program chooses one.
    int m_verifyRow = -1;
    std::wstring m_speedText;
    HHOOK m_keyboardHook = nullptr;

    // The one-shot timers' handles, 0 once fired.
    UINT_PTR m_hTimerShowSensor = 0;
    UINT_PTR m_hTimerShowMap = 0;
    UINT_PTR m_hTimerShowPlaylist = 0;
    UINT_PTR m_hTimerOpenDrive = 0;
    // The playlist: the rows played from and being played (-1: none), the
    // catalogue key of the playing recording, the record-type filter
    // (REC_TYPE_ALL) and the sort direction (1 ascending).
    int m_currentRow = -1;
    int m_playingRow = -1;
    std::wstring m_playingKey;
    int m_filter = 9;
    int m_sortDirection = 1;
    // The card or folder being opened (a mount point for a card).
    std::wstring m_drivePath;

    // The playback state, shared by the transport and the playing work.
    // Signed speed: 1..4 fast multiples, -4..-2 slow divisors.
    int m_speedValue = 1;
    // 1 while stopped or paused.
    int m_paused = 1;
    // Progress ticks still to skip after a seek (3) or a frame step (2).
    int m_skipCount = 0;
    // Ticks that saw the end of the input (the second plays the next row).
    int m_endCount = 0;
    // The playing recording's cut-short file was told.
    bool m_shortenedTold = false;
    // The progress timer's handle, set by the first PlayRecFile.
    UINT_PTR m_hTimerPlayProgress = 0;
    // The playing recording's GPS records and G-sensor samples (the catalogue owns them).
    const GpsRecord* m_gpsRecords = nullptr;
    int m_gpsCount = 0;
    const SensorSample* m_samples = nullptr;
    int m_sampleCount = 0;
    // 1 once the samples were pushed into the G-sensor graph.
    int m_sensorLoaded = 0;
    // The last position written to the seek sliders.
    int m_curPos = 0;
    // The opened files: full paths and names (names keep their last value).
    std::wstring m_frontPath, m_rearPath, m_frontName, m_rearName;
    // Drawn over both channels; keeps the previous recording's number when one has none.
    std::wstring m_carNumber;
};
