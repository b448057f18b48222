// The current pictures of the open channels: saved as image files, printed
// one page each, or handed to the defog viewer. Every capture goes into the
// view's capture buffers with their size, so a picture larger than a buffer
// is refused instead of written past it.
#include "app/CChildView.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/gdi/cbitmap.h"
#include "platform/image/image_save.h"
#include "platform/image/resources.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/window/print.h"
#include "platform/window/window.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"

#include <sys/stat.h>

#include <cstring>

namespace {

constexpr const wchar_t* kBoxCaption = L"Rovana";

// "<text>\n<detail>", put together rather than formatted, so a '%' in a path stays as it is.
std::wstring program_text(UINT id, LANGID language, const std::wstring& detail)
{
    return LoadProgramText(id, language) + L"\n" + detail;
}

// The longest a capture waits for a paused channel to present the pictures
// already on their way (two at most, a picture's time each; a slow
// recording's picture may last a second).
constexpr int kStillWaitMs = 1500;

// After a pause: the pictures a capture takes are those the paused view
// stops on, not the ones it showed when the pause was asked for.
void WaitForStillPictures(const PlayerApi& player, VideoState* const (&states)[2])
{
    for (VideoState* state : states)
        if (state)
            player.wait_still(state, kStillWaitMs);
}

// A name already taken: a file, a folder or a dangling link all count.
bool name_taken(const std::wstring& path)
{
    struct stat st {};
    return ::lstat(platform::native_path(path).c_str(), &st) == 0;
}

} // namespace

platform::OwnedBitmap CChildView::CaptureChannelBitmap(int channel)
{
    VideoState* state = m_state[channel];
    BYTE* buffer = channel == 0 ? m_captureFront.get() : m_captureRear.get();
    if (!state || !buffer)
        return {};
    int width = 0, height = 0, stride = 0;
    const int result = m_player.capture_frame_sized(state, buffer, m_captureBytes, &width, &height, &stride);
    if (result != 0 || width <= 0 || height <= 0 || stride < width * 4
        || std::size_t(stride) * std::size_t(height) > m_captureBytes) {
        platform::trace(platform::format(L"capture: channel %d: no picture (%d, %dx%d)\n", channel, result, width, height));
        return {};
    }
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // the player's rows run from the top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(std::size_t(stride) * std::size_t(height));
    if (stride == width * 4)
        return platform::OwnedBitmap(CreateDIBSectionFromBits(&info, buffer));
    // Padded rows: packed first, as the bitmap's layout wants them.
    std::vector<BYTE> packed(std::size_t(width) * 4 * std::size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + std::size_t(y) * width * 4, buffer + std::size_t(y) * stride, std::size_t(width) * 4);
    return platform::OwnedBitmap(CreateDIBSectionFromBits(&info, packed.data()));
}

void CChildView::ClearCaptureBuffers()
{
    if (m_captureFront)
        std::memset(m_captureFront.get(), 0, m_captureBytes);
    if (m_captureRear)
        std::memset(m_captureRear.get(), 0, m_captureBytes);
}

int CChildView::ShowCaptureBox(const std::wstring& text, UINT type, UINT stringId)
{
    platform::MessageBoxRequest box;
    box.text = text;
    box.caption = kBoxCaption;
    box.type = type;
    box.string_id = stringId;
    return platform::user().message_box(box);
}

