// The main view's transport: the 500 ms progress tick and what the skin
// buttons, the sliders, the control bar and the Space key do to a playing
// recording.
#include "app/CChildView.h"

#include "app/UiTrace.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/user_interaction.h"
#include "recordings/CameraModel.h"
#include "recordings/GpsRecord.h"
#include "recordings/SensorSample.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// The speed sliders' steps 0..6 and the signed speed of each: below 0 a slow
// divisor, above 0 a fast multiple.
constexpr int kSpeedValues[] = { -4, -3, -2, 1, 2, 3, 4 };
constexpr int kSpeedStepCount = static_cast<int>(std::size(kSpeedValues));
constexpr int kNormalSpeedStep = 3;

// The tick leaves out this many updates after a seek on the position slider
// (while the player lands), and this many after a frame step.
constexpr int kSkipAfterSeek = 3;
constexpr int kSkipAfterStep = 2;

// A GPS speed in knots to km/h, and km/h to mph.
constexpr double kKmhPerKnot = 1.852;
constexpr double kMphPerKmh = 0.6213;

std::wstring speed_label(int step)
{
    return step < kNormalSpeedStep ? platform::format(L"1/%dx", std::abs(step - 4)) : platform::format(L"%dx", step - 2);
}

// The slider position of a fraction (0..1) of a recording of `max` frames,
// truncated; never past max.
int position_of(int max, double fraction)
{
    const double position = static_cast<double>(max) * std::clamp(fraction, 0.0, 1.0);
    return position >= max ? max : static_cast<int>(position);
}

// Which of `count` items spread evenly over positions 0..max `position` falls
// on, or -1. In 64 bits: 324,000 frames times 10,800 samples is past 2^31.
int scaled_index(int position, int count, int max)
{
    if (max <= 0 || position < 0 || count <= 0)
        return -1;
    const std::int64_t index = static_cast<std::int64_t>(position) * count / max;
    return index < count ? static_cast<int>(index) : -1;
}

// A read-out of a value the recording may hold as NaN or an infinity.
double finite_or_zero(float value) { return std::isfinite(value) ? value : 0.0; }

} // namespace

void CChildView::Play()
{
    if (!HasOpenChannel()) {
        // Nothing open yet: play the one row the user picked.
        CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
        const int mark = list.GetSelectionMark();
        if (mark != -1 && list.GetSelectedCount() == 1)
            PlayRecFile(mark);
        return;
    }
    m_speedValue = 1;
    m_player.resume(m_state[0]);
    m_player.resume(m_state[1]);
    ShowPlayButton(0);
    m_paused = 0;
}

void CChildView::Pause()
{
    if (!HasOpenChannel())
        return;
    ShowPlayButton(1);
    m_player.pause(m_state[0]);
    m_player.pause(m_state[1]);
    m_paused = 1;
    SetPlaySpeed(kNormalSpeedStep, 0);
    // Paused, the ticks move nothing: the read-outs show the position paused
    // on now, not the last tick's (before a recording's first tick, the
    // previous recording's). A seek still landing is shown by its ticks.
    if (m_skipCount < kSkipAfterSeek)
        ShowPlayPosition();
}

void CChildView::TogglePlay()
{
    if (!HasOpenChannel())
        return;
    if (m_paused == 1)
        Play();
    else
        Pause();
}

void CChildView::Stop(int keepRow, int force)
{
    // Nothing stopped fills the monitor. The enlarged channel returns while
    // its stream is still open, so that the player's display mode returns
    // with the layout.
    if (HasOpenChannel())
        LeaveEnlargedView();
    CloseRecording(keepRow, force);
}

void CChildView::CloseRecording(int keepRow, int force)
{
    TraceUiStep("Stop");
    if (force || HasOpenChannel()) {
        m_paused = 1;
        m_speedValue = 1;
        if (keepRow != 1)
            m_currentRow = m_playingRow = -1;
        CloseStreams(1);
        ShowVehicleSpeed(-1.0);
        m_playingKey.clear();
    }
    SetPlaySpeed(kNormalSpeedStep, 0);
}

