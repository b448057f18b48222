// The X11 display: one X window per top-level window whose back buffer lives
// in a shared-memory segment and goes out with XShmPutImage (from ordinary
// memory with XPutImage when shared memory is not available), X input
// turned into the window layer's input. Every Xlib call of the program is in
// this file. User-interface thread, except wake().
#include "platform/base/messages.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/base/window_styles.h"
#include "platform/display/display_backend.h"
#include "platform/system/uri_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

// Older C libraries lack the name; kernels before 5.14 refuse it, and the
// pages are then faulted in as they are first drawn.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// X keysyms to virtual-key codes for the keys the program and its controls use.
UINT vk_from_keysym(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<UINT>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<UINT>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<UINT>('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12)
        return VK_F1 + static_cast<UINT>(sym - XK_F1);
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return VK_NUMPAD0 + static_cast<UINT>(sym - XK_KP_0);
    switch (sym) {
    case XK_BackSpace:
        return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Escape:
        return VK_ESCAPE;
    case XK_space:
        return VK_SPACE;
    case XK_Prior:
        return VK_PRIOR;
    case XK_Next:
        return VK_NEXT;
    case XK_End:
        return VK_END;
    case XK_Home:
        return VK_HOME;
    case XK_Left:
        return VK_LEFT;
    case XK_Up:
        return VK_UP;
    case XK_Right:
        return VK_RIGHT;
    case XK_Down:
        return VK_DOWN;
    case XK_Insert:
        return VK_INSERT;
    case XK_Delete:
        return VK_DELETE;
    case XK_Shift_L:
        return VK_LSHIFT;
    case XK_Shift_R:
        return VK_RSHIFT;
    case XK_Control_L:
        return VK_LCONTROL;
    case XK_Control_R:
        return VK_RCONTROL;
    case XK_Alt_L:
        return VK_LMENU;
    case XK_Alt_R:
        return VK_RMENU;
    case XK_Pause:
        return VK_PAUSE;
    case XK_Print:
        return VK_SNAPSHOT;
    case XK_KP_Add:
        return VK_ADD;
    case XK_KP_Subtract:
        return VK_SUBTRACT;
    case XK_KP_Multiply:
        return VK_MULTIPLY;
    case XK_KP_Divide:
        return VK_DIVIDE;
    default:
        return 0;
    }
}

// Keys whose character TranslateMessage makes from the key code itself.
bool translated_by_key_code(UINT vk)
{
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK
        || vk == VK_ESCAPE || vk == VK_TAB || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9);
}

unsigned x_cursor_shape(unsigned id)
{
    switch (id) {
    case 32513:
        return XC_xterm;
    case 32514:
        return XC_watch;
    case 32515:
        return XC_crosshair;
    case 32516:
        return XC_center_ptr;
    case 32642:
        return XC_bottom_right_corner;
    case 32643:
        return XC_bottom_left_corner;
    case 32644:
        return XC_sb_h_double_arrow;
    case 32645:
        return XC_sb_v_double_arrow;
    case 32646:
        return XC_fleur;
    case 32648:
        return XC_X_cursor;
    case 32649:
        return XC_hand2;
    default:
        return XC_left_ptr;
    }
}

struct MotifWmHints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long input_mode;
    unsigned long status;
};
constexpr unsigned long MWM_HINTS_DECORATIONS = 1ul << 1;

// Files dragged in from other X clients (XDND, receiving side only).
constexpr long XDND_VERSION = 5;
// The oldest source taken; earlier drafts of the protocol are not in use any more.
constexpr long XDND_OLDEST_VERSION = 3;
// The most a dropped uri-list may take, in bytes (some thousands of paths). A
// larger one, or one sent in INCR pieces, is refused rather than read without bound.
constexpr long MAX_DROP_BYTES = 1 << 20;
// How many entries of a source's XdndTypeList are looked at.
constexpr long MAX_OFFERED_TYPES = 256;

struct XdndAtoms {
    Atom aware = 0;
    Atom enter = 0;
    Atom position = 0;
    Atom status = 0;
    Atom leave = 0;
    Atom drop = 0;
    Atom finished = 0;
    Atom selection = 0;
    Atom type_list = 0;
    Atom action_copy = 0;
    Atom uri_list = 0;
    Atom incr = 0;
    Atom property = 0; // where the source puts the dropped uri-list, on our window
};

