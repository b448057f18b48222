/*
 * Loads a picture from a resource, a file or memory into a memory-DC canvas of the picture's pixel
 * size. Non-GIF data and one-frame GIFs go to OleLoadPicture whole. A GIF with several frames is
 * walked block by block, and each frame is rebuilt as a standalone GIF and loaded separately. Draw
 * renders a still picture once, or starts a thread that renders each frame, waits its delay and
 * applies its disposal. OnPaint copies the canvas to the window, and m_canvasLock guards the
 * canvas between the two threads. Clear, and so every Load, stops the thread before freeing
 * anything.
 */
#include "skin/PictureEx.h"

#include "platform/base/mul_div.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/image/resources.h"
#include "platform/window/window_dc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

constexpr std::size_t GIF_HEADER_SIZE = 6;
constexpr std::size_t GIF_SCREEN_DESCRIPTOR_SIZE = 7;
// The byte that ends a GIF stream; it is also appended to every extracted frame.
constexpr BYTE GIF_TRAILER = 0x3B;
// A frame with a delay below this many hundredths, or with none, stays 100 ms:
// browsers treat such frames alike, and a delay of 0 would spin the thread.
constexpr UINT GIF_SHORTEST_DELAY = 5;
constexpr DWORD GIF_DEFAULT_WAIT_MS = 100;
// A join that takes longer than this is traced (it still completes).
constexpr DWORD STOP_TRACE_MS = 5000;
// A picture file larger than this is refused before it is read.
constexpr long MAX_PICTURE_FILE = 64L << 20;

// The exit-event wait of a real animation.
class EventWait final : public CPictureEx::FrameWait {
public:
    // The result is ignored: a signalled event and a timeout both just end the wait, and the loop
    // then reads m_bExitThread.
    void Wait(HANDLE exitEvent, DWORD ms) override { WaitForSingleObject(exitEvent, ms); }
};

// Used whenever m_pFrameWait is null.
EventWait g_eventWait;

std::string ResourceNameText(const wchar_t* name)
{
    // Integer resource IDs are not strings, so they are shown as '#' followed by the number.
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
    return platform::to_utf8(name);
}

} // namespace

CPictureEx::CPictureEx()
    : m_hExitEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr))
{
}

CPictureEx::~CPictureEx()
{
    Clear();
    CloseHandle(m_hExitEvent);
}

// ---- Loading ----------------------------------------------------------------------------

BOOL CPictureEx::Load(const wchar_t* szResourceName, const wchar_t* szResourceType)
{
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC found = FindResource(module, szResourceName, szResourceType);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    // A failure at any of the three steps leaves bytes null, so one check covers them all.
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        platform::trace("Load (resource): Error loading resource " + ResourceNameText(szResourceName) + "\n");
        return FALSE;
    }
    // The resource bytes are not copied here; Load(bytes) clears its m_pRawData pointer before it
    // returns.
    return Load(static_cast<const BYTE*>(bytes), SizeofResource(module, found));
}

