/*
 * Records, for each present the player traces, which frame number was on screen and when.
 * RecordingOutput installs itself as the picture output and the trace sink. WriteFrame reads the
 * number drawn in each picture into a two-slot table per channel. PresentNext marks which slot is
 * showing, and on_present pairs that slot's number with the trace's times. The free functions then
 * measure a list of presents; one mutex guards the table and both lists.
 */
#include "tests/playback/timing_support.h"

#include "tests/support/fixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rovana::test {

RecordingOutput::RecordingOutput()
{
    set_picture_output(this);
    set_playback_trace(this);
}

RecordingOutput::~RecordingOutput()
{
    // Uninstalls in the reverse order of the constructor.
    set_playback_trace(nullptr);
    set_picture_output(nullptr);
}

HRESULT RecordingOutput::WriteFrame(int channel, RendererKind kind, int index, BYTE* plane0)
{
    // Only the main renderer's two slots are tracked; any other write is accepted and ignored.
    if (kind != RendererKind::main || index < 0 || index > 1)
        return 0;
    PictureSurface s = surface();
    // The picture is read before taking the lock, so the lock covers only the table update.
    int frame = frame_index_of_yuyv(plane0, s.width, s.height);
    std::lock_guard lock(m_mutex);
    m_written[channel][index] = frame;
    return 0;
}

HRESULT RecordingOutput::PresentNext(int channel, RendererKind kind, int index)
{
    if (kind != RendererKind::main || index < 0 || index > 1)
        return 0;
    std::lock_guard lock(m_mutex);
    m_shown[channel] = index;
    return 0;
}

void RecordingOutput::on_present(const PresentRecord& r)
{
    std::lock_guard lock(m_mutex);
    // A channel with nothing presented yet (-1) records index -1.
    int shown = m_shown[r.channel];
    m_presents.push_back({ r.channel, shown < 0 ? -1 : m_written[r.channel][shown], r.pts, r.due, r.handed });
}

void RecordingOutput::on_seek(const SeekRecord& record)
{
    std::lock_guard lock(m_mutex);
    m_seeks.push_back(record);
}

std::vector<Present> RecordingOutput::presents(int channel) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Present> out;
    for (const Present& p : m_presents)
        if (channel < 0 || p.channel == channel)
            out.push_back(p);
    return out;
}

std::vector<SeekRecord> RecordingOutput::seeks() const
{
    std::lock_guard lock(m_mutex);
    return m_seeks;
}

int frame_index_of_yuyv(const BYTE* picture, int width, int height)
{
    if (!picture)
        return -1;
    std::vector<unsigned char> row(static_cast<size_t>(width));
    // Reads the middle row, two bytes per YUYV pixel with luma at the even bytes: for 320x180 it
    // starts 90 × 320 × 2 = 57600 bytes in.
    const BYTE* src = picture + static_cast<size_t>(height / 2) * width * 2;
    for (int x = 0; x < width; ++x)
        row[x] = src[2 * x];
    return frame_index_of(row.data(), width, 1, width);
}

int index_breaks(const std::vector<Present>& presents)
{
    int breaks = 0;
    // Indices 3, 4, 4, 6 give two breaks: one for the repeat and one for the gap.
    for (size_t i = 1; i < presents.size(); ++i)
        if (presents[i].index != presents[i - 1].index + 1)
            ++breaks;
    return breaks;
}

double mean_interval(const std::vector<Present>& presents, size_t skip)
{
    if (presents.size() < skip + 2)
        return 0;
    // With skip 0 and handed times 0, 0.05, 0.10, 0.15, this gives 0.15 / 3 = 0.05.
    return (presents.back().handed - presents[skip].handed) / static_cast<double>(presents.size() - skip - 1);
}

double handed_jitter(const std::vector<Present>& presents, size_t skip, double nominal)
{
    std::vector<double> strays;
    for (size_t i = skip + 1; i < presents.size(); ++i)
        strays.push_back(std::fabs(presents[i].handed - presents[i - 1].handed - nominal));
    if (strays.empty())
        return 0;
    // Position size × 3 / 4: with four strays it is index 3, the largest.
    const auto quartile = strays.begin() + static_cast<long>(strays.size() * 3 / 4);
    std::nth_element(strays.begin(), quartile, strays.end());
    return *quartile;
}

double stalled_time(const std::vector<Present>& presents, size_t skip, double nominal)
{
    double lost = 0;
    for (size_t i = skip + 1; i < presents.size(); ++i) {
        const double interval = presents[i].due - presents[i - 1].due;
        // With a nominal of 0.05, anything above 0.075 counts; a 0.2 jump adds 0.15.
        if (interval > nominal * 1.5)
            lost += interval - nominal;
    }
    return lost;
}

double steady_interval(const std::vector<Present>& presents, size_t skip, double nominal, int* stalls)
{
    double sum = 0;
    int n = 0;
    *stalls = 0;
    bool after_stall = false;
    for (size_t i = skip + 1; i < presents.size(); ++i) {
        double interval = presents[i].due - presents[i - 1].due;
        if (interval > nominal * 1.5) {
            ++*stalls;
            after_stall = true;
            continue;
        }
        // The timer moved on by whole pictures over a stall; the one after is on the grid again.
        if (after_stall) {
            after_stall = false;
            continue;
        }
        sum += interval;
        ++n;
    }
    return n ? sum / n : 0;
}

} // namespace rovana::test
