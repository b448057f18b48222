// OptDlg: the camera settings editor. A skinned modeless dialog of five
// pages in which the camera's "config.txt" (both families), the viewer's
// display settings in the registry and the camera's clock and format tools
// are edited. The main view creates it hidden, reads its display settings
// and reloads it after each configuration it opens; no control of the view
// shows it in this release, so only tests (and a later release) drive its
// pages and commands.
//
// It holds the values in a CameraSettings and borrows the resource store,
// the catalogue and the view (never owned). Everything runs on the UI
// thread, the format included: the progress callback is the only screen
// change while the formatter works.
#pragma once

#include "platform/window/cdialog.h"
#include "skin/ButtonEx.h"
#include "skin/ResStorage.h"
#include "skin/SkinComboBox.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"
#include "tools/CameraSettings.h"
#include "tools/OptDlgView.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DataDirStruct;

class OptDlg : public CDialog {
public:
    static constexpr UINT IDD = 166;
    static constexpr UINT IDC_TIME_ZONE = 1002;
    static constexpr UINT IDC_DRIVE = 1003;
    static constexpr UINT IDC_CLOCK = 1006;
    static constexpr UINT kCommandFirst = 22001;
    static constexpr UINT kCommandLast = 23000;
    // The clock line's timer, 1000 ms, running for the editor's whole life.
    static constexpr UINT_PTR TIMER_OPT_CLOCK = 0x20000010;
    static constexpr UINT kClockMs = 1000;
    // Progress updates closer together than this are dropped (the formatter
    // calls for every percent; each update repaints the whole editor).
    static constexpr std::uint64_t kProgressIntervalMs = 300;
    static constexpr const wchar_t* kBoxCaption = L"Rovana";

    // The sliders, in the order OnHScroll matches them.
    enum Slider {
        SLIDER_DRIVING_ACCELERATOR,
        SLIDER_MIC_VOLUME,
        SLIDER_SHARPNESS,
        SLIDER_NIGHT_BRIGHT,
        SLIDER_PARK_EVENT_RATIO,
        SLIDER_SPEAKER_VOLUME,
        SLIDER_PARKING_ACCELERATOR,
        SLIDER_PARKING_MOTION,
        SLIDER_FORMAT_PROGRESS,
        SLIDER_COUNT
    };

    OptDlg() = default;
    ~OptDlg() override;

    // Registers template 166 on first use, then creates the editor hidden.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    void SetResStorage(ResStorage* store) { m_pResStorage = store; }
    // A non-null store replaces the one set before.
    void SetDataDir(DataDirStruct* catalogue, ResStorage* store = nullptr);
    void SetOwnerView(OptDlgView* view) { m_pView = view; }
    // 0 (creating nothing) without a resource store or window; else builds
    // the frame and the five pages and returns 1.
    int CreateSkinControls();
    void LoadRegistrySettings();
    // The catalogue's configuration records become the package's defaults.
    void UseDefaultConfig();
    // Reads the catalogue's configuration and the registry and shows them.
    void LoadConfig(int flag);
    // Keys, configuration file, the family-A clock file and the registry;
    // tells the view the speed unit when the registry took all five values.
    void SaveConfig();
    int GetUnitOfSpeed() const { return m_settings.unitOfSpeed; }
    int GetNumberOfChannel() const { return m_settings.numberOfChannel; }
    int Get1ChannelDisplay() const { return m_settings.oneChannelDisplay; }

    // The commands, WM_COMMAND 22001 to 23000.
    void OnSettingButton(UINT id);
    void ShowPage(int page);
    void FillDriveCombo();
    int CheckPartitionChange();
    static void FormatProgress(void* context, int percent);

    // The setters of loading and of the option buttons: `_wtoi` of the text,
    // then the group's buttons. Null for SetMemoryPartition re-shows the value.
    void SetDrivingMode(const wchar_t* text);
    void SetRearMirror(const wchar_t* text);
    void SetParkingResolution(const wchar_t* text);
    void SetCutOffVoltage(const wchar_t* text);
    void SetAccTime(const wchar_t* text);
    void SetMemoryPartition(const wchar_t* text);
    void SetGpsSpeedDisplay(const wchar_t* text);
    void SetScreenSaverTime(const wchar_t* text);
    void SetPipMode(const wchar_t* text);
    void SetMicOn(const wchar_t* text);
    void SetSpeakOn(const wchar_t* text);
    void SetGSensor(const wchar_t* text);
    void SetMotion(const wchar_t* text);
    void SetTimeZone(const wchar_t* text);
    void SetUnitOfSpeed(const wchar_t* text);
    void SetNumberOfChannel(const wchar_t* text);
    void Set1ChannelDisplay(const wchar_t* text);