BOOL CPictureEx::Load(const wchar_t* szFileName)
{
    // A null name is opened as an empty path.
    const std::string path = platform::to_utf8(szFileName ? szFileName : L"");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    struct stat info {};
    // Only regular files are read: anything else fopen opened is closed and reported as an open
    // failure.
    if (file && (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        platform::trace("Load (file): Error opening file " + path + "\n");
        return FALSE;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    // A failed ftell, a file over MAX_PICTURE_FILE (64 MiB) or a failed rewind ends the load
    // before any buffer is made.
    if (length < 0 || length > MAX_PICTURE_FILE || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        platform::trace("Load (file): Error allocating memory\n");
        return FALSE;
    }
    // An empty file reaches Load with size 0, which is too short to be taken as a GIF.
    std::vector<BYTE> data(static_cast<std::size_t>(length));
    const bool read = std::fread(data.data(), 1, data.size(), file) == data.size() && !std::ferror(file);
    std::fclose(file);
    if (!read) {
        platform::trace("Load (file): An exception occured while reading the file " + path + "\n");
        return FALSE;
    }
    // The buffer is freed when this returns, which matches Load not keeping the pointer.
    return Load(data.data(), static_cast<DWORD>(data.size()));
}

BOOL CPictureEx::Load(const BYTE* pData, DWORD dwSize)
{
    // Stops any running animation and frees the old frames and canvas first, so the thread never
    // sees the new data half made.
    Clear();
    // A null pointer is accepted only with size 0.
    if (!pData && dwSize > 0) {
        platform::trace("Load: Error locking memory\n");
        return FALSE;
    }
    // The GIF walk reads through m_pRawData; it is valid only during this call.
    m_pRawData = pData;
    m_nDataSize = dwSize;
    // Only the first six bytes decide. Anything that is not "GIF87a" or "GIF89a", including data
    // shorter than six bytes, goes to OleLoadPicture.
    m_bIsGIF = dwSize >= GIF_HEADER_SIZE
        && (std::memcmp(pData, "GIF87a", GIF_HEADER_SIZE) == 0 || std::memcmp(pData, "GIF89a", GIF_HEADER_SIZE) == 0);
    BOOL loaded = FALSE;
    if (!m_bIsGIF) {
        if (SUCCEEDED(OleLoadPicture(pData, dwSize, &m_pPicture))) {
            m_PictureSize = PixelSize(m_pPicture);
            loaded = TRUE;
        }
    } else {
        loaded = LoadGif();
    }
    m_pRawData = nullptr;
    if (!loaded) {
        Clear();
        return FALSE;
    }
    // A failed canvas undoes the whole load, so TRUE always means m_bIsInitialized is set.
    if (!PrepareCanvas(m_PictureSize.cx, m_PictureSize.cy)) {
        Clear();
        return FALSE;
    }
    return TRUE;
}

// Converts the HIMETRIC size to pixels at the window DC's resolution, or 96 when there is no DC:
// 2540 x 2540 HIMETRIC at 96 DPI gives 96 x 96.
SIZE CPictureEx::PixelSize(IPicture* picture)
{
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    HDC dc = ::GetDC(m_hWnd);
    const int ppi_x = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    const int ppi_y = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ::ReleaseDC(m_hWnd, dc);
    return SIZE { MulDiv(width, ppi_x, HIMETRIC_INCH), MulDiv(height, ppi_y, HIMETRIC_INCH) };
}

BOOL CPictureEx::LoadGif()
{
    // Needs at least the header and the screen descriptor, 13 bytes.
    if (m_nDataSize < GIF_HEADER_SIZE + GIF_SCREEN_DESCRIPTOR_SIZE)
        return FALSE;
    const BYTE* screen = m_pRawData + GIF_HEADER_SIZE;
    // Width and height are little-endian 16-bit values; bytes 0x40 0x01 give 320.
    m_PictureSize = SIZE { screen[0] | (screen[1] << 8), screen[2] | (screen[3] << 8) };
    // A lying screen size is refused before the canvas is made.
    if (!platform::picture_size_allowed(m_PictureSize.cx, m_PictureSize.cy))
        return FALSE;
    const BYTE packed = screen[4];
    // With the top bit set, the table has 2^(n+1) three-byte entries, n being the low three bits:
    // n = 7 gives 768 bytes.
    m_nGlobalCTSize = (packed & 0x80) ? 3u * (1u << ((packed & 0x07) + 1)) : 0;
    const DWORD first_block = static_cast<DWORD>(GIF_HEADER_SIZE + GIF_SCREEN_DESCRIPTOR_SIZE) + m_nGlobalCTSize;
    if (first_block > m_nDataSize)
        return FALSE;

    // The first pass only counts graphic blocks, to choose between the one-frame and the split
    // path.
    int graphic_blocks = 0;
    m_nCurrOffset = first_block;
    while (SkipNextGraphicBlock())
        ++graphic_blocks;
    if (graphic_blocks == 0)
        return FALSE;
    if (graphic_blocks == 1)
        return SUCCEEDED(OleLoadPicture(m_pRawData, m_nDataSize, &m_pPicture));

    m_nCurrOffset = first_block;
    // Each frame is loaded from its own rebuilt GIF in the reused buffer. Frames OleLoadPicture
    // rejects are dropped, and frame is reset so that no control data carries over to the next
    // one.
    TFrame frame;
    std::vector<BYTE> gif;
    while (ExtractNextFrame(frame, gif)) {
        if (SUCCEEDED(OleLoadPicture(gif.data(), gif.size(), &frame.m_pPicture)))
            m_arrFrames.push_back(frame);
        frame = TFrame {};
    }
    // Fails only when not one frame could be loaded.
    return m_arrFrames.empty() ? FALSE : TRUE;
}

// ---- The GIF block walk --------------------------------------------------------------------

CPictureEx::GifBlock CPictureEx::GetNextBlock() const
{
    // Reads the block type at m_nCurrOffset without moving. Unknown covers both the end of the
    // data and any unrecognised byte, and it stops every walk.
    if (!m_pRawData || m_nCurrOffset >= m_nDataSize)
        return GifBlock::Unknown;
    switch (m_pRawData[m_nCurrOffset]) {
    case 0x2C:
        return GifBlock::Image;
    case GIF_TRAILER:
        return GifBlock::Trailer;
    case 0x21:
        // An extension needs its label byte, which follows the introducer.
        if (m_nCurrOffset + 1 >= m_nDataSize)
            return GifBlock::Unknown;
        switch (m_pRawData[m_nCurrOffset + 1]) {
        case 0x01:
            return GifBlock::PlainText;
        case 0xF9:
            return GifBlock::ControlExt;
        case 0xFE:
            return GifBlock::CommentExt;
        case 0xFF:
            return GifBlock::AppExt;
        default:
            return GifBlock::Unknown;
        }
    default:
        return GifBlock::Unknown;
    }
}

// Walks the size-prefixed sub-blocks from offset through the zero-length terminator and returns
// their byte count, or 0 when the data ends first: bytes 3, a, b, c, 0 give 5.
DWORD CPictureEx::GetSubBlocksLen(DWORD offset) const
{
    // A 64-bit position, so adding a large length near the end cannot wrap.
    std::uint64_t at = offset;
    for (;;) {
        if (at >= m_nDataSize)
            return 0;
        const BYTE length = m_pRawData[at];
        at += 1u + length;
        if (length == 0)
            return static_cast<DWORD>(at - offset);
    }
}

DWORD CPictureEx::GetNextBlockLen() const
{
    // Every length is summed in 64 bits and checked against the data's end.
    std::uint64_t length = 0;
    const DWORD at = m_nCurrOffset;
    // head is the block's fixed part before its sub-blocks; a result of 0 means the block is cut
    // short.
    auto with_sub_blocks = [&](DWORD head) -> std::uint64_t {
        if (std::uint64_t { at } + head > m_nDataSize)
            return 0;
        const DWORD sub = GetSubBlocksLen(at + head);
        return sub ? std::uint64_t { head } + sub : 0;
    };
    switch (GetNextBlock()) {
    case GifBlock::AppExt:
        length = with_sub_blocks(14);
        break;
    case GifBlock::CommentExt:
        length = with_sub_blocks(2);
        break;
    case GifBlock::ControlExt:
        // The control extension is taken as a fixed 8 bytes without walking it; the bound check
        // below still applies.
        length = 8;
        break;
    case GifBlock::PlainText:
        length = with_sub_blocks(15);
        break;
    case GifBlock::Image: {
        // The image descriptor is 10 bytes with its packed byte at index 9. An optional local
        // table and one more byte follow before the sub-blocks.
        if (std::uint64_t { at } + 10 > m_nDataSize)
            return 0;
        const BYTE packed = m_pRawData[at + 9];
        const DWORD local_table = (packed & 0x80) ? 3u * (1u << ((packed & 0x07) + 1)) : 0;
        length = with_sub_blocks(10 + local_table + 1);
        break;
    }
    case GifBlock::Trailer:
        length = 1;
        break;
    case GifBlock::Unknown:
        return 0;
    }
    // The whole block must end inside the data; for ControlExt and Trailer this is the only bound
    // check.
    if (length == 0 || at + length > m_nDataSize)
        return 0;
    return static_cast<DWORD>(length);
}

BOOL CPictureEx::SkipNextBlock()
{
    // On failure the offset stays where it was.
    const DWORD length = GetNextBlockLen();
    if (length == 0)
        return FALSE;
    m_nCurrOffset += length;
    return TRUE;
}

// Skips application and comment extensions and returns the block it stops at, or Unknown when a
// skip fails.
CPictureEx::GifBlock CPictureEx::SkipNonGraphicBlocks()
{
    GifBlock block = GetNextBlock();
    while (block == GifBlock::AppExt || block == GifBlock::CommentExt) {
        if (!SkipNextBlock())
            return GifBlock::Unknown;
        block = GetNextBlock();
    }
    return block;
}

// One graphic block is an optional control extension, then any known blocks other than Trailer up
// to an image or plain-text block, which is skipped last.
BOOL CPictureEx::SkipNextGraphicBlock()
{
    GifBlock block = SkipNonGraphicBlocks();
    if (block == GifBlock::Unknown || block == GifBlock::Trailer)
        return FALSE;
    if (block == GifBlock::ControlExt) {
        if (!SkipNextBlock())
            return FALSE;
        for (block = GetNextBlock(); block != GifBlock::Image && block != GifBlock::PlainText; block = GetNextBlock())
            if (block == GifBlock::Unknown || block == GifBlock::Trailer || !SkipNextBlock())
                return FALSE;
    }
    return SkipNextBlock();
}

// Walks the same path as SkipNextGraphicBlock. It also records the control data and the image
// geometry, and copies the bytes from the control extension (or the image) through the image.
BOOL CPictureEx::ExtractNextFrame(TFrame& frame, std::vector<BYTE>& gif)
{
    GifBlock block = SkipNonGraphicBlocks();
    if (block == GifBlock::Unknown || block == GifBlock::Trailer)
        return FALSE;
    const DWORD start = m_nCurrOffset;
    if (block == GifBlock::ControlExt) {
        if (GetNextBlockLen() == 0)
            return FALSE;
        const BYTE* control = m_pRawData + m_nCurrOffset;
        frame.m_bHasControl = true;
        // Disposal is bits 2..4 of the packed byte. Delay is little-endian in hundredths: 0x0A
        // 0x00 gives 10, which is 100 ms.
        frame.m_nDisposal = (control[3] >> 2) & 0x07;
        frame.m_nDelay = control[4] | (control[5] << 8);
        // Its result can be ignored, since GetNextBlockLen was just checked to be nonzero.
        SkipNextBlock();
        for (block = GetNextBlock(); block != GifBlock::Image && block != GifBlock::PlainText; block = GetNextBlock())
            if (block == GifBlock::Unknown || block == GifBlock::Trailer || !SkipNextBlock())
                return FALSE;
    }
    // A plain-text frame keeps TFrame's default offset and size.
    if (block == GifBlock::Image && GetNextBlockLen() != 0) {
        const BYTE* image = m_pRawData + m_nCurrOffset;
        // Left, top, width and height are little-endian 16-bit values at descriptor bytes 1..8.
        frame.m_frameOffset = POINT { image[1] | (image[2] << 8), image[3] | (image[4] << 8) };
        frame.m_frameSize = SIZE { image[5] | (image[6] << 8), image[7] | (image[8] << 8) };
    }
    if (!SkipNextBlock())
        return FALSE;
    const DWORD end = m_nCurrOffset;
    // The standalone GIF is the file's header, screen descriptor and global table, then this
    // frame's blocks, then a trailer.
    const std::size_t head = GIF_HEADER_SIZE + GIF_SCREEN_DESCRIPTOR_SIZE + m_nGlobalCTSize;
    gif.assign(m_pRawData, m_pRawData + head);
    gif.insert(gif.end(), m_pRawData + start, m_pRawData + end);
    gif.push_back(GIF_TRAILER);
    return TRUE;
}

// ---- Canvas --------------------------------------------------------------------------------

BOOL CPictureEx::PrepareCanvas(int width, int height)
{
    // Refuses sizes the platform does not allow, before any GDI object is made.
    if (!platform::picture_size_allowed(width, height))
        return FALSE;
    // The control is resized to the picture; its position and z-order are left alone.
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HDC window_dc = ::GetDC(m_hWnd);
    // Held while the canvas handles change, since OnPaint and the animation thread read them under
    // this lock.
    std::lock_guard<std::mutex> hold(m_canvasLock);
    m_hMemDC = CreateCompatibleDC(window_dc);
    m_hBitmap = m_hMemDC ? CreateCompatibleBitmap(window_dc ? window_dc : m_hMemDC, width, height) : nullptr;
    if (window_dc)
        ::ReleaseDC(m_hWnd, window_dc);
    // On failure both handles end null, so ReleaseCanvas and OnPaint see no canvas.
    if (!m_hBitmap) {
        if (m_hMemDC)
            DeleteDC(m_hMemDC);
        m_hMemDC = nullptr;
        return FALSE;
    }
    // The first bitmap is kept so it can be reselected before the canvas bitmap is deleted.
    m_hOldBitmap = SelectObject(m_hMemDC, m_hBitmap);
    // The stored background, used by disposal 2 and by the wrap back to the first frame, is the
    // button-face colour, while the first fill uses the menu colour.
    m_clrBackground = GetSysColor(COLOR_BTNFACE);
    const RECT all { 0, 0, width, height };
    FillRect(m_hMemDC, &all, GetSysColorBrush(COLOR_MENU));
    m_bIsInitialized = TRUE;
    return TRUE;
}

// Frees the disposal-3 backup; each caller here holds m_canvasLock.
void CPictureEx::ReleaseBackup()
{
    if (!m_hDispMemDC)
        return;
    SelectObject(m_hDispMemDC, m_hDispOldBM);
    DeleteObject(m_hDispMemBM);
    DeleteDC(m_hDispMemDC);
    m_hDispMemDC = nullptr;
    m_hDispMemBM = nullptr;
    m_hDispOldBM = nullptr;
}

// The backup goes first because it was made compatible with the canvas DC.
void CPictureEx::ReleaseCanvas()
{
    std::lock_guard<std::mutex> hold(m_canvasLock);
    ReleaseBackup();
    if (m_hMemDC) {
        SelectObject(m_hMemDC, m_hOldBitmap);
        DeleteObject(m_hBitmap);
        DeleteDC(m_hMemDC);
    }
    m_hMemDC = nullptr;
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
}

COLORREF CPictureEx::GetBackgroundColor() const
{
    std::lock_guard<std::mutex> hold(m_canvasLock);
    return m_clrBackground;
}

void CPictureEx::SetBackgroundColor(COLORREF colour)
{
    // Ignored until a load succeeds, since until then there is no canvas.
    if (!m_bIsInitialized)
        return;
    std::lock_guard<std::mutex> hold(m_canvasLock);
    m_clrBackground = colour;
    const RECT all { 0, 0, m_PictureSize.cx, m_PictureSize.cy };
    // Refills the whole canvas, wiping the frame currently shown until the next render.
    FillSolidRect(m_hMemDC, &all, colour);
}

// ---- Drawing and the animation -------------------------------------------------------------

BOOL CPictureEx::Draw()
{
    if (!m_bIsInitialized) {
        platform::trace("Call one of the CPictureEx::Load() member functions before calling Draw()\n");
        return FALSE;
    }
    // Frames exist only for GIFs with several frames; the others render once below.
    if (IsAnimated()) {
        // One thread per control: a second Draw while it plays changes nothing.
        if (m_hThread)
            return TRUE;
        // The thread uses this copy of the window handle to invalidate.
        m_hThreadWnd = m_hWnd;
        unsigned id = 0;
        // Created suspended and then resumed, so m_hThread is assigned before the thread runs.
        m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &_ThreadAnimation, this, CREATE_SUSPENDED, &id));
        if (!m_hThread) {
            platform::trace("Draw: Couldn't start a GIF animation thread\n");
            return FALSE;
        }
        ResumeThread(m_hThread);
        return TRUE;
    }
    if (!m_pPicture)
        return FALSE;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    m_pPicture->get_Width(&width);
    m_pPicture->get_Height(&height);
    HRESULT rendered;
    {
        std::lock_guard<std::mutex> hold(m_canvasLock);
        // HIMETRIC y runs upward, so the source starts at height with an extent of -height to draw
        // the whole picture upright.
        rendered = m_pPicture->Render(m_hMemDC, 0, 0, m_PictureSize.cx, m_PictureSize.cy, 0, height, width, -height, nullptr);
    }
    if (FAILED(rendered))
        return FALSE;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return TRUE;
}

