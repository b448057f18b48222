// The settings editor's window: its template, the frame and five pages built
// from the skin, the sliders, the clock line, the keyboard and the setters
// that show each value on its buttons.
#include "tools/OptDlg.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/resource_strings.h"
#include "platform/system/user_interaction.h"
#include "platform/window/dialog_template.h"
#include "platform/window/standard_controls.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "strings/string_ids.h"
#include "skin/Skinning.h"
#include "tools/CardClockFiles.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace {

// A centred pop-up with a system menu whose only template controls are the
// two lists and the clock line; the skin moves and sizes everything.
const DialogTemplate& editor_template()
{
    // CBS_HASSTRINGS keeps each row's text in the control, so AddString and GetCurSel work while
    // drawing is left to the owner with fixed row heights.
    constexpr DWORD kCombo = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED
        | CBS_HASSTRINGS;
    // Built once; the static outlives every call, so the reference returned stays valid for
    // registration.
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_SYSMENU | DS_CENTER | DS_SETFONT | DS_FIXEDSYS,
        .cx = 292,
        .cy = 334,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {
            // The field's own height: the drop-down list sizes itself by its rows.
            { L"ComboBox", L"", static_cast<int>(OptDlg::IDC_TIME_ZONE), kCombo, 0, 7, 310, 80, 12 },
            { L"ComboBox", L"", static_cast<int>(OptDlg::IDC_DRIVE), kCombo, 0, 92, 310, 80, 12 },
            { L"Edit", L"", static_cast<int>(OptDlg::IDC_CLOCK),
                WS_CHILD | WS_VISIBLE | WS_BORDER | ES_CENTER | ES_AUTOHSCROLL | ES_READONLY, 0, 177, 310, 108, 12 },
        },
    };
    return tmpl;
}

// Skin component ids looked up in ResStorage: the editor's size, the bitmap sets of options,
// sliders and labels, the title, and the three template controls.
constexpr eComponentID kEditorSize = 0x10000085;
constexpr eComponentID kOptionBitmaps = 0x10000086;
constexpr eComponentID kSliderBitmaps = 0x10000087;
constexpr eComponentID kLabelBitmaps = 0x10000088;
constexpr eComponentID kTitle = 0x100000C3;
constexpr eComponentID kClockEdit = 0x110000F3;
constexpr eComponentID kTimeZoneCombo = 0x110000E6;
constexpr eComponentID kDriveCombo = 0x110000E7;
constexpr eComponentID kRearCamSyncLabel = 0x100000C0;
// The five page panels' control ids, indexed by page - 1.
constexpr UINT kPageIds[5] = { 22013, 22020, 22031, 22050, 22080 };
constexpr UINT IDC_TITLE = 22091;
constexpr UINT IDC_SAVE = 22007, IDC_CLOSE = 22012, IDC_CLOCK_FILE = 22073, IDC_FORMAT = 22075;
constexpr UINT IDC_REAR_CAM_SYNC = 22082;
// The page-5 buttons that show the camera model, indexed by model 0 to 3; CheckModelButtons checks
// the one equal to GetCameraModel().
constexpr UINT kModelButtons[4] = { 22097, 22098, 22099, 22100 };

constexpr DWORD kPushStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
constexpr DWORD kPanelStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kSliderStyle = WS_CHILD | WS_VISIBLE;
// A resize mode with no edge bit: dragging a panel moves the editor.
constexpr int kMoveOnly = 0x100000;

// Which camera models a control exists for: one bit per model index.
constexpr int kAllModels = 0xF;
// kModel0 is bit 0 only; kNotModel2 (0xB) has bits 0, 1 and 3, so models 0, 1 and 3.
constexpr int kModel0 = 0x1;
constexpr int kNotModel2 = 0xB;

// A model outside 0 to 3 gets only the controls meant for every model. Example: model 2 with
// kNotModel2 gives (0xB >> 2) & 1 = 0, so that control is not created.
bool ForModel(int mask, int model)
{
    if (model < 0 || model > 3)
        return mask == kAllModels;
    return (mask >> model) & 1;
}

// The controls of the pages in the order they are created.
enum class Kind { option, push, slider };
// One control of one page; rows are created in table order, page by page.
struct PageRow {
    int page;
    Kind kind;
    UINT id; // for a slider: its OptDlg::Slider
    eComponentID component;
    // Model mask tested with ForModel.
    int models;
    // The option button's check state when created; the setters later show the loaded values.
    bool checked;
};

