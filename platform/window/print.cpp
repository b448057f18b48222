#include "platform/window/print.h"

BOOL PrintBitmap(CWnd*, CBitmap*, const BITMAP*) { return FALSE; }