void CChildView::StepFrame()
{
    if (!HasOpenChannel())
        return;
    m_speedValue = 1;
    ShowPlayButton(1);
    m_player.step_frame(m_state[0]);
    m_player.step_frame(m_state[1]);
    m_skipCount = kSkipAfterStep;
    SetPlaySpeed(kNormalSpeedStep, 0);
}

void CChildView::PlayPrevious()
{
    if (!HasOpenChannel())
        return;
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    if (m_currentRow > 0 && m_currentRow < list.GetItemCount()) {
        // PlayRecFile closed the playing recording before it failed and left
        // the buttons as they were: stopped as the end of a recording leaves
        // the view, so that Play starts again.
        if (!PlayRecFile(m_currentRow - 1))
            Stop(0, 1);
    } else {
        platform::trace("Begin of file list\n");
    }
}

void CChildView::PlayNext()
{
    // Also the end rule's step after the view was stopped: no channel needed.
    if (HasNextRow()) {
        if (!PlayRecFile(m_currentRow + 1))
            Stop(0, 1);
    } else {
        platform::trace("End of file list\n");
    }
}

bool CChildView::HasNextRow()
{
    return m_currentRow >= 0 && m_currentRow < m_playlistDlg.GetListCtrl().GetItemCount() - 1;
}

int CChildView::CloseStreams(int showPlayButton)
{
    // Open channels close even when no timer was started: nothing may stay
    // open behind a stopped view.
    if (m_hTimerPlayProgress || HasOpenChannel()) {
        if (m_hTimerPlayProgress)
            KillTimer(TIMER_PLAY_PROGRESS);
        if (HasOpenChannel())
            m_player.close({ m_state[0], m_state[1] });
        m_state[0] = m_state[1] = nullptr;
        if (showPlayButton)
            ShowPlayButton(1);
    }
    m_mapDlg.ShowNotice(0);
    m_sensorDlg.ClearGraph();
    RedrawFrontWnd();
    RedrawRearWnd();
    SetPositionSliders(0);
    m_speedValue = 1;
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    if (list.m_hWnd)
        list.Invalidate(FALSE);
    // The catalogue owns both arrays and may drop the record once it is not playing.
    m_samples = nullptr;
    m_sampleCount = 0;
    m_gpsRecords = nullptr;
    m_gpsCount = 0;
    return 1;
}

void CChildView::SetPlaySpeed(int step, int apply)
{
    // A forged scroll message must not index past the table.
    step = std::clamp(step, 0, kSpeedStepCount - 1);
    m_skin.speed.SetPos(step);
    m_controlBar.SetSpeedPos(step);
    const std::wstring label = speed_label(step);
    m_speedValue = kSpeedValues[step];
    if (apply) {
        // Only a playing recording changes speed; otherwise back to 1x.
        if (!HasOpenChannel() || m_paused) {
            SetPlaySpeed(kNormalSpeedStep, 0);
            return;
        }
        const int n = std::abs(m_speedValue);
        const int multiply = m_speedValue > 0 ? 1 : 0;
        m_player.set_speed(m_state[0], n, multiply);
        m_player.set_speed(m_state[1], n, multiply);
    }
    if (m_skin.playSpeedLabel.m_hWnd) {
        m_skin.playSpeedLabel.SetWindowText(label.c_str());
        m_skin.playSpeedLabel.Invalidate(FALSE);
    }
    m_controlBar.SetSpeedLabel(label);
}

void CChildView::ShowVehicleSpeed(double knots)
{
    double value = knots * kKmhPerKnot;
    if (m_speedUnit == 1)
        value *= kMphPerKmh;
    // Truncated toward zero; NaN, infinities and values past an int show no
    // speed rather than reach an undefined conversion.
    const int speed = std::isfinite(value) && value > -1.0 && value < static_cast<double>(INT_MAX) ? static_cast<int>(value) : -1;
    const std::wstring text = speed < 0 ? L"    ---" : platform::format(L"    %d", speed);
    m_speedText = text;
    if (m_skin.speedReadout.m_hWnd) {
        m_skin.speedReadout.SetWindowText(m_speedText.c_str());
        m_skin.speedReadout.Invalidate(FALSE);
    }
    m_controlBar.SetSpeed(speed);
}

