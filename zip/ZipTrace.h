// Refusal lines of the zip library: "file(line) : text" on the program's trace.
#pragma once

#include "platform/base/trace.h"

#define ZIP_TRACE(text) ::platform::tracef("%s(%i) : %s", __FILE__, __LINE__, text)
