/*
 * Reports every message as not handled, returning false without touching it.
 */
#include "platform/pre_translate.h"

namespace platform {

bool pre_translate_message(MSG&)
{
    return false;
}

} // namespace platform