constexpr std::pair<const char*, Atom XdndAtoms::*> XDND_ATOM_NAMES[] = {
    { "XdndAware", &XdndAtoms::aware },
    { "XdndEnter", &XdndAtoms::enter },
    { "XdndPosition", &XdndAtoms::position },
    { "XdndStatus", &XdndAtoms::status },
    { "XdndLeave", &XdndAtoms::leave },
    { "XdndDrop", &XdndAtoms::drop },
    { "XdndFinished", &XdndAtoms::finished },
    { "XdndSelection", &XdndAtoms::selection },
    { "XdndTypeList", &XdndAtoms::type_list },
    { "XdndActionCopy", &XdndAtoms::action_copy },
    { "text/uri-list", &XdndAtoms::uri_list },
    { "INCR", &XdndAtoms::incr },
    { "ROVANA_DROPPED_FILES", &XdndAtoms::property },
};

// The drag over one of our windows; source 0 while there is none.
struct Drag {
    ::Window source = 0;
    ::Window target = 0; // our top-level X window
    bool offers_uri_list = false;
    bool accepted = false; // what the last XdndStatus said
    bool dropping = false; // XdndDrop taken, the uri-list asked for
    POINT point;           // the last position, in the window layer's screen coordinates
};

// X errors that may come and must not end the program (another client's window
// ids that are gone or made up, a server that cannot attach our shared memory)
// are counted instead, while one trap lives.
std::atomic<int> g_trapped_errors { 0 };

int count_error(Display*, XErrorEvent*)
{
    ++g_trapped_errors;
    return 0;
}

class ErrorTrap {
public:
    // `what` names the work in the trace of ignored errors.
    ErrorTrap(Display* display, const char* what)
        : m_display(display)
        , m_what(what)
    {
        XSync(m_display, False); // our earlier errors go to the usual handler
        m_errors = g_trapped_errors.load();
        m_previous = XSetErrorHandler(count_error);
    }
    ~ErrorTrap()
    {
        if (int errors = count())
            tracef("x11: %s: %d X error(s) ignored", m_what, errors);
        XSetErrorHandler(m_previous);
    }
    // The errors so far, after a round trip.
    int count()
    {
        XSync(m_display, False);
        return g_trapped_errors.load() - m_errors;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* m_display;
    const char* m_what;
    int m_errors = 0;
    XErrorHandler m_previous = nullptr;
};

// Errors from another client's window ids (gone, or made up) during drag and drop.
constexpr const char* DRAG_AND_DROP = "drag and drop";

class X11Backend;

// A back buffer's pixels in a shared-memory segment the server has attached:
// present() puts them from there, with no copy. Made and freed on the
// user-interface thread; `owner` is cleared when the back end ends first.
struct ShmBlock final : PixelBlock {
    ShmBlock(X11Backend* backend, XImage* ximage, const XShmSegmentInfo& segment)
        : owner(backend)
        , image(ximage)
        , shm(segment)
    {
        // XShmPutImage finds the segment through the image.
        image->obdata = reinterpret_cast<char*>(&shm);
    }
    ~ShmBlock() override;
    ShmBlock(const ShmBlock&) = delete;
    ShmBlock& operator=(const ShmBlock&) = delete;
    std::uint32_t* data() override { return reinterpret_cast<std::uint32_t*>(shm.shmaddr); }

