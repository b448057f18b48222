// The running program on the headless display for the benchmarks that time
// its own view: the options that start it on a PrivateMachine with the
// generated package and string library, the player table with nothing to
// decode, and the floor those benchmarks read their figures against (one
// full-window BitBlt). The including target defines ROVANA_RESOURCE_PACKAGE
// and ROVANA_STRING_LIBRARY. User-interface thread only.
#pragma once

#include "app/CZorvikViewerApp.h"
#include "app/PlayerApi.h"
#include "bench/private_machine.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/volumes.h"
#include "platform/testing/headless.h"

#include <filesystem>

namespace bench {

// The program's options on `machine`'s settings and (empty) volume list; the
// player is the real one unless the caller sets options.services.player.
inline AppOptions program_options(const PrivateMachine& machine, platform::VolumeTable& volumes)
{
    AppOptions options;
    options.services.volumes = &volumes;
    options.services.package_path = platform::from_utf8(ROVANA_RESOURCE_PACKAGE);
    options.string_library_folder = std::filesystem::path(ROVANA_STRING_LIBRARY).parent_path();
    options.instance_folder = platform::from_native(machine.root());
    return options;
}

// The player table with its start, stop and close made no-ops, so that no decoder runs.
inline PlayerApi player_without_decoders()
{
    PlayerApi player = player_api();
    player.init = [](HWND, HWND) { return 1; };
    player.shutdown = [] { };
    player.close = [](std::initializer_list<VideoState*>) { };
    return player;
}

// The median ms of one `width` x `height` BitBlt from a prepared bitmap into a
// window of that size (one without children, which would clip it away);
// with `presented`, each blit's time includes the pump's turn that hands it
// to the display.
inline double full_window_blit_ms(
    platform::headless::Session& session, int width, int height, int repetitions, bool presented)
{
    CWnd canvas;
    canvas.CreateEx(0, nullptr, L"blit", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
    session.run_until_idle();
    HDC canvasDc = ::GetDC(canvas.m_hWnd);
    HDC prepared = CreateCompatibleDC(canvasDc);
    HBITMAP preparedBitmap = CreateCompatibleBitmap(canvasDc, width, height);
    HGDIOBJ old = SelectObject(prepared, preparedBitmap);
    const double ms = median_ms(repetitions, [&] {
        BitBlt(canvasDc, 0, 0, width, height, prepared, 0, 0, SRCCOPY);
        if (presented)
            session.run_until_idle();
    });
    SelectObject(prepared, old);
    DeleteObject(preparedBitmap);
    DeleteDC(prepared);
    ::ReleaseDC(canvas.m_hWnd, canvasDc);
    canvas.DestroyWindow();
    session.run_until_idle();
    return ms;
}

} // namespace bench