void CChildView::OnCaptureToFile()
{
    if (!HasOpenChannel())
        return;
    ClearCaptureBuffers();
    Pause();
    WaitForStillPictures(m_player, m_state);

    std::wstring names[2];
    for (;;) {
        platform::SaveFileRequest request;
        request.file_name = L"*.jpg";
        request.filters = { { L"JPEG File (*.jpg)", L"*.jpg" }, { L"Bitmap File (*.bmp)", L"*.bmp" },
            { L"PNG File (*.png)", L"*.png" } };
        request.default_extension = L"jpg";
        const std::optional<std::wstring> chosen = platform::user().save_file(request);
        if (!chosen)
            return;
        // Both names are checked before anything is written.
        bool taken = false;
        for (int channel = 0; channel < 2 && !taken; ++channel) {
            names[channel] = platform::ChannelImagePath(*chosen, channel);
            if (m_state[channel] && name_taken(names[channel])) {
                ShowCaptureBox(LoadString(g_hResStrings, IDS_FILE_EXISTS, m_langId) + L" (" + names[channel] + L")", MB_OK,
                    IDS_FILE_EXISTS);
                taken = true;
            }
        }
        if (!taken)
            break;
    }

    for (int channel = 0; channel < 2; ++channel) {
        if (!m_state[channel])
            continue;
        const platform::OwnedBitmap bitmap = CaptureChannelBitmap(channel);
        // A file that appeared since the check is not replaced either: that is a failure too.
        if (!bitmap || !platform::SaveBitmapImage(names[channel], bitmap.get())) {
            // A full disk, a read-only folder, a name taken meanwhile: the system says which.
            const int error = bitmap ? errno : 0;
            std::wstring text = program_text(IDS_IMAGE_NOT_SAVED, m_langId, names[channel]);
            if (error != 0)
                text += L"\n" + platform::errno_text(error);
            ShowCaptureBox(text, MB_OK | MB_ICONERROR);
            return;
        }
    }
}

void CChildView::OnCaptureToPrinter()
{
    if (!HasOpenChannel())
        return;
    ClearCaptureBuffers();
    Pause();
    WaitForStillPictures(m_player, m_state);
    // One job per channel, front first: each asks for its printer.
    for (int channel = 0; channel < 2; ++channel) {
        if (!m_state[channel])
            continue;
        platform::OwnedBitmap bitmap = CaptureChannelBitmap(channel);
        if (!bitmap) {
            // No printer was asked for yet: the channel is named instead.
            ShowCaptureBox(program_text(IDS_PRINT_FAILED, m_langId, channel == 0 ? L"CH1" : L"CH2"), MB_OK | MB_ICONERROR);
            continue;
        }
        CBitmap picture;
        picture.Attach(bitmap.get());
        BITMAP info {};
        picture.GetBitmap(&info);
        PrintBitmap(this, &picture, &info);
        picture.Detach(); // the bitmap stays the handle's to delete
    }
}

void CChildView::InstallPrintFailureReport()
{
    // PrintBitmap tells the user in the view's language, the defog viewer's jobs too.
    const LANGID language = m_langId;
    platform::set_print_failure_report([language](HWND owner, const std::wstring& printer, const std::wstring& cause) {
        platform::MessageBoxRequest box;
        box.owner = owner;
        box.text = program_text(IDS_PRINT_FAILED, language, printer) + (cause.empty() ? L"" : L"\n" + cause);
        box.caption = kBoxCaption;
        box.type = MB_OK | MB_ICONERROR;
        platform::user().message_box(box);
    });
}

void CChildView::ShowDefog(int which)
{
    if (!HasOpenChannel()) {
        ShowCaptureBox(LoadString(g_hResStrings, IDS_NO_PLAYING_VIDEO, m_langId), MB_OK, IDS_NO_PLAYING_VIDEO);
        return;
    }
    LeaveEnlargedView();
    Pause();
    WaitForStillPictures(m_player, m_state);
    ClearCaptureBuffers();

    const bool wanted[2] = { which != 2, which != 1 };
    const bool one = which == 1 || which == 2;
    platform::OwnedBitmap frames[2];
    for (int channel = 0; channel < 2; ++channel) {
        if (!wanted[channel])
            continue;
        if (!m_state[channel]) {
            if (one)
                return; // the one channel asked for is closed: nothing is shown
            continue;
        }
        frames[channel] = CaptureChannelBitmap(channel);
        // A picture that could not be taken whole shows nothing rather than half a pair.
        if (!frames[channel])
            return;
    }
    // The viewer owns the bitmaps from here; the view keeps no handle to them.
    m_defogDlg.SetSourceFrames(std::move(frames[0]), std::move(frames[1]));
    m_defogDlg.Invalidate();
    ::SetWindowPos(m_defogDlg.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_defogDlg.ShowWindow(SW_SHOW);
}