    X11Backend* owner;
    XImage* image;
    XShmSegmentInfo shm;
};

// One X window.
struct TopLevel {
    ::Window xwindow = 0;
    RECT rect;
    bool mapped = false;
};

class X11Backend final : public DisplayBackend {
public:
    X11Backend(Display* display, DisplayInput& input)
        : m_display(display)
        , m_input(input)
    {
        m_screen = DefaultScreen(display);
        m_root = RootWindow(display, m_screen);
        m_visual = DefaultVisual(display, m_screen);
        m_depth = DefaultDepth(display, m_screen);
        m_gc = DefaultGC(display, m_screen);
        m_wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        m_wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
        m_motif_hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        m_net_wm_state = XInternAtom(display, "_NET_WM_STATE", False);
        m_net_wm_state_above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
        m_net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
        m_utf8_string = XInternAtom(display, "UTF8_STRING", False);
        for (auto [name, atom] : XDND_ATOM_NAMES)
            m_xdnd.*atom = XInternAtom(display, name, False);
        int major = 0;
        int minor = 0;
        Bool pixmaps = False;
        m_use_shm = XShmQueryVersion(display, &major, &minor, &pixmaps) && m_depth >= 24 && !std::getenv("ROVANA_NO_XSHM");
        int event_base = 0;
        int error_base = 0;
        m_has_shape = XShapeQueryExtension(display, &event_base, &error_base);
        if (pipe2(m_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
            m_wake_pipe[0] = m_wake_pipe[1] = -1;
        tracef("x11: depth %d, %s, %s", m_depth, m_use_shm ? "XShm" : "XPutImage", m_has_shape ? "XShape" : "no XShape");
    }

    ~X11Backend() override
    {
        // Buffers outlive the back end: the server lets go of their segments
        // now, the blocks unmap them when the buffers go.
        for (ShmBlock* block : m_blocks) {
            XShmDetach(m_display, &block->shm);
            block->owner = nullptr;
        }
        for (auto& [id, cursor] : m_cursors)
            XFreeCursor(m_display, cursor);
        XCloseDisplay(m_display);
        if (m_wake_pipe[0] >= 0) {
            close(m_wake_pipe[0]);
            close(m_wake_pipe[1]);
        }
    }

    const char* name() const override { return "x11"; }

    std::vector<MonitorDescription> monitors() const override
    {
        MonitorDescription m;
        m.area = RECT { 0, 0, DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen) };
        m.work_area = m.area;
        m.bits_per_pixel = m_depth >= 24 ? 32 : m_depth;
        m.primary = true;
        return { m };
    }

    void top_level_created(HWND hwnd, const RECT& rect, DWORD style, DWORD ex_style) override
    {
        XSetWindowAttributes attributes {};
        attributes.background_pixel = BlackPixel(m_display, m_screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask
            | KeyReleaseMask | StructureNotifyMask | FocusChangeMask | LeaveWindowMask;
        int width = std::max<int>(rect.right - rect.left, 1);
        int height = std::max<int>(rect.bottom - rect.top, 1);
        ::Window xwindow = XCreateWindow(m_display, m_root, rect.left, rect.top, static_cast<unsigned>(width),
            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
            &attributes);
        XSetWMProtocols(m_display, xwindow, &m_wm_delete, 1);
        // Every top-level window takes drags; which ones accept is decided per position.
        Atom version = XDND_VERSION;
        XChangeProperty(m_display, xwindow, m_xdnd.aware, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&version), 1);
        // Place the window where the program asked, not where the manager likes.
        XSizeHints hints {};
        hints.flags = PPosition | USPosition;
        hints.x = rect.left;
        hints.y = rect.top;
        XSetWMNormalHints(m_display, xwindow, &hints);
        TopLevel top;
        top.xwindow = xwindow;
        top.rect = rect;
        m_windows[hwnd] = top;
        m_by_xwindow[xwindow] = hwnd;
        apply_style(hwnd, style, ex_style);
    }

    void top_level_destroyed(HWND hwnd) override
    {
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end())
            return;
        if (m_drag.source && m_drag.target == it->second.xwindow) {
            if (m_drag.dropping) {
                ErrorTrap trap(m_display, DRAG_AND_DROP);
                drag_over(false);
            }
            m_drag = Drag {};
        }
        m_by_xwindow.erase(it->second.xwindow);
        XDestroyWindow(m_display, it->second.xwindow);
        m_windows.erase(it);
        XFlush(m_display);
    }

    void top_level_moved(HWND hwnd, const RECT& rect) override
    {
        TopLevel* top = find(hwnd);
        if (!top)
            return;
        top->rect = rect;
        XMoveResizeWindow(m_display, top->xwindow, rect.left, rect.top, static_cast<unsigned>(std::max<int>(rect.right - rect.left, 1)),
            static_cast<unsigned>(std::max<int>(rect.bottom - rect.top, 1)));
        XFlush(m_display);
    }