void CChildView::ShowCarNumberOsd(int flag)
{
    if (!flag)
        return;
    m_player.show_osd_text(m_state[0], m_carNumber);
    m_player.show_osd_text(m_state[1], m_carNumber);
}

void CChildView::ShowPlayButton(int flag)
{
    if (m_skin.play.m_hWnd)
        m_skin.play.ShowWindow(flag == 1 ? SW_SHOW : SW_HIDE);
    if (m_skin.pause.m_hWnd)
        m_skin.pause.ShowWindow(flag == 1 ? SW_HIDE : SW_SHOW);
    m_controlBar.SetPlayState(flag);
}

double CChildView::SeekToFraction(double fraction)
{
    // A file cut short since it opened: both channels go to the latest time
    // both still hold, rather than one past its end, and the user is told.
    if (VideoState* const lead = m_state[0] ? m_state[0] : m_state[1]) {
        const int64_t wanted = m_player.fraction_to_time(lead, fraction);
        int shortened = -1;
        int64_t held = 0;
        for (int c = 0; c < 2; ++c) {
            const int64_t until = m_state[c] ? m_player.held_until(m_state[c]) : -1;
            if (until >= 0 && until < wanted && (shortened < 0 || until < held)) {
                shortened = c;
                held = until;
            }
        }
        if (shortened >= 0) {
            for (VideoState* is : m_state)
                if (is)
                    m_player.seek_us(is, held);
            TellFileShortened(shortened);
            const int64_t whole = m_player.fraction_to_time(lead, 1.0);
            return whole > 0 ? std::clamp(static_cast<double>(held) / static_cast<double>(whole), 0.0, 1.0) : 0.0;
        }
    }
    if (m_state[0])
        m_player.seek_fraction(m_state[0], fraction);
    if (!m_state[1])
        return fraction;
    // With no front stream there is no front time to follow: the rear takes the fraction itself.
    if (!m_state[0]) {
        m_player.seek_fraction(m_state[1], fraction);
        return fraction;
    }
    // The playing recording's key, not the current row's: a refill or delete moves rows.
    const DataDirStruct::Key key(m_playingKey);
    const wchar_t* front = m_dataDir.GetFilePath(&key, 1);
    if (front && IsUnmarkedChannelName(std::wstring_view(front)))
        m_player.seek_fraction(m_state[1], fraction); // one file carries both channels
    else
        m_player.seek_us(m_state[1], m_player.fraction_to_time(m_state[0], fraction));
    return fraction;
}

void CChildView::SetPositionSliders(int position, bool byPlayback)
{
    // Playback moves no thumb the user holds: it stays under the pointer
    // until the release seeks.
    CSliderCtrlEx& barSlider = m_controlBar.GetPositionSlider();
    if (!(byPlayback && m_skin.position.IsPressed()))
        m_skin.position.SetPos(position);
    // The bar's slider follows the view's range, whoever set it.
    m_controlBar.SetPositionRange(m_skin.position.GetRangeMin(), m_skin.position.GetRangeMax());
    if (!(byPlayback && barSlider.IsPressed()))
        m_controlBar.SetPositionPos(position);
    m_curPos = position;
}

void CChildView::OnPlayProgressTimer()
{
    if (m_skipCount >= kSkipAfterSeek) {
        --m_skipCount;
        return;
    }
    // A paused view moves only after a seek or a frame step.
    if (m_paused && m_skipCount <= 0)
        return;
    if (!ShowPlayPosition())
        OnEndOfInput(m_skin.position.GetRangeMax());
}

