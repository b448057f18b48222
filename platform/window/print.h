// Printing one bitmap as a one-page job: the print dialog picks the printer,
// the page is landscape and the bitmap is stretched over the whole printable
// area (its aspect ratio not kept). The "PDF file" printer is always there;
// print-server printers join when a server answers. No printer state is kept
// between calls.
#pragma once

#include "platform/gdi/gdi.h"

class CWnd;
class CBitmap;

// `window` owns the print dialog; `info` gives the bitmap's width and height.
// The bitmap stays the caller's. TRUE when the job was made; FALSE when the
// dialog was cancelled or printing failed (the failure is reported).
BOOL PrintBitmap(CWnd* window, CBitmap* bitmap, const BITMAP* info);