    void top_level_shown(HWND hwnd, bool visible) override
    {
        TopLevel* top = find(hwnd);
        if (!top || top->mapped == visible)
            return;
        top->mapped = visible;
        if (visible)
            XMapRaised(m_display, top->xwindow);
        else
            XUnmapWindow(m_display, top->xwindow);
        XFlush(m_display);
    }

    void set_size_limits(HWND hwnd, SIZE min, SIZE max) override
    {
        TopLevel* top = find(hwnd);
        if (!top)
            return;
        XSizeHints hints {};
        hints.flags = PPosition | USPosition | PMinSize | PMaxSize;
        hints.x = top->rect.left;
        hints.y = top->rect.top;
        hints.min_width = std::max<int>(min.cx, 1);
        hints.min_height = std::max<int>(min.cy, 1);
        hints.max_width = std::max<int>(max.cx, hints.min_width);
        hints.max_height = std::max<int>(max.cy, hints.min_height);
        XSetWMNormalHints(m_display, top->xwindow, &hints);
    }

    void top_level_restyled(HWND hwnd, DWORD style, DWORD ex_style) override { apply_style(hwnd, style, ex_style); }

    void top_level_titled(HWND hwnd, const std::wstring& title) override
    {
        TopLevel* top = find(hwnd);
        if (!top)
            return;
        std::string utf8 = to_utf8(title);
        XChangeProperty(m_display, top->xwindow, m_net_wm_name, m_utf8_string, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XStoreName(m_display, top->xwindow, utf8.c_str());
    }

    void stacking_changed(const std::vector<HWND>& order) override
    {
        std::vector<::Window> stack;
        for (HWND hwnd : order) {
            if (TopLevel* top = find(hwnd); top && top->mapped)
                stack.push_back(top->xwindow);
        }
        if (!stack.empty()) {
            XRaiseWindow(m_display, stack.front());
            XRestackWindows(m_display, stack.data(), static_cast<int>(stack.size()));
            XFlush(m_display);
        }
    }

    void top_level_shaped(HWND hwnd, int width, int height, const std::vector<std::uint8_t>& mask) override
    {
        TopLevel* top = find(hwnd);
        if (!top || !m_has_shape)
            return;
        if (mask.empty()) {
            XShapeCombineMask(m_display, top->xwindow, ShapeBounding, 0, 0, None, ShapeSet);
            XFlush(m_display);
            return;
        }
        // One rectangle per run of inside pixels on each row.
        std::vector<XRectangle> rects;
        for (int y = 0; y < height; ++y) {
            int x = 0;
            while (x < width) {
                while (x < width && !mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)])
                    ++x;
                int start = x;
                while (x < width && mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)])
                    ++x;
                if (x > start)
                    rects.push_back(XRectangle { static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(x - start), 1 });
            }
        }
        XShapeCombineRectangles(m_display, top->xwindow, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet, Unsorted);
        XFlush(m_display);
    }

    void present(HWND hwnd, const BackBuffer& buffer, const RECT& dirty) override
    {
        TopLevel* top = find(hwnd);
        if (!top || !top->mapped || buffer.width() == 0 || buffer.height() == 0)
            return;
        int left = std::max<int>(dirty.left, 0);
        int top_row = std::max<int>(dirty.top, 0);
        int right = std::min<int>(dirty.right, buffer.width());
        int bottom = std::min<int>(dirty.bottom, buffer.height());
        if (right <= left || bottom <= top_row)
            return;
        const auto* block = dynamic_cast<const ShmBlock*>(buffer.block());
        if (block && block->owner == this) {
            // The server reads the segment after this returns, while the next
            // frame may already be drawn into it: at worst one shown frame
            // mixes two, as any unsynchronised X output may.
            XShmPutImage(m_display, top->xwindow, m_gc, block->image, left, top_row, left, top_row,
                static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top_row), False);
        } else {
            // The buffer's words are already the 24/32-bit TrueColor layout of a little-endian server.
            XImage* image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0,
                reinterpret_cast<char*>(const_cast<std::uint32_t*>(buffer.data())), static_cast<unsigned>(buffer.width()),
                static_cast<unsigned>(buffer.height()), 32, buffer.width() * 4);
            if (!image)
                return;
            XPutImage(m_display, top->xwindow, m_gc, image, left, top_row, left, top_row, static_cast<unsigned>(right - left),
                static_cast<unsigned>(bottom - top_row));
            image->data = nullptr; // the pixels stay the back buffer's
            XDestroyImage(image);
        }
        XFlush(m_display);
    }

    void set_cursor(unsigned standard_id) override
    {
        unsigned shape = x_cursor_shape(standard_id);
        auto it = m_cursors.find(shape);
        if (it == m_cursors.end())
            it = m_cursors.emplace(shape, XCreateFontCursor(m_display, shape)).first;
        for (auto& [hwnd, top] : m_windows)
            XDefineCursor(m_display, top.xwindow, it->second);
        XFlush(m_display);
    }

    void set_capture(HWND top_level, bool captured) override
    {
        TopLevel* top = find(top_level);
        if (captured && top && top->mapped) {
            XGrabPointer(m_display, top->xwindow, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        } else if (!captured) {
            XUngrabPointer(m_display, CurrentTime);
        }
        XFlush(m_display);
    }

    bool pump_events() override
    {
        bool handled = false;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            translate(event);
            handled = true;
        }
        return handled;
    }

    bool wait_events(std::int64_t timeout_ms) override
    {
        // Xlib may already hold events it read with an earlier reply; the
        // descriptor would not show those.
        if (XPending(m_display) > 0)
            return true;
        pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wake_pipe[0], POLLIN, 0 } };
        int count = m_wake_pipe[0] >= 0 ? 2 : 1;
        int timeout = timeout_ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeout_ms, 1 << 30));
        poll(fds, static_cast<nfds_t>(count), timeout);
        if (count == 2 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (read(m_wake_pipe[0], drain, sizeof drain) > 0) {
            }
        }
        return true;
    }

    void wake() override
    {
        if (m_wake_pipe[1] >= 0) {
            char byte = 1;
            [[maybe_unused]] ssize_t written = write(m_wake_pipe[1], &byte, 1);
        }
    }