// A slider row's id is used as an index into kSliderRows, so that table must list the sliders in
// the Slider enum's order.
constexpr PageRow kPageRows[] = {
    { 1, Kind::option, 22014, 0x1100008A, kModel0, true },
    { 1, Kind::option, 22051, 0x11000090, kModel0, false },
    { 1, Kind::option, 22019, 0x1100008F, kModel0, false },
    { 1, Kind::option, 22085, 0x100000CE, kAllModels, true },
    { 1, Kind::option, 22086, 0x100000CF, kAllModels, false },
    { 1, Kind::option, 22203, 0x110000CD, kAllModels, false },
    { 1, Kind::option, 22202, 0x110000C5, kAllModels, false },
    { 1, Kind::option, 22201, 0x110000C4, kAllModels, false },
    { 1, Kind::option, 22200, 0x110000C3, kAllModels, false },
    { 1, Kind::option, 22204, 0x110000CE, kAllModels, false },
    { 1, Kind::option, 22205, 0x110000CA, kAllModels, false },
    { 1, Kind::option, 22206, 0x110000D8, kAllModels, false },
    { 1, Kind::option, 22207, 0x100000AC, kAllModels, false },
    { 1, Kind::option, 22208, 0x100000AD, kAllModels, false },
    { 1, Kind::option, 22209, 0x100000AE, kAllModels, false },
    { 1, Kind::option, 22037, 0x110000C6, kAllModels, false },
    { 1, Kind::option, 22038, 0x110000C7, kAllModels, false },
    { 1, Kind::option, 22074, 0x110000D4, kAllModels, false },
    { 1, Kind::push, IDC_CLOCK_FILE, 0x110000F4, kAllModels, false },
    { 2, Kind::slider, OptDlg::SLIDER_DRIVING_ACCELERATOR, 0, kAllModels, false },
    { 2, Kind::slider, OptDlg::SLIDER_SHARPNESS, 0, kModel0, false },
    { 2, Kind::slider, OptDlg::SLIDER_NIGHT_BRIGHT, 0, kModel0, false },
    { 2, Kind::slider, OptDlg::SLIDER_MIC_VOLUME, 0, kAllModels, false },
    { 2, Kind::slider, OptDlg::SLIDER_SPEAKER_VOLUME, 0, kAllModels, false },
    { 2, Kind::option, 22028, 0x110000A8, kAllModels, true },
    { 2, Kind::option, 22029, 0x110000A9, kAllModels, false },
    { 3, Kind::option, 22032, 0x110000C1, kModel0, false },
    { 3, Kind::option, 22033, 0x110000C2, kModel0, true },
    { 3, Kind::slider, OptDlg::SLIDER_PARKING_ACCELERATOR, 0, kAllModels, false },
    { 3, Kind::slider, OptDlg::SLIDER_PARKING_MOTION, 0, kAllModels, false },
    { 3, Kind::option, 22039, 0x110000CD, kAllModels, false },
    { 3, Kind::option, 22044, 0x110000CE, kAllModels, false },
    { 3, Kind::option, 22045, 0x110000CA, kAllModels, false },
    { 3, Kind::option, 22048, 0x110000D8, kAllModels, false },
    { 3, Kind::option, 22046, 0x110000CF, kNotModel2, false },
    { 3, Kind::option, 22047, 0x110000D0, kNotModel2, true },
    { 3, Kind::option, 22049, 0x110000D1, kNotModel2, false },
    { 3, Kind::slider, OptDlg::SLIDER_PARK_EVENT_RATIO, 0, kAllModels, false },
    { 4, Kind::option, 22052, 0x110000E2, kAllModels, true },
    { 4, Kind::option, 22053, 0x110000E3, kAllModels, false },
    { 4, Kind::option, 22063, 0x110000E8, kAllModels, true },
    { 4, Kind::option, 22064, 0x110000E9, kAllModels, false },
    { 4, Kind::option, 22065, 0x110000EA, kAllModels, false },
    { 4, Kind::option, 22067, 0x110000EB, kAllModels, true },
    { 4, Kind::option, 22068, 0x110000EC, kAllModels, false },
    { 4, Kind::push, IDC_FORMAT, 0x11000094, kAllModels, false },
    { 4, Kind::slider, OptDlg::SLIDER_FORMAT_PROGRESS, 0, kAllModels, false },
    { 5, Kind::option, 22087, 0x100000D1, kAllModels, true },
    { 5, Kind::option, 22088, 0x100000D2, kAllModels, false },
    { 5, Kind::option, 22089, 0x100000D3, kAllModels, true },
    { 5, Kind::option, 22090, 0x100000D4, kAllModels, false },
    { 5, Kind::option, 22097, 0x100000D5, kAllModels, false },
    { 5, Kind::option, 22098, 0x100000D6, kAllModels, false },
    { 5, Kind::option, 22099, 0x100000D7, kAllModels, false },
    { 5, Kind::option, 22100, 0x100000D8, kAllModels, false },
};

// "1" to "5" for 0 to 4, the sharpness label; empty otherwise.
std::wstring SharpnessText(int value) { return value >= 0 && value <= 4 ? std::to_wstring(value + 1) : L""; }
// "20%", "40%" or "60%" for positions 0 to 2; any other value gives empty text, which SetLabel
// ignores, leaving the label as it was.
std::wstring RatioText(int value)
{
    static constexpr const wchar_t* kTexts[] = { L"20%", L"40%", L"60%" };
    return value >= 0 && value <= 2 ? kTexts[value] : L"";
}
// The parking-motion slider's stored values by position, per family.
constexpr int kMotionFamilyA[5] = { 0, 1, 2, 3, 4 };
// Where IsNonWexaModel() holds the position itself is stored; otherwise position 3, say, is stored
// as 50.
constexpr int kMotionFamilyB[5] = { 0, 20, 40, 50, 70 };

// Decimal text of a 64-bit value, used for labels and as the text the setters parse back.
std::wstring Number(std::int64_t value) { return platform::format(L"%lld", static_cast<long long>(value)); }

} // namespace