// A delay of 3 or no control block gives 100 ms; a delay of 50 gives 500 ms.
DWORD CPictureEx::FrameDelayMs(const TFrame& frame)
{
    if (!frame.m_bHasControl || frame.m_nDelay < GIF_SHORTEST_DELAY)
        return GIF_DEFAULT_WAIT_MS;
    // The delay field has 16 bits: at most 655,350 ms, no overflow.
    return std::min<UINT>(frame.m_nDelay, 0xFFFF) * 10;
}

unsigned CPictureEx::_ThreadAnimation(void* pParam)
{
    static_cast<CPictureEx*>(pParam)->ThreadAnimation();
    return 0;
}

// Disposal 2 fills the frame's rectangle with the background; disposal 3 copies back the saved
// area and frees it; other values leave the canvas as it is. The caller must hold m_canvasLock.
void CPictureEx::DisposeFrame(const TFrame& frame)
{
    if (frame.m_nDisposal == 2) {
        const RECT area { frame.m_frameOffset.x, frame.m_frameOffset.y, frame.m_frameOffset.x + frame.m_frameSize.cx,
            frame.m_frameOffset.y + frame.m_frameSize.cy };
        FillSolidRect(m_hMemDC, &area, m_clrBackground);
    } else if (frame.m_nDisposal == 3 && m_hDispMemDC) {
        BitBlt(m_hMemDC, m_rcBackup.left, m_rcBackup.top, m_rcBackup.right - m_rcBackup.left,
            m_rcBackup.bottom - m_rcBackup.top, m_hDispMemDC, 0, 0, SRCCOPY);
        ReleaseBackup();
    }
}