private:
    TopLevel* find(HWND hwnd)
    {
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? nullptr : &it->second;
    }

    HWND hwnd_of(::Window xwindow) const
    {
        auto it = m_by_xwindow.find(xwindow);
        return it == m_by_xwindow.end() ? nullptr : it->second;
    }

    void apply_style(HWND hwnd, DWORD style, DWORD ex_style)
    {
        TopLevel* top = find(hwnd);
        if (!top)
            return;
        // A window without a caption is undecorated: no title bar, no border.
        MotifWmHints hints {};
        hints.flags = MWM_HINTS_DECORATIONS;
        hints.decorations = (style & WS_CAPTION) == WS_CAPTION ? 1 : 0;
        XChangeProperty(m_display, top->xwindow, m_motif_hints, m_motif_hints, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&hints), 5);
        bool above = (ex_style & WS_EX_TOPMOST) != 0;
        if (!top->mapped) {
            if (above)
                XChangeProperty(m_display, top->xwindow, m_net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&m_net_wm_state_above), 1);
            else
                XDeleteProperty(m_display, top->xwindow, m_net_wm_state);
        } else {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = top->xwindow;
            event.xclient.message_type = m_net_wm_state;
            event.xclient.format = 32;
            event.xclient.data.l[0] = above ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
            event.xclient.data.l[1] = static_cast<long>(m_net_wm_state_above);
            XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
        XFlush(m_display);
    }

    void fall_back_from_shm(const char* why)
    {
        tracef("x11: shared memory images failed (%s); using XPutImage", why);
        m_use_shm = false;
    }

    // The server attaches the segment. The first attach is checked with a
    // round trip (a server on another host cannot attach ours); later ones
    // are taken on trust, which keeps XSync off the paint path.
    bool attach(XShmSegmentInfo& shm)
    {
        if (m_shm_checked)
            return XShmAttach(m_display, &shm);
        ErrorTrap trap(m_display, "shared memory attach");
        bool attached = XShmAttach(m_display, &shm) && trap.count() == 0;
        m_shm_checked = attached;
        return attached;
    }