// Range, creation position and label of each slider; its ids, components and
// the page panel its rectangle is measured from.
struct OptDlg::SliderRow {
    Slider slider;
    UINT id, labelId;
    eComponentID component, labelComponent;
    // The page whose PanelRect is passed to GetRect along with the slider's and the label's
    // components.
    int originPage;
    // The range given to SetRange and the position set when created.
    int minimum, maximum, position;
    // The label's text when created.
    const wchar_t* label;
    // A hidden slider and its label are created without WS_VISIBLE.
    bool hidden;
};

namespace {
// The driving accelerator and the microphone share ids 22017/22018: sliders
// are told apart by their windows.
constexpr OptDlg::SliderRow kSliderRows[OptDlg::SLIDER_COUNT] = {
    { OptDlg::SLIDER_DRIVING_ACCELERATOR, 22017, 22018, 0x1100008B, 0x1100008C, 1, 0, 2, 1, L"1", false },
    { OptDlg::SLIDER_MIC_VOLUME, 22017, 22018, 0x1100008D, 0x1100008E, 2, 0, 1, 0, L"1", false },
    { OptDlg::SLIDER_SHARPNESS, 22021, 22022, 0x110000A1, 0x110000A2, 2, 0, 4, 2, L"3", false },
    { OptDlg::SLIDER_NIGHT_BRIGHT, 22023, 22024, 0x110000A3, 0x110000A4, 2, 1, 5, 1, L"1", false },
    { OptDlg::SLIDER_PARK_EVENT_RATIO, 22095, 22096, 0x110000D2, 0x110000D3, 3, 0, 2, 0, L"20%", false },
    { OptDlg::SLIDER_SPEAKER_VOLUME, 22054, 22055, 0x110000E4, 0x110000E5, 2, 0, 1, 0, L"1", false },
    { OptDlg::SLIDER_PARKING_ACCELERATOR, 22042, 22043, 0x110000CB, 0x110000CC, 3, 1, 5, 3, L"3", false },
    { OptDlg::SLIDER_PARKING_MOTION, 22040, 22041, 0x110000C8, 0x110000C9, 3, 0, 4, 3, L"2", false },
    { OptDlg::SLIDER_FORMAT_PROGRESS, 22077, 22078, 0x110000F8, 0x110000F9, 4, 0, 100, 0, L"0", true },
};
} // namespace

std::uint64_t OptDlg::s_lastProgress = 0;

// A window still open when the object goes is destroyed here.
OptDlg::~OptDlg()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL OptDlg::Create(UINT nIDTemplate, CWnd* pParent)
{
    // The built-in template is registered only for IDD and only once; any other id goes to
    // CDialog::Create as given.
    if (nIDTemplate == IDD && !platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, editor_template());
    return CDialog::Create(nIDTemplate, pParent);
}

BOOL OptDlg::OnInitDialog()
{
    // The base call runs first; then both combo wrappers are bound to the template's ComboBox
    // windows, so later SkinCombo, AddString and GetCurSel act on them.
    CDialog::OnInitDialog();
    m_cbTimeZone.SubclassDlgItem(IDC_TIME_ZONE, this);
    m_cbDrive.SubclassDlgItem(IDC_DRIVE, this);
    // The clock line and clockText hold the time from the start, so nothing
    // written in the first second is empty; the line ticks while it is seen.
    RefreshClock();
    return TRUE;
}

// A null store keeps the ResStorage already set; the catalogue is replaced even by null.
void OptDlg::SetDataDir(DataDirStruct* catalogue, ResStorage* store)
{
    m_pDataDir = catalogue;
    if (store)
        m_pResStorage = store;
}

// Pages 1 to 3 depend on the camera model; page 3 gives 0 for a model outside 0 to 3, and page 5
// or any other number gives the same default component.
eComponentID OptDlg::PanelComponent(int page) const
{
    const int model = GetCameraModel();
    switch (page) {
    case 1:
        return model == 0 ? 0x11000089 : 0x11000095;
    case 2:
        return model == 0 ? 0x110000A0 : 0x110000AB;
    case 3:
        switch (model) {
        case 0:
            return 0x110000C0;
        case 1:
        case 3:
            return 0x11000096;
        case 2:
            return 0x11000097;
        default:
            return 0;
        }
    case 4:
        return 0x110000E0;
    default:
        return 0x100000BE;
    }
}

RECT OptDlg::PanelRect(int page) const
{
    const eComponentID component = PanelComponent(page);
    // A page without a component gets an empty rectangle instead of a lookup.
    return component ? m_pResStorage->GetRect(component, RECT {}) : RECT {};
}