bool CChildView::ShowPlayPosition()
{
    const int max = m_skin.position.GetRangeMax();
    VideoState* const channel = m_state[0] ? m_state[0] : m_state[1];
    if (!channel)
        return true;
    const double fraction = m_player.get_position(channel);
    if (!(fraction >= 0))
        return false;
    if (channel == m_state[0])
        ShowProgress(fraction, max);
    else
        SetPositionSliders(position_of(max, fraction), true);
    return true;
}

void CChildView::ShowProgress(double fraction, int max)
{
    const int position = position_of(max, fraction);
    SetPositionSliders(position, true);
    ShowGpsAt(position, max);
    ShowSensorAt(std::min(fraction, 1.0), position, max);
}

void CChildView::ShowGpsAt(int position, int max)
{
    if (!m_gpsRecords || m_gpsCount <= 0) {
        m_mapDlg.ShowNotice(0);
        return;
    }
    // Family A keeps a record per frame. An AVI keeps one per text chunk,
    // far fewer than frames: there the records spread over the recording.
    const int index = IsNonWexaModel() ? position : scaled_index(position, m_gpsCount, max);
    if (index < 0 || index >= m_gpsCount)
        return; // past the records: marker, notice and speed stay as they are
    const GpsRecord& record = m_gpsRecords[index];
    if (record.status == 'A' && record.sentence == 1) {
        if (m_mapDlg.MoveTo(record.latitude, record.longitude) == 1)
            m_mapDlg.ShowNotice(1);
    } else {
        m_mapDlg.ShowNotice(0);
    }
    ShowVehicleSpeed(record.speed);
}

void CChildView::ShowSensorAt(double fraction, int position, int max)
{
    if (m_sensorLoaded != 1)
        return;
    int index = IsNonWexaModel() ? position : scaled_index(position, m_sampleCount, max);
    // The cursor at the plot's right edge stands on the last sample the graph
    // spreads over it, whatever the count.
    if (position >= max)
        index = m_sampleCount - 1;
    if (m_samples && index >= 0 && index < m_sampleCount) {
        const SensorSample& sample = m_samples[index];
        m_sensorDlg.SetReadouts(finite_or_zero(sample.x), finite_or_zero(sample.y), finite_or_zero(sample.z));
    } else {
        m_sensorDlg.SetReadouts(0.0, 0.0, 0.0);
    }
    // The cursor's repaint draws the read-outs with it, in the first percent
    // too (the cursor at the left edge): never a sample behind the cursor.
    m_sensorDlg.SetCursorPercent(static_cast<int>(fraction * 100.0));
}

void CChildView::OnEndOfInput(int max)
{
    // The player reports the end once it is done; one stale reading is
    // tolerated, so the next row starts on the second tick at the end.
    if (m_endCount == 0) {
        SetPositionSliders(max, true);
        ++m_endCount;
        return;
    }
    // The next row's recording fills an enlarged channel as this one did (one
    // that cannot play returns the layout); after the last row the stop
    // returns it to the normal layout.
    if (HasNextRow())
        CloseRecording(1, 0);
    else
        Stop(1, 0);
    PlayNext();
}