public:
    std::unique_ptr<PixelBlock> make_pixel_block(int width, int height) override
    {
        if (!m_use_shm)
            return nullptr;
        XShmSegmentInfo shm {};
        XImage* image = XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr, &shm,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image) {
            fall_back_from_shm("XShmCreateImage");
            return nullptr;
        }
        // The back buffer's layout: 32-bit words, rows without padding.
        if (image->bits_per_pixel != 32 || image->bytes_per_line != width * 4) {
            XDestroyImage(image);
            fall_back_from_shm("not 32-bit pixels");
            return nullptr;
        }
        std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            XDestroyImage(image);
            fall_back_from_shm("shmget");
            return nullptr;
        }
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        bool mapped = shm.shmaddr != reinterpret_cast<char*>(-1);
        bool attached = mapped && attach(shm);
        // Marked for removal at once (Linux still lets the server attach it):
        // it goes when both sides have detached, even if we crash.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (mapped)
                shmdt(shm.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            fall_back_from_shm(mapped ? "XShmAttach" : "shmat");
            return nullptr;
        }
        // Fault the pages in now, while the window is made or sized, rather
        // than page by page in the first paint.
        madvise(shm.shmaddr, bytes, MADV_POPULATE_WRITE);
        auto block = std::make_unique<ShmBlock>(this, image, shm);
        m_blocks.insert(block.get());
        return block;
    }

    // A block's buffer went: the server lets go of the segment (after any
    // put from it still queued).
    void forget(ShmBlock& block)
    {
        XShmDetach(m_display, &block.shm);
        XFlush(m_display);
        m_blocks.erase(&block);
    }