// Builds the skinned controls once: with no store or window it returns 0 and can be called again
// later; once built, every later call returns 1 and creates nothing.
int OptDlg::CreateSkinControls()
{
    if (!m_pResStorage || !m_hWnd || m_bSkinned)
        return m_bSkinned ? 1 : 0;
    m_bSkinned = true;
    const ResStorage& store = *m_pResStorage;
    const RECT none {};
    const CRect size = store.GetRect(kEditorSize, none);
    // The editor takes its width and height from the skin but keeps its position.
    SetWindowPos(nullptr, 0, 0, size.Width(), size.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    CreatePushButton(m_btnSave, IDC_SAVE, 0x1000007F, *this);
    CreatePushButton(m_btnClose, IDC_CLOSE, 0x10000084, *this);
    SkinControl(store, kTitle, none, this, m_stTitle, IDC_TITLE, BWF_CACHEBITMAP, nullptr, kPanelStyle);
    m_stTitle.SetResizeMode(kMoveOnly, m_hWnd);

    // Pages are built 1 to 5; the clock line is moved when page 1 is built and both combos are
    // skinned when page 4 is.
    for (int page = 1; page <= 5; ++page) {
        CreatePage(page);
        if (page == 1) {
            const CRect clock = store.GetRect(kClockEdit, none);
            if (CWnd* edit = GetDlgItem(IDC_CLOCK))
                edit->MoveWindow(clock.left, clock.top, clock.Width(), clock.Height());
        } else if (page == 4) {
            // Only these two zones are added here, so SetTimeZone can select only indices 0 and 1.
            SkinCombo(m_cbTimeZone, kTimeZoneCombo);
            if (m_cbTimeZone.m_hWnd) {
                m_cbTimeZone.AddString(L"UTC + 6:30 Myanmar");
                m_cbTimeZone.AddString(L"UTC + 9:00 Seoul");
            }
            SkinCombo(m_cbDrive, kDriveCombo);
            FillDriveCombo();
        }
    }
    return 1;
}

void OptDlg::CreatePage(int page)
{
    const ResStorage& store = *m_pResStorage;
    const eComponentID component = PanelComponent(page);
    // An invalid model is only traced; the page is still built with component 0.
    if (!component)
        platform::trace("invalid model");
    CStaticEx& panel = m_pages[page - 1];
    // A missing component gives an empty rectangle and no bitmaps; the panel is still made.
    SkinControl(store, component, RECT {}, this, panel, kPageIds[page - 1], BWF_CACHEBITMAP, nullptr, kPanelStyle);
    panel.SetResizeMode(kMoveOnly, m_hWnd);
    const int model = GetCameraModel();
    for (const PageRow& row : kPageRows) {
        // Rows of other pages, or not for this model, are skipped; e.g. model 2 gets no 22046,
        // 22047 or 22049 buttons, so GetButton returns null for them and CheckGroup passes over
        // them.
        if (row.page != page || !ForModel(row.models, model))
            continue;
        switch (row.kind) {
        case Kind::option:
            CreateOptionButton(row.id, row.component, panel, row.checked);
            break;
        case Kind::push:
            // The table has just two push rows, so any push row other than the clock file button
            // is the format button.
            CreatePushButton(row.id == IDC_CLOCK_FILE ? m_btnClock : m_btnFormat, row.id, row.component, panel);
            break;
        case Kind::slider:
            // For a slider row, row.id holds its Slider value.
            CreateSlider(kSliderRows[row.id], panel);
            break;
        }
    }
    if (page == 5) {
        // The rear channel's offset has a label but no control in this release.
        SkinControl(store, kRearCamSyncLabel, PanelRect(5), &panel, m_stRearCamSync, IDC_REAR_CAM_SYNC,
            SXF_TEXT | BWF_TRANSPARENT, panel.m_hWnd, kPanelStyle);
        m_stRearCamSync.SetComponentBitmaps(store.GetBitmaps(kLabelBitmaps));
        m_stRearCamSync.SetWindowText(m_settings.rearCamSyncText.c_str());
        m_stRearCamSync.ShowWindow(SW_HIDE);
        // The model buttons exist only once page 5's rows are created, so they are checked here.
        CheckModelButtons();
    }
}

void OptDlg::CreatePushButton(CButtonEx& button, UINT id, eComponentID component, CWnd& parent)
{
    // Notifications go to the editor, so OnCommand sees clicks from buttons that sit on page
    // panels.
    SkinControl(*m_pResStorage, component, RECT {}, &parent, button, id, BXF_REGION | BWF_HOVER, nullptr, kPushStyle);
    button.SetNotifyWnd(m_hWnd);
}

void OptDlg::CreateOptionButton(UINT id, eComponentID component, CWnd& parent, bool checked)
{
    // The editor owns each option button through m_options, keyed by id; if Create fails no entry
    // is added and GetButton returns null for that id.
    auto button = std::make_unique<CButtonEx>();
    const RECT rect = m_pResStorage->GetRect(component, RECT {});
    if (!button->Create(&parent, rect, id, kPushStyle))
        return;
    button->ModifyFlags(0, BXF_CHECKBOX, FALSE);
    button->SetComponentBitmaps(m_pResStorage->GetBitmaps(kOptionBitmaps));
    button->SetNotifyWnd(m_hWnd);
    button->SetCheck(checked);
    m_options[id] = std::move(button);
}

void OptDlg::CreateSlider(const SliderRow& row, CWnd& parent)
{
    const ResStorage& store = *m_pResStorage;
    const RECT origin = PanelRect(row.originPage);
    CSliderCtrlEx& slider = m_sliders[row.slider];
    CStaticEx& label = m_labels[row.slider];
    // Slider and label are created separately, and a failed Create skips only that control's
    // setup.
    const DWORD sliderStyle = row.hidden ? WS_CHILD : kSliderStyle;
    if (slider.Create(&parent, store.GetRect(row.component, origin), row.id, sliderStyle)) {
        slider.ModifyFlags(0, BWF_TRANSPARENT, FALSE);
        // The panel is the background window, as the slider is drawn transparent over it.
        slider.SetBkgndWnd(parent.m_hWnd);
        slider.SetComponentBitmaps(store.GetBitmaps(kSliderBitmaps));
        slider.SetMargins(CRect(), CRect());
        slider.SetNotifyWnd(m_hWnd);
        slider.SetRange(row.minimum, row.maximum);
        slider.SetPos(row.position);
    }
    // A hidden row's label also leaves out WS_VISIBLE.
    const DWORD labelStyle = row.hidden ? WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN : kPanelStyle;
    if (label.Create(&parent, store.GetRect(row.labelComponent, origin), row.labelId, labelStyle)) {
        label.ModifyFlags(0, SXF_TEXT | BWF_TRANSPARENT, FALSE);
        label.SetBkgndWnd(parent.m_hWnd);
        label.SetComponentBitmaps(store.GetBitmaps(kLabelBitmaps));
        label.SetWindowText(row.label);
    }
}

void OptDlg::SkinCombo(CSkinComboBox& combo, eComponentID component)
{
    // A combo never bound to a window is left unskinned.
    if (!combo.m_hWnd)
        return;
    const ResStorage& store = *m_pResStorage;
    const CRect rect = store.GetRect(component, RECT {});
    CRect own;
    combo.GetWindowRect(&own);
    // Takes the skin's left, top and width but keeps its own height, the template's field height.
    combo.MoveWindow(rect.left, rect.top, rect.Width(), own.Height());
    const auto b = store.GetBitmaps(component);
    // Expects at least seven bitmaps for the component, indices 0 to 6.
    combo.SetBitmaps(b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
    combo.SetColors(store.GetComboHighlightColor(component, 1), store.GetComboHighlightColor(component, 0));
    combo.SetListColors(store.GetComboNormalColor(component, 1), store.GetComboNormalColor(component, 0));
}

CButtonEx* OptDlg::GetButton(UINT id)
{
    // The four fixed push buttons come first, then option buttons by id; any other id gives null.
    switch (id) {
    case IDC_SAVE:
        return &m_btnSave;
    case IDC_CLOSE:
        return &m_btnClose;
    case IDC_CLOCK_FILE:
        return &m_btnClock;
    case IDC_FORMAT:
        return &m_btnFormat;
    }
    const auto it = m_options.find(id);
    return it == m_options.end() ? nullptr : it->second.get();
}

// Shows only the chosen page's panel; the drive combo belongs to the editor, not the page panel,
// so it is shown and hidden with page 4 here.
void OptDlg::ShowPage(int page)
{
    for (int n = 1; n <= 5; ++n)
        if (m_pages[n - 1].m_hWnd)
            m_pages[n - 1].ShowWindow(n == page ? SW_SHOW : SW_HIDE);
    if (m_cbDrive.m_hWnd)
        m_cbDrive.ShowWindow(page == 4 ? SW_SHOW : SW_HIDE);
}

void OptDlg::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CDialog::OnShowWindow(bShow, nStatus);
    // Hidden, which is most of the time, the clock would wake the program every second for nothing.
    if (!bShow) {
        KillTimer(TIMER_OPT_CLOCK);
        return;
    }
    // Refreshed before the timer starts, so the line is current as soon as it is seen.
    RefreshClock();
    SetTimer(TIMER_OPT_CLOCK, kClockMs);
    // HIWORD of this wParam is 0, which is BN_CLICKED, so OnCommand handles it as a click of
    // setting button kCommandFirst + 1 when that id lies in its range.
    SendMessage(WM_COMMAND, kCommandFirst + 1, reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL OptDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // A new time zone choice is stored at once.
    if (id == IDC_TIME_ZONE && code == CBN_SELCHANGE) {
        OnTimeZoneSelChange();
        return TRUE;
    }
    // Focus on the read-only clock line is sent back to the editor.
    if (id == IDC_CLOCK && code == EN_SETFOCUS) {
        OnClockEditSetFocus();
        return TRUE;
    }
    // Clicks from the setting buttons' id range all go to OnSettingButton.
    if (id >= kCommandFirst && id <= kCommandLast && code == BN_CLICKED) {
        OnSettingButton(id);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void OptDlg::OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar)
{
    const HWND bar = pScrollBar ? pScrollBar->m_hWnd : nullptr;
    const int position = static_cast<int>(nPos);
    // Matched by window handle in this order; the format progress slider is absent, so its scroll
    // messages change no setting.
    static constexpr Slider kMatchOrder[] = { SLIDER_DRIVING_ACCELERATOR, SLIDER_MIC_VOLUME, SLIDER_SHARPNESS,
        SLIDER_NIGHT_BRIGHT, SLIDER_PARK_EVENT_RATIO, SLIDER_SPEAKER_VOLUME, SLIDER_PARKING_ACCELERATOR,
        SLIDER_PARKING_MOTION };
    const Slider* match = bar ? std::find_if(std::begin(kMatchOrder), std::end(kMatchOrder),
                                    [&](Slider s) { return m_sliders[s].m_hWnd == bar; })
                              : std::end(kMatchOrder);
    // Values change both while the thumb is dragged and when scrolling ends; other scroll codes
    // only reach the base handler.
    if (match != std::end(kMatchOrder) && (nSBCode == SB_THUMBTRACK || nSBCode == SB_ENDSCROLL)) {
        CameraSettings& s = m_settings;
        switch (*match) {
        case SLIDER_DRIVING_ACCELERATOR:
            if (position >= 0 && position <= 2) {
                s.drivingAccelerator = position;
                SetLabel(*match, Number(position));
            }
            break;
        case SLIDER_MIC_VOLUME:
            s.micVolume = position;
            SetLabel(*match, Number(position));
            break;
        case SLIDER_SHARPNESS:
            s.sharpness = position;
            SetLabel(*match, SharpnessText(position));
            break;
        case SLIDER_NIGHT_BRIGHT:
            // The slider runs 1 to 5 and the setting is one lower: position 3 is stored as 2,
            // while the label shows 3.
            s.nightBright = position - 1;
            SetLabel(*match, Number(position));
            break;
        case SLIDER_PARK_EVENT_RATIO:
            // On WEXA this message is shown and the slider goes back to the stored ratio, so the
            // setting does not change.
            if (GetCameraModel() == CAMERA_MODEL_WEXA) {
                Ask(IDS_WEXA_NO_PARTITION_CHANGE, MB_OK);
                m_sliders[*match].SetPos(s.parkEventRatio);
            } else {
                s.parkEventRatio = position;
                SetLabel(*match, RatioText(position));
            }
            break;
        case SLIDER_SPEAKER_VOLUME:
            s.speakerVolume = position;
            SetLabel(*match, Number(position));
            break;
        case SLIDER_PARKING_ACCELERATOR:
            // Also stored one below the position: position 4 gives 3.
            s.parkingAccelerator = position - 1;
            SetLabel(*match, Number(position));
            break;
        case SLIDER_PARKING_MOTION:
            if (position >= 0 && position <= 4) {
                // Position 2 is stored as 2 or as 40, depending on the family; a stored 0 is
                // labelled "OFF".
                s.parkingMotion = IsNonWexaModel() ? kMotionFamilyA[position] : kMotionFamilyB[position];
                SetLabel(*match, s.parkingMotion == 0 ? L"OFF" : Number(s.parkingMotion));
            }
            break;
        default:
            break;
        }
    }
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

void OptDlg::SetLabel(Slider slider, const std::wstring& text)
{
    CStaticEx& label = m_labels[slider];
    // Empty text leaves the label as it was; Invalidate(FALSE) repaints without erasing, as labels
    // are drawn transparent over their panel.
    if (!label.m_hWnd || text.empty())
        return;
    label.SetWindowText(text.c_str());
    label.Invalidate(FALSE);
}

void OptDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_OPT_CLOCK)
        RefreshClock();
    CDialog::OnTimer(nIDEvent);
}

void OptDlg::RefreshClock()
{
    // The shown line and clockText come from the same call to time, so both hold the same second.
    const std::time_t now = std::time(nullptr);
    std::tm t {};
    localtime_r(&now, &t);
    const std::wstring line = platform::format(L"Local Time  -  %4d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (CWnd* edit = GetDlgItem(IDC_CLOCK))
        edit->SetWindowText(line.c_str());
    m_settings.clockText = MakeClockText(now);
}

void OptDlg::OnTimeZoneSelChange()
{
    // Stores the selected index, or -1 when nothing is selected.
    m_settings.timeZone = m_cbTimeZone.GetCurSel();
    m_cbTimeZone.Invalidate();
}

void OptDlg::OnClockEditSetFocus() { SetFocus(); }

// Returns FALSE, so the editor does no background erasing of its own.
BOOL OptDlg::OnEraseBkgnd(CDC*) { return FALSE; }

BOOL OptDlg::PreTranslateMessage(MSG* pMsg)
{
    // Neither closes the modeless editor nor presses its focused button.
    if (pMsg->message == WM_KEYDOWN
        && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN || pMsg->wParam == VK_SPACE
            || pMsg->wParam == VK_CANCEL))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

int OptDlg::Ask(UINT stringId, UINT type, const std::wstring& text)
{
    platform::MessageBoxRequest box;
    box.owner = m_hWnd;
    // Given text wins; otherwise the string is loaded in the store's language, or language 0
    // without a store. Returns the message box's result.
    box.text = text.empty() ? LoadString(g_hResStrings, stringId, m_pResStorage ? m_pResStorage->GetLanguageId() : 0)
                            : text;
    box.caption = kBoxCaption;
    box.type = type;
    box.string_id = stringId;
    return platform::user().message_box(box);
}

// ---- Loading and showing values

void OptDlg::LoadRegistrySettings()
{
    // The three display values and the rear sync text are shown after loading.
    m_settings.LoadRegistrySettings();
    SetUnitOfSpeed(Number(m_settings.unitOfSpeed).c_str());
    SetNumberOfChannel(Number(m_settings.numberOfChannel).c_str());
    Set1ChannelDisplay(Number(m_settings.oneChannelDisplay).c_str());
    if (m_stRearCamSync.m_hWnd)
        m_stRearCamSync.SetWindowText(m_settings.rearCamSyncText.c_str());
}

void OptDlg::UseDefaultConfig()
{
    // Needs both the catalogue and the store; otherwise it does nothing.
    if (m_pDataDir && m_pResStorage)
        m_pDataDir->SetKeyList(m_pResStorage->GetDefaultConfig());
}

void OptDlg::LoadConfig(int)
{
    // The int argument is not used.
    m_settings.LoadConfig(m_pDataDir);
    ShowLoadedValues();
    OfferUnfinishedRestore(false);
}

void OptDlg::ShowLoadedValues()
{
    CameraSettings& s = m_settings;
    const bool familyA = IsNonWexaModel();
    // Driving mode and parking resolution are shown only for model 0 when IsNonWexaModel() holds.
    if (familyA && GetCameraModel() == 0) {
        SetDrivingMode(Number(s.drivingFrameF).c_str());
        SetParkingResolution(Number(s.parkingResolutionF).c_str());
    }
    // Models where IsNonWexaModel() holds show the stored position; others show
    // drivingAccelerator.
    const int driving = familyA ? s.drivingAcceleratorPosition : s.drivingAccelerator;
    m_sliders[SLIDER_DRIVING_ACCELERATOR].SetPos(driving);
    SetLabel(SLIDER_DRIVING_ACCELERATOR, Number(driving));
    m_sliders[SLIDER_MIC_VOLUME].SetPos(s.micVolume);
    SetLabel(SLIDER_MIC_VOLUME, Number(s.micVolume));
    m_sliders[SLIDER_SHARPNESS].SetPos(s.sharpness);
    SetLabel(SLIDER_SHARPNESS, SharpnessText(s.sharpness));
    // In 64 bits: a file value clamped to INT_MAX must not overflow.
    const std::int64_t bright = std::int64_t { s.nightBright } + 1;
    m_sliders[SLIDER_NIGHT_BRIGHT].SetPos(static_cast<int>(std::clamp<std::int64_t>(bright, INT32_MIN, INT32_MAX)));
    // The label shows the unclamped value.
    SetLabel(SLIDER_NIGHT_BRIGHT, Number(bright));
    m_sliders[SLIDER_SPEAKER_VOLUME].SetPos(s.speakerVolume);
    SetLabel(SLIDER_SPEAKER_VOLUME, Number(s.speakerVolume));
    if (familyA) {
        m_sliders[SLIDER_PARKING_ACCELERATOR].SetPos(s.parkingAcceleratorPosition);
        SetLabel(SLIDER_PARKING_ACCELERATOR, Number(s.parkingAcceleratorPosition));
    }
    m_sliders[SLIDER_PARKING_MOTION].SetPos(s.parkingMotion);
    static constexpr const wchar_t* kMotionTexts[] = { L"OFF", L"1", L"2", L"3", L"4" };
    // Only stored values 0 to 4 change the motion label.
    if (s.parkingMotion >= 0 && s.parkingMotion <= 4)
        SetLabel(SLIDER_PARKING_MOTION, kMotionTexts[s.parkingMotion]);
    // The partition first: showing it puts the ratio's slider at 0. With no
    // partition the slider is hidden and its label keeps saying "OFF".
    SetMemoryPartition(nullptr);
    m_sliders[SLIDER_PARK_EVENT_RATIO].SetPos(s.parkEventRatio);
    if (s.memoryPartition != 0)
        SetLabel(SLIDER_PARK_EVENT_RATIO, RatioText(s.parkEventRatio));

    // Each setter gets the decimal text of a value already in m_settings, parses it back, stores
    // it and checks its buttons.
    SetRearMirror(Number(s.rearMirror).c_str());
    SetCutOffVoltage(Number(s.cutOffVoltage).c_str());
    SetAccTime(Number(s.accTime).c_str());
    SetGpsSpeedDisplay(Number(s.gpsSpeedDisplay).c_str());
    SetScreenSaverTime(Number(s.screenSaverTime).c_str());
    SetPipMode(Number(s.pipMode).c_str());
    SetMicOn(Number(s.micVolume).c_str());
    SetSpeakOn(Number(s.speakerVolume).c_str());
    SetGSensor(Number(s.drivingAccelerator).c_str());
    SetMotion(Number(s.parkingMotion).c_str());
    SetTimeZone(Number(s.timeZone).c_str());
    SetUnitOfSpeed(Number(s.unitOfSpeed).c_str());
    SetNumberOfChannel(Number(s.numberOfChannel).c_str());
    Set1ChannelDisplay(Number(s.oneChannelDisplay).c_str());
    if (m_stRearCamSync.m_hWnd)
        m_stRearCamSync.SetWindowText(s.rearCamSyncText.c_str());
}

// ---- The setters

void OptDlg::CheckGroup(std::initializer_list<UINT> ids, std::int64_t value, Otherwise otherwise)
{
    // value indexes ids. Out of range, keep changes nothing, clear unchecks all and first checks
    // only the first: three ids, value 5 and first check the first button alone.
    const bool known = value >= 0 && value < static_cast<std::int64_t>(ids.size());
    if (!known && otherwise == Otherwise::keep)
        return;
    int index = 0;
    for (UINT id : ids) {
        const bool on = known ? index == value : otherwise == Otherwise::first && index == 0;
        if (CButtonEx* button = GetButton(id))
            button->SetCheck(on);
        ++index;
    }
}

void OptDlg::SetDrivingMode(const wchar_t* text)
{
    // _wtoi gives 0 for text that is no number.
    const int mode = _wtoi(text);
    m_settings.SetDrivingMode(mode);
    if (GetCameraModel() == 0)
        CheckGroup({ 22019, 22014, 22051 }, mode, Otherwise::clear);
}

void OptDlg::SetRearMirror(const wchar_t* text)
{
    m_settings.rearMirror = _wtoi(text);
    CheckGroup({ 22028, 22029 }, m_settings.rearMirror, Otherwise::keep);
}

void OptDlg::SetParkingResolution(const wchar_t* text)
{
    const int mode = _wtoi(text);
    m_settings.SetParkingResolution(mode);
    if (GetCameraModel() == 0)
        CheckGroup({ 22032, 22033 }, mode, Otherwise::clear);
}

void OptDlg::SetCutOffVoltage(const wchar_t* text)
{
    m_settings.cutOffVoltage = _wtoi(text);
    CheckGroup({ 22037, 22038, 22074 }, m_settings.cutOffVoltage, Otherwise::keep);
}

void OptDlg::SetAccTime(const wchar_t* text)
{
    m_settings.accTime = _wtoi(text);
    // accTime 0 has no button: all four unchecked.
    if (m_settings.accTime == 0)
        CheckGroup({ 22039, 22044, 22045, 22048 }, -1, Otherwise::clear);
    else
        CheckGroup({ 22039, 22044, 22045, 22048 }, std::int64_t { m_settings.accTime } - 1, Otherwise::keep);
}

void OptDlg::SetMemoryPartition(const wchar_t* text)
{
    // Null text reuses the stored partition; values outside 0 to 2 change nothing on screen.
    if (text)
        m_settings.memoryPartition = _wtoi(text);
    const int value = m_settings.memoryPartition;
    if (value < 0 || value > 2)
        return;
    CSliderCtrlEx& ratio = m_sliders[SLIDER_PARK_EVENT_RATIO];
    if (ratio.m_hWnd) {
        if (value == 0) {
            ratio.ShowWindow(SW_HIDE);
            SetLabel(SLIDER_PARK_EVENT_RATIO, L"OFF");
        } else {
            ratio.ShowWindow(SW_SHOW);
            // Showing the ratio resets it to 0 and "20%", so callers set the stored ratio
            // afterwards.
            ratio.SetPos(0);
            SetLabel(SLIDER_PARK_EVENT_RATIO, L"20%");
        }
    }
    CheckGroup({ 22046, 22047, 22049 }, value, Otherwise::keep);
}

void OptDlg::SetGpsSpeedDisplay(const wchar_t* text)
{
    m_settings.gpsSpeedDisplay = _wtoi(text);
    CheckGroup({ 22052, 22053 }, m_settings.gpsSpeedDisplay, Otherwise::first);
}

void OptDlg::SetScreenSaverTime(const wchar_t* text)
{
    m_settings.screenSaverTime = _wtoi(text);
    CheckGroup({ 22063, 22064, 22065 }, m_settings.screenSaverTime, Otherwise::keep);
}

void OptDlg::SetPipMode(const wchar_t* text)
{
    m_settings.pipMode = _wtoi(text);
    CheckGroup({ 22067, 22068 }, m_settings.pipMode, Otherwise::keep);
}

void OptDlg::SetMicOn(const wchar_t* text)
{
    m_settings.micVolume = _wtoi(text);
    CheckGroup({ 22200, 22201 }, m_settings.micVolume, Otherwise::keep);
}

void OptDlg::SetSpeakOn(const wchar_t* text)
{
    m_settings.speakerVolume = _wtoi(text);
    CheckGroup({ 22202, 22203 }, m_settings.speakerVolume, Otherwise::keep);
}

void OptDlg::SetGSensor(const wchar_t* text)
{
    m_settings.drivingAccelerator = _wtoi(text);
    CheckGroup({ 22204, 22205, 22206 }, m_settings.drivingAccelerator, Otherwise::first);
}

void OptDlg::SetMotion(const wchar_t* text)
{
    m_settings.parkingMotion = _wtoi(text);
    CheckGroup({ 22207, 22208, 22209 }, m_settings.parkingMotion, Otherwise::first);
}

void OptDlg::SetTimeZone(const wchar_t* text)
{
    m_settings.timeZone = _wtoi(text);
    if (!m_cbTimeZone.m_hWnd)
        return;
    const int zone = m_settings.timeZone;
    // An index the list does not have clears the selection: with two entries, zone 2 gives -1.
    m_cbTimeZone.SetCurSel(zone >= 0 && zone < m_cbTimeZone.GetCount() ? zone : -1);
    m_cbTimeZone.Invalidate();
}

// Each registry display value has a button for one value and the other
// button for every other value, so a value out of range still shows a choice.
void OptDlg::SetUnitOfSpeed(const wchar_t* text)
{
    m_settings.SetUnitOfSpeed(text);
    // unitOfSpeed 1 checks 22086; any other value checks 22085.
    CheckGroup({ 22085, 22086 }, m_settings.unitOfSpeed == 1 ? 1 : 0, Otherwise::keep);
}

void OptDlg::SetNumberOfChannel(const wchar_t* text)
{
    m_settings.SetNumberOfChannel(text);
    // numberOfChannel 1 checks 22087; any other value checks 22088.
    CheckGroup({ 22087, 22088 }, m_settings.numberOfChannel == 1 ? 0 : 1, Otherwise::keep);
}

void OptDlg::Set1ChannelDisplay(const wchar_t* text)
{
    m_settings.Set1ChannelDisplay(text);
    // oneChannelDisplay 0 checks 22089; any other value checks 22090.
    CheckGroup({ 22089, 22090 }, m_settings.oneChannelDisplay == 0 ? 0 : 1, Otherwise::keep);
}

void OptDlg::CheckModelButtons()
{
    // A model outside 0 to 3 leaves all four buttons unchecked.
    const int model = GetCameraModel();
    for (int n = 0; n < 4; ++n)
        if (CButtonEx* button = GetButton(kModelButtons[n]))
            button->SetCheck(n == model);
}