void CPictureEx::ThreadAnimation()
{
    m_bIsPlaying = true;
    // A FrameWait set in m_pFrameWait replaces the real event wait.
    FrameWait& wait = m_pFrameWait ? *m_pFrameWait : g_eventWait;
    {
        std::lock_guard<std::mutex> hold(m_canvasLock);
        // Applies the current frame's disposal once before drawing; after a Stop, m_nCurrFrame
        // still names the frame it stopped on.
        DisposeFrame(m_arrFrames[static_cast<std::size_t>(m_nCurrFrame)]);
    }
    while (!m_bExitThread) {
        // The reference stays valid because the frames are cleared only after Stop has joined this
        // thread.
        const TFrame& frame = m_arrFrames[static_cast<std::size_t>(m_nCurrFrame)];
        HRESULT rendered = E_FAIL;
        {
            std::lock_guard<std::mutex> hold(m_canvasLock);
            // Checked again under the lock, so a Stop that came during the wait for the lock does
            // not cost another render.
            if (m_bExitThread)
                break;
            // Saves the canvas under the frame before rendering it, cut to the canvas: a 50-wide
            // frame at x = 300 on a 320-wide canvas saves 20 columns. With an empty cut or a
            // failed bitmap nothing is saved, and DisposeFrame then restores nothing.
            if (frame.m_nDisposal == 3) {
                ReleaseBackup();
                // Only the part of the frame on the canvas can be restored.
                CRect area(frame.m_frameOffset.x, frame.m_frameOffset.y, frame.m_frameOffset.x + frame.m_frameSize.cx,
                    frame.m_frameOffset.y + frame.m_frameSize.cy);
                if (area.IntersectRect(area, CRect(0, 0, m_PictureSize.cx, m_PictureSize.cy))) {
                    m_rcBackup = area;
                    const int w = m_rcBackup.right - m_rcBackup.left, h = m_rcBackup.bottom - m_rcBackup.top;
                    m_hDispMemDC = CreateCompatibleDC(m_hMemDC);
                    m_hDispMemBM = m_hDispMemDC ? CreateCompatibleBitmap(m_hMemDC, w, h) : nullptr;
                    if (m_hDispMemBM) {
                        m_hDispOldBM = SelectObject(m_hDispMemDC, m_hDispMemBM);
                        BitBlt(m_hDispMemDC, 0, 0, w, h, m_hMemDC, m_rcBackup.left, m_rcBackup.top, SRCCOPY);
                    } else if (m_hDispMemDC) {
                        DeleteDC(m_hDispMemDC);
                        m_hDispMemDC = nullptr;
                    }
                }
            }
            OLE_XSIZE_HIMETRIC width = 0;
            OLE_YSIZE_HIMETRIC height = 0;
            frame.m_pPicture->get_Width(&width);
            frame.m_pPicture->get_Height(&height);
            // Each frame is rendered at its own offset and size, over what the earlier frames
            // left.
            rendered = frame.m_pPicture->Render(m_hMemDC, frame.m_frameOffset.x, frame.m_frameOffset.y,
                frame.m_frameSize.cx, frame.m_frameSize.cy, 0, height, width, -height, nullptr);
        }
        // Invalidated outside the lock; OnPaint takes the lock to copy the canvas.
        if (SUCCEEDED(rendered))
            ::InvalidateRect(m_hThreadWnd, nullptr, FALSE);
        if (m_bExitThread)
            break;
        // The exit event cuts the wait short.
        wait.Wait(m_hExitEvent, FrameDelayMs(frame));
        if (m_bExitThread)
            break;
        std::lock_guard<std::mutex> hold(m_canvasLock);
        DisposeFrame(frame);
        // After the last frame the canvas is cleared to the background before frame 0 is drawn
        // again.
        if (++m_nCurrFrame >= static_cast<int>(m_arrFrames.size())) {
            m_nCurrFrame = 0;
            const RECT all { 0, 0, m_PictureSize.cx, m_PictureSize.cy };
            FillSolidRect(m_hMemDC, &all, m_clrBackground);
        }
    }
    m_bIsPlaying = false;
}

