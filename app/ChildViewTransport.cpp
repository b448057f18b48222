// The main view's transport: the 500 ms progress tick and what the skin
// buttons, the sliders, the control bar and the Space key do to a playing
// recording.
#include "app/CChildView.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"

void CChildView::Play() { m_log.push_back("Play"); }

void CChildView::Pause() { m_log.push_back("Pause"); }

void CChildView::TogglePlay() { }

void CChildView::Stop(int, int)
{
    m_log.push_back("Stop");
    if (m_state[0] || m_state[1])
        m_player.close({ m_state[0], m_state[1] });
    m_state[0] = m_state[1] = nullptr;
}

void CChildView::StepFrame() { m_log.push_back("StepFrame"); }

void CChildView::PlayPrevious() { m_log.push_back("PlayPrevious"); }

void CChildView::PlayNext() { m_log.push_back("PlayNext"); }

int CChildView::CloseStreams(int)
{
    Stop(0, 1);
    return 1;
}

void CChildView::SetPlaySpeed(int, int) { }

void CChildView::ShowVehicleSpeed(double knots)
{
    m_speedText = knots < 0 ? L"    ---" : platform::format(L"    %d", static_cast<int>(knots * 1.852));
    m_log.push_back("ShowVehicleSpeed(" + platform::to_utf8(m_speedText) + ")");
}

void CChildView::ShowCarNumberOsd(int) { }

void CChildView::ShowPlayButton(int) { }

void CChildView::SeekToFraction(double) { }

void CChildView::OnPlayProgressTimer() { }

void CChildView::OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) { CWnd::OnHScroll(nSBCode, nPos, pScrollBar); }

LRESULT CChildView::OnGraphSeek(WPARAM, LPARAM) { return 0; }

LRESULT CChildView::OnPlayError(WPARAM, LPARAM)
{
    Stop(0, 0);
    return 0;
}

LRESULT CChildView::OnPlayerReset(WPARAM, LPARAM) { return 0; }

LRESULT CChildView::OnTogglePlay(WPARAM, LPARAM)
{
    m_log.push_back("OnTogglePlay");
    TogglePlay();
    return 0;
}