void CChildView::OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar)
{
    // The control bar, the map page and a graph click send as the view's own sliders.
    const HWND bar = pScrollBar ? pScrollBar->m_hWnd : nullptr;
    const int position = static_cast<int>(nPos);
    if (bar && bar == m_skin.position.m_hWnd) {
        if (nSBCode == SB_ENDSCROLL) {
            if (HasOpenChannel()) {
                platform::tracef("cur ==== %d\n", position);
                const int max = m_skin.position.GetRangeMax();
                const double fraction = max > 0 ? std::clamp(static_cast<double>(position) / max, 0.0, 1.0) : 0.0;
                SetPositionSliders(position);
                m_sensorDlg.SetCursorPercent(static_cast<int>(fraction * 100));
                // A file cut short lands elsewhere: the sliders show where.
                if (const double sought = SeekToFraction(fraction); sought != fraction) {
                    SetPositionSliders(position_of(max, sought));
                    m_sensorDlg.SetCursorPercent(static_cast<int>(sought * 100));
                }
                m_skipCount = kSkipAfterSeek;
            } else {
                SetPositionSliders(0);
                m_sensorDlg.SetCursorPercent(0);
            }
        }
    } else if (bar && bar == m_skin.volume.m_hWnd) {
        if (nSBCode == SB_ENDSCROLL) {
            m_skin.volume.SetPos(position);
            m_controlBar.SetVolumePos(m_skin.volume.GetPos());
            m_player.set_volume(m_skin.volume.GetPos());
        }
    } else if (bar && bar == m_skin.speed.m_hWnd) {
        if (nSBCode == SB_THUMBTRACK)
            SetPlaySpeed(position, 0);
        else if (nSBCode == SB_ENDSCROLL)
            SetPlaySpeed(position, 1);
    }
    CWnd::OnHScroll(nSBCode, nPos, pScrollBar);
}

LRESULT CChildView::OnGraphSeek(WPARAM, LPARAM value)
{
    if (!HasOpenChannel())
        return 0;
    // value: ten-thousandths of the graph's width.
    const int max = m_skin.position.GetRangeMax();
    const double at = static_cast<double>(max) * (static_cast<double>(value) / 100.0) / 100.0;
    // A click is inside the graph; anything else lands on an end, not on an undefined conversion.
    const int position = !(at > 0) ? 0 : at >= max ? max : static_cast<int>(at);
    SendMessage(WM_HSCROLL, platform::make_scroll_wparam(SB_ENDSCROLL, position),
        reinterpret_cast<LPARAM>(m_skin.position.m_hWnd));
    return 0;
}

LRESULT CChildView::OnPlayError(WPARAM flag, LPARAM channel)
{
    if (flag == 2) {
        // A post from a channel closed since finds the open one's file whole.
        if ((channel == 0 || channel == 1) && m_state[channel] && m_player.held_until(m_state[channel]) >= 0)
            TellFileShortened(static_cast<int>(channel));
        return 0;
    }
    if (flag != 1) {
        Stop(0, 0); // the card scan frees the records next
        return 0;
    }
    // Each channel that fails posts once, from its read thread. A post that
    // finds no failed channel among the open ones comes from one closed since:
    // when a pulled card fails both, the first post stops and tells, the
    // second finds nothing.
    const bool frontFailed = m_state[0] && m_player.has_failed(m_state[0]);
    const bool rearFailed = m_state[1] && m_player.has_failed(m_state[1]);
    if (!frontFailed && !rearFailed)
        return 0;
    if (m_state[0] && !frontFailed) {
        CloseFailedRear();
        return 0;
    }
    Stop(0, 0);
    ReportOpenFailure(IDS_FILES_MALFORMED, {});
    return 0;
}

void CChildView::TellFileShortened(int channel)
{
    if (m_shortenedTold)
        return;
    m_shortenedTold = true;
    platform::MessageBoxRequest box;
    box.text = LoadProgramText(IDS_FILE_SHORTENED, m_langId) + L"\n" + (channel == 1 && !m_rearPath.empty() ? m_rearPath : m_frontPath);
    box.caption = L"Rovana";
    box.type = MB_OK;
    box.string_id = IDS_FILE_SHORTENED;
    platform::user().message_box(box);
}

void CChildView::CloseFailedRear()
{
    if (m_player.get_display_channel() == 1)
        ToggleFullScreen(1, 0);
    m_player.close({ m_state[1] });
    m_state[1] = nullptr;
    RedrawRearWnd();
    TraceUiStep("the rear channel failed; the front plays alone");
}

LRESULT CChildView::OnPlayerReset(WPARAM, LPARAM)
{
    platform::trace("------> reset\n");
    m_player.recreate_renderers();
    return 0;
}

LRESULT CChildView::OnTogglePlay(WPARAM, LPARAM)
{
    TraceUiStep("OnTogglePlay");
    TogglePlay();
    return 0;
}