void CPictureEx::Stop()
{
    // The flags are set before the event, so a thread woken by it sees the request to exit.
    m_bIsPlaying = false;
    m_bExitThread = true;
    // The event is manual-reset, so it stays signalled until ResetEvent below and the thread
    // cannot miss it.
    SetEvent(m_hExitEvent);
    if (m_hThread) {
        // The event cuts a delay short and the thread looks at the flag around
        // each render, so this lasts one render at most; never give up on it,
        // as the thread still uses the canvas and the frames.
        const auto start = std::chrono::steady_clock::now();
        // Waits up to STOP_TRACE_MS, then without limit, tracing how long the join took.
        if (WaitForSingleObject(m_hThread, STOP_TRACE_MS) == WAIT_TIMEOUT) {
            WaitForSingleObject(m_hThread, INFINITE);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            platform::tracef("CPictureEx::Stop: the animation thread took %lld ms to end", static_cast<long long>(took.count()));
        }
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // Reset only after the join, so the next thread's waits last their full delay.
    ResetEvent(m_hExitEvent);
    m_bExitThread = false;
}

void CPictureEx::Clear()
{
    // Stops the thread first, so nothing renders from frames or a canvas while they are freed.
    Stop();
    if (m_pPicture)
        m_pPicture->Release();
    m_pPicture = nullptr;
    for (TFrame& frame : m_arrFrames)
        if (frame.m_pPicture)
            frame.m_pPicture->Release();
    m_arrFrames.clear();
    ReleaseCanvas();
    m_PictureRect = RECT {};
    m_pRawData = nullptr;
    m_nDataSize = 0;
    m_nCurrOffset = 0;
    m_nGlobalCTSize = 0;
    m_PictureSize = SIZE {};
    m_nCurrFrame = 0;
    m_bIsGIF = FALSE;
    m_bIsInitialized = FALSE;
    // Taken under the lock because GetBackgroundColor reads this colour under it.
    std::lock_guard<std::mutex> hold(m_canvasLock);
    m_clrBackground = RGB(255, 255, 255);
}

// ---- Messages ------------------------------------------------------------------------------

void CPictureEx::OnPaint()
{
    // The paint DC begins and ends the paint even with no canvas, so the update region is still
    // validated.
    CPaintDC dc(m_hWnd);
    std::lock_guard<std::mutex> hold(m_canvasLock);
    if (!m_hMemDC)
        return;
    // When m_PictureRect has a positive width, only that part of the canvas is copied, to the
    // window's top-left; otherwise the whole picture is.
    const LONG width = m_PictureRect.right - m_PictureRect.left;
    if (width > 0)
        BitBlt(dc.GetSafeHdc(), 0, 0, width, m_PictureRect.bottom - m_PictureRect.top, m_hMemDC, m_PictureRect.left,
            m_PictureRect.top, SRCCOPY);
    else
        BitBlt(dc.GetSafeHdc(), 0, 0, m_PictureSize.cx, m_PictureSize.cy, m_hMemDC, 0, 0, SRCCOPY);
}

// The thread is stopped before the window goes, so it cannot invalidate a destroyed handle.
void CPictureEx::OnDestroy()
{
    Stop();
    CStatic::OnDestroy();
}
