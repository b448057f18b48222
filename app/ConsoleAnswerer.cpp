/*
 * Answers message boxes when there is no display: the text goes to stderr, flushed at once, and
 * the answer is chosen from the box type.
 */
#include "app/ConsoleAnswerer.h"

#include "platform/base/text.h"

#include <cstdio>

int ConsoleAnswerer::message_box(const platform::MessageBoxRequest& request)
{
    std::fprintf(stderr, "message box: %s\n", platform::to_utf8(request.text).c_str());
    std::fflush(stderr);
    switch (request.type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    // A yes-no question gets No, not Cancel.
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}
