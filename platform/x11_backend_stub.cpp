// Built when Xlib is not part of the build: no display back end but headless.
#include "platform/display_backend.h"

namespace platform {

std::unique_ptr<DisplayBackend> make_x11_backend()
{
    return nullptr;
}

} // namespace platform