private:
    void translate(XEvent& event)
    {
        HWND hwnd = hwnd_of(event.xany.window);
        switch (event.type) {
        case Expose: {
            // The back buffer still holds the pixels: show them again.
            if (!hwnd)
                break;
            RECT r { event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width, event.xexpose.y + event.xexpose.height };
            m_input.exposed(hwnd, r);
            break;
        }
        case ConfigureNotify: {
            if (!hwnd)
                break;
            // Only sizes come back into the window layer: positions reported
            // for a decorated window include the manager's frame, and feeding
            // them back would walk the window across the screen.
            // top->rect follows every move and size the window layer makes.
            TopLevel* top = find(hwnd);
            int width = event.xconfigure.width;
            int height = event.xconfigure.height;
            if (!top || (top->rect.right - top->rect.left == width && top->rect.bottom - top->rect.top == height))
                break;
            top->rect.right = top->rect.left + width;
            top->rect.bottom = top->rect.top + height;
            m_input.resized(hwnd, width, height);
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            POINT p { event.xbutton.x_root, event.xbutton.y_root };
            bool down = event.type == ButtonPress;
            switch (event.xbutton.button) {
            case Button1:
                m_input.mouse_button(MouseButton::left, down, p);
                break;
            case Button2:
                m_input.mouse_button(MouseButton::middle, down, p);
                break;
            case Button3:
                m_input.mouse_button(MouseButton::right, down, p);
                break;
            case Button4:
                if (down)
                    m_input.mouse_wheel(WHEEL_DELTA, p);
                break;
            case Button5:
                if (down)
                    m_input.mouse_wheel(-WHEEL_DELTA, p);
                break;
            default:
                break;
            }
            break;
        }
        case MotionNotify:
            m_input.mouse_move(POINT { event.xmotion.x_root, event.xmotion.y_root });
            break;
        case LeaveNotify:
            m_input.mouse_move(POINT { event.xcrossing.x_root, event.xcrossing.y_root });
            break;
        case KeyPress:
        case KeyRelease: {
            char text[16] = {};
            KeySym sym = 0;
            int length = XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
            UINT vk = vk_from_keysym(sym);
            if (vk)
                m_input.key(vk, event.type == KeyPress);
            // Characters no key code spells (punctuation, Latin-1) go as WM_CHAR.
            if (event.type == KeyPress && length == 1 && !translated_by_key_code(vk)) {
                auto ch = static_cast<unsigned char>(text[0]);
                if (ch >= 0x20 && ch != 0x7F)
                    m_input.character(static_cast<wchar_t>(ch));
            }
            break;
        }
        case FocusIn:
            if (hwnd)
                m_input.activated(hwnd);
            break;
        case ClientMessage:
            if (hwnd && event.xclient.message_type == m_wm_protocols && static_cast<Atom>(event.xclient.data.l[0]) == m_wm_delete) {
                m_input.close_requested(hwnd);
            } else if (hwnd && event.xclient.format == 32 && is_xdnd_message(event.xclient.message_type)) {
                ErrorTrap trap(m_display, DRAG_AND_DROP);
                xdnd_message(hwnd, event.xclient);
            }
            break;
        case SelectionNotify:
            if (hwnd) {
                ErrorTrap trap(m_display, DRAG_AND_DROP);
                dropped_data_arrived(event.xselection);
            }
            break;
        default:
            break;
        }
    }

    // ---- Files dragged in from other clients ---------------------------------

    bool is_xdnd_message(Atom type) const
    {
        return type == m_xdnd.enter || type == m_xdnd.position || type == m_xdnd.leave || type == m_xdnd.drop;
    }

    void xdnd_message(HWND hwnd, const XClientMessageEvent& message)
    {
        const long* data = message.data.l;
        auto source = static_cast<::Window>(data[0]);
        if (message.message_type == m_xdnd.enter) {
            drag_entered(message.window, source, data);
            return;
        }
        // The rest belongs to the drag that entered this window; strays are ignored.
        if (!m_drag.source || source != m_drag.source || message.window != m_drag.target)
            return;
        if (message.message_type == m_xdnd.position) {
            if (m_drag.dropping)
                return;
            auto packed = static_cast<unsigned long>(data[2]);
            POINT root { static_cast<LONG>((packed >> 16) & 0xFFFF), static_cast<LONG>(packed & 0xFFFF) };
            m_drag.point = layer_point(hwnd, root);
            m_drag.accepted = m_drag.offers_uri_list && m_input.accepts_drop(m_drag.point);
            send_status();
        } else if (message.message_type == m_xdnd.leave) {
            if (!m_drag.dropping)
                m_drag = Drag {};
        } else if (message.message_type == m_xdnd.drop) {
            if (m_drag.dropping)
                return;
            if (!m_drag.accepted) {
                drag_over(false);
                return;
            }
            m_drag.dropping = true;
            XDeleteProperty(m_display, m_drag.target, m_xdnd.property);
            XConvertSelection(m_display, m_xdnd.selection, m_xdnd.uri_list, m_xdnd.property, m_drag.target,
                static_cast<Time>(data[2]));
            XFlush(m_display);
        }
    }

    void drag_entered(::Window target, ::Window source, const long* data)
    {
        m_drag = Drag {};
        auto flags = static_cast<unsigned long>(data[1]);
        if (!source || static_cast<long>((flags >> 24) & 0xFF) < XDND_OLDEST_VERSION)
            return;
        m_drag.source = source;
        m_drag.target = target;
        for (int i = 2; i < 5; ++i)
            m_drag.offers_uri_list |= static_cast<Atom>(data[i]) == m_xdnd.uri_list;
        if ((flags & 1) && !m_drag.offers_uri_list)
            m_drag.offers_uri_list = offered_in_type_list(source);
    }

    // A source offering more than three types lists them all on its window.
    bool offered_in_type_list(::Window source)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(m_display, source, m_xdnd.type_list, 0, MAX_OFFERED_TYPES, False, XA_ATOM, &type,
                &format, &count, &after, &data)
                == Success
            && type == XA_ATOM && format == 32 && data) {
            // Xlib hands 32-bit items out as longs.
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            found = std::find(atoms, atoms + count, m_xdnd.uri_list) != atoms + count;
        }
        if (data)
            XFree(data);
        return found;
    }

    // The X server's root point in the window layer's screen coordinates: the
    // layer puts a top-level where it asked, while a window manager may have
    // moved the X window (a frame around it, another place).
    POINT layer_point(HWND hwnd, POINT root)
    {
        TopLevel* top = find(hwnd);
        int x = 0;
        int y = 0;
        ::Window child = 0;
        if (!top || !XTranslateCoordinates(m_display, top->xwindow, m_root, 0, 0, &x, &y, &child))
            return root;
        return POINT { top->rect.left + root.x - x, top->rect.top + root.y - y };
    }

    void send_to_source(Atom type, long flags, long action)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_drag.source;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_drag.target);
        event.xclient.data.l[1] = flags;
        event.xclient.data.l[type == m_xdnd.status ? 4 : 2] = action;
        XSendEvent(m_display, m_drag.source, False, NoEventMask, &event);
        XFlush(m_display);
    }

    void send_status()
    {
        // Bit 1: no rectangle of silence, send every position (the answer
        // depends on the child window under the pointer).
        long flags = (m_drag.accepted ? 1 : 0) | 2;
        send_to_source(m_xdnd.status, flags, m_drag.accepted ? static_cast<long>(m_xdnd.action_copy) : None);
    }

    // Tells the source the drop is done with (or refused) and forgets the drag.
    void drag_over(bool delivered)
    {
        send_to_source(m_xdnd.finished, delivered ? 1 : 0, delivered ? static_cast<long>(m_xdnd.action_copy) : None);
        m_drag = Drag {};
    }

    void dropped_data_arrived(const XSelectionEvent& event)
    {
        if (!m_drag.dropping || event.requestor != m_drag.target || event.selection != m_xdnd.selection)
            return;
        if (event.property != m_xdnd.property) {
            trace("x11: the drag source gave no file list");
            drag_over(false);
            return;
        }
        std::vector<std::wstring> paths;
        if (auto text = read_dropped_text())
            paths = parse_uri_list(*text);
        bool delivered = !paths.empty() && m_input.drop_files(m_drag.point, paths);
        drag_over(delivered);
    }

    std::optional<std::string> read_dropped_text()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        int result = XGetWindowProperty(m_display, m_drag.target, m_xdnd.property, 0, MAX_DROP_BYTES / 4, False,
            AnyPropertyType, &type, &format, &count, &after, &data);
        std::optional<std::string> text;
        if (result != Success)
            trace("x11: the dropped file list cannot be read");
        else if (type == m_xdnd.incr)
            trace("x11: dropped file list refused: the source sends it in INCR pieces");
        else if (after > 0)
            tracef("x11: dropped file list refused: over %ld bytes", MAX_DROP_BYTES);
        else if (format != 8 || !data)
            trace("x11: dropped file list refused: not 8-bit text");
        else
            text.emplace(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        XDeleteProperty(m_display, m_drag.target, m_xdnd.property);
        return text;
    }

    Display* m_display;
    DisplayInput& m_input;
    int m_screen = 0;
    ::Window m_root = 0;
    Visual* m_visual = nullptr;
    int m_depth = 24;
    GC m_gc {};
    Atom m_wm_protocols = 0;
    Atom m_wm_delete = 0;
    Atom m_motif_hints = 0;
    Atom m_net_wm_state = 0;
    Atom m_net_wm_state_above = 0;
    Atom m_net_wm_name = 0;
    Atom m_utf8_string = 0;
    bool m_use_shm = false;
    bool m_shm_checked = false; // one segment was attached and the server said yes
    std::set<ShmBlock*> m_blocks; // every block alive that the server has attached
    bool m_has_shape = false;
    int m_wake_pipe[2] = { -1, -1 };
    std::map<HWND, TopLevel> m_windows;
    std::map<::Window, HWND> m_by_xwindow;
    std::map<unsigned, Cursor> m_cursors;
    XdndAtoms m_xdnd;
    Drag m_drag;
};

ShmBlock::~ShmBlock()
{
    if (owner)
        owner->forget(*this);
    shmdt(shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
}

} // namespace

std::unique_ptr<DisplayBackend> make_x11_backend(DisplayInput& input)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        tracef("x11: cannot open display \"%s\"; running headless", name);
        return nullptr;
    }
    return std::make_unique<X11Backend>(display, input);
}

} // namespace platform