    // For tests and the screenshots.
    const CameraSettings& Settings() const { return m_settings; }
    CameraSettings& Settings() { return m_settings; }
    CButtonEx* GetButton(UINT id);
    CSliderCtrlEx& GetSlider(Slider slider) { return m_sliders[slider]; }
    CStaticEx& GetSliderLabel(Slider slider) { return m_labels[slider]; }
    CStaticEx& GetPagePanel(int page) { return m_pages[page - 1]; }
    CSkinComboBox& GetTimeZoneCombo() { return m_cbTimeZone; }
    CSkinComboBox& GetDriveCombo() { return m_cbDrive; }
    // Each backup of a format that did not finish (tools/CardBackup.h): its
    // card's files are offered back when that card is mounted, else (at
    // start) the user is told where they are. At start the leftovers of a
    // backup being made or removed go first. `atStart` false: only the
    // card of the current configuration file is asked about.
    void OfferUnfinishedRestore(bool atStart);
    // Where the last format kept the card's files ("" when none is kept).
    const std::wstring& GetLastBackupFolder() const { return m_lastBackup; }
    // What the last format showed on its progress label, with the clock's ms.
    struct ProgressShown {
        int percent;
        std::uint64_t ms;
    };
    const std::vector<ProgressShown>& GetFormatProgressShown() const { return m_formatProgressShown; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Range, creation position and label of each slider (OptDlg.cpp).
    struct SliderRow;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnOK() override { }
    void OnCancel() override { }

private:
    void CreatePage(int page);
    void CreateOptionButton(UINT id, eComponentID component, CWnd& parent, bool checked);
    void CreatePushButton(CButtonEx& button, UINT id, eComponentID component, CWnd& parent);
    void CreateSlider(const SliderRow& row, CWnd& parent);
    void SkinCombo(CSkinComboBox& combo, eComponentID component);
    RECT PanelRect(int page) const;
    eComponentID PanelComponent(int page) const;
    // Exactly the button of `value` among `ids` checked; for any other value
    // the group is left, cleared or its first button checked.
    enum class Otherwise { keep, clear, first };
    void CheckGroup(std::initializer_list<UINT> ids, std::int64_t value, Otherwise otherwise);
    void CheckModelButtons();
    void SetLabel(Slider slider, const std::wstring& text);
    void ShowLoadedValues();
    void OnTimeZoneSelChange();
    void OnClockEditSetFocus();
    void RefreshClock();
    int Ask(UINT stringId, UINT type, const std::wstring& text = {});

    // The commands (OptDlgCommands.cpp).
    void FindCard();
    bool SaveRegistry();
    void Save();
    void Apply();
    void Export();
    bool ExportTo(const std::wstring& path);
    void Import();
    void LoadDefaults();
    void ChangeCameraModel(int model);
    void WriteClockRequest();

    // The format flow (OptDlgFormat.cpp).
    void FormatCard(bool ask);
    // Shows why nothing was formatted: the camera files at `path` could not be kept.
    void RefuseFormat(const std::wstring& path, int error);
    // Says the camera's files are not back on the card: which file failed and
    // why (when one did) and the folder that keeps them (when there is one).
    void TellFilesNotBack(const std::wstring& failedPath, int error, const std::wstring& backupFolder);
    LANGID Language() const;
    void ShowFormatProgress(bool formatting);
    wchar_t CardLetter() const;

    ResStorage* m_pResStorage = nullptr;
    DataDirStruct* m_pDataDir = nullptr;
    OptDlgView* m_pView = nullptr;
    CameraSettings m_settings;
    bool m_bSkinned = false;

    CButtonEx m_btnSave, m_btnClose, m_btnClock, m_btnFormat;
    CStaticEx m_stTitle;
    std::array<CStaticEx, 5> m_pages;
    std::map<UINT, std::unique_ptr<CButtonEx>> m_options;
    std::array<CSliderCtrlEx, SLIDER_COUNT> m_sliders;
    std::array<CStaticEx, SLIDER_COUNT> m_labels;
    CStaticEx m_stRearCamSync;
    CSkinComboBox m_cbTimeZone, m_cbDrive;
    std::wstring m_lastBackup;
    std::vector<ProgressShown> m_formatProgressShown;
    // When the progress display was last updated (platform clock, ms).
    static std::uint64_t s_lastProgress;
};
