#include "platform/image/image_save.h"

namespace platform {

std::wstring ChannelImagePath(const std::wstring& chosen, int channel)
{
    (void)channel;
    return chosen;
}

BOOL SaveBitmapImage(const std::wstring&, HBITMAP) { return FALSE; }

} // namespace platform
