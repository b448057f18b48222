// CPictureEx: a static control that shows a picture (GIF, BMP, JPEG through
// the picture loader) and plays animated GIFs. An animated GIF is cut into
// one single-frame GIF per graphic block; each is decoded on its own, and an
// animation thread draws the frames one after another into an off-screen
// canvas, honouring each frame's delay and disposal, while WM_PAINT copies
// the canvas to the window.
//
// Threads: every member function is for the UI thread. The animation thread
// (one per playing control, started by Draw, joined by Stop) touches only the
// frames (fixed while it runs), the canvas and backup under m_canvasLock, the
// atomic flags, and InvalidateRect; it never sends to or waits for the UI
// thread, so Stop can join it at any time.
#pragma once

#include "platform/controls/controls.h"
#include "platform/image/picture_loader.h"
#include "platform/system/threads.h"

#include <atomic>
#include <mutex>
#include <vector>

class CPictureEx : public CStatic {
public:
    struct TFrame {
        IPicture* m_pPicture = nullptr; // released by the control
        SIZE m_frameSize {};            // pixels, from the image descriptor
        POINT m_frameOffset {};         // on the logical screen
        UINT m_nDelay = 0;              // hundredths of a second
        UINT m_nDisposal = 0;           // 0 without a graphic control extension
        // A frame without a graphic control extension has no delay at all,
        // which is not the same as a delay of 0.
        bool m_bHasControl = false;
    };

    // How the animation thread sits out a frame's delay. The default waits on
    // the exit event; tests install one that records the asked timeouts.
    class FrameWait {
    public:
        virtual ~FrameWait() = default;
        // Returns after `ms` milliseconds or once `exitEvent` is signalled,
        // whichever comes first. Animation thread.
        virtual void Wait(HANDLE exitEvent, DWORD ms) = 0;
    };

    CPictureEx();
    ~CPictureEx() override;

    // Loads a resource of the program's table (327, "GIF").
    BOOL Load(const wchar_t* szResourceName, const wchar_t* szResourceType);
    // Loads a picture file.
    BOOL Load(const wchar_t* szFileName);
    // The load both of the above end in: the bytes are parsed during the call
    // and not kept.
    BOOL Load(const BYTE* pData, DWORD dwSize);

    // Starts the animation of an animated GIF, or draws a still picture once.
    BOOL Draw();
    // Ends the animation thread; returns once it has ended.
    void Stop();
    // Stops and releases everything a load made.
    void Clear();

    BOOL HoldsGif() const { return m_bIsGIF; }
    BOOL IsAnimated() const { return m_bIsGIF && m_arrFrames.size() > 1; }
    BOOL IsAnimating() const { return m_bIsPlaying.load(); }
    int GetFrameTotal() const { return IsAnimated() ? static_cast<int>(m_arrFrames.size()) : 0; }
    SIZE GetPictureSize() const { return m_PictureSize; }
    COLORREF GetBackgroundColor() const;
    // Only once a canvas exists: stores the colour and fills the whole canvas with it.
    void SetBackgroundColor(COLORREF colour);
    void SetDrawRect(const RECT& rect) { m_PictureRect = rect; }
    RECT GetDrawRect() const { return m_PictureRect; }

    // Null restores the exit-event wait. Not while animating; the caller keeps it alive.
    void SetFrameWait(FrameWait* wait) { m_pFrameWait = wait; }
    // How long a frame stays, in milliseconds (at most 655,350).
    static DWORD FrameDelayMs(const TFrame& frame);

protected:
    void OnPaint() override;
    void OnDestroy() override;

private:
    enum class GifBlock { Unknown, AppExt, CommentExt, ControlExt, PlainText, Image, Trailer };
    // The GIF block walk over m_pRawData; every step checks the data's end.
    GifBlock GetNextBlock() const;
    // The length of the block at m_nCurrOffset; 0 for an unknown block or one
    // that runs past the data's end.
    DWORD GetNextBlockLen() const;
    BOOL SkipNextBlock();
    // The next block after application and comment extensions; Unknown when one cannot be skipped.
    GifBlock SkipNonGraphicBlocks();
    BOOL SkipNextGraphicBlock();
    // Data sub-blocks from `offset` with their terminator; 0 when they run past the end.
    DWORD GetSubBlocksLen(DWORD offset) const;
    // The next frame as a single-frame GIF in `gif`; FALSE at the end.
    BOOL ExtractNextFrame(TFrame& frame, std::vector<BYTE>& gif);
    BOOL LoadGif();
    BOOL PrepareCanvas(int width, int height);
    // The picture's size in pixels at the window's screen resolution.
    SIZE PixelSize(IPicture* picture);
    void ReleaseCanvas();
    void ThreadAnimation();
    static unsigned _ThreadAnimation(void* pParam);
    // With m_canvasLock held.
    void DisposeFrame(const TFrame& frame);
    void ReleaseBackup();

    RECT m_PictureRect {};
    SIZE m_PictureSize {};
    COLORREF m_clrBackground = RGB(255, 255, 255);
    int m_nCurrFrame = 0;
    DWORD m_nDataSize = 0;
    DWORD m_nCurrOffset = 0;
    DWORD m_nGlobalCTSize = 0;
    BOOL m_bIsGIF = FALSE;
    std::atomic<bool> m_bIsPlaying { false };
    std::atomic<bool> m_bExitThread { false };
    BOOL m_bIsInitialized = FALSE;

    // Canvas and backup: guarded by m_canvasLock once a thread may run.
    mutable std::mutex m_canvasLock;
    HDC m_hMemDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    HDC m_hDispMemDC = nullptr;
    HBITMAP m_hDispMemBM = nullptr;
    HGDIOBJ m_hDispOldBM = nullptr;
    RECT m_rcBackup {}; // where the backup goes back, canvas coordinates

    HANDLE m_hThread = nullptr;
    HANDLE m_hExitEvent = nullptr;
    // The window the animation thread invalidates, fixed while it runs.
    HWND m_hThreadWnd = nullptr;
    FrameWait* m_pFrameWait = nullptr;
    IPicture* m_pPicture = nullptr;
    const BYTE* m_pRawData = nullptr; // the data of the load in progress, else null
    std::vector<TFrame> m_arrFrames;
};
