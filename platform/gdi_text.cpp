// Text calls: layout (DrawText) and glyph drawing through the font engine.
#include "platform/device_context.h"
#include "platform/gdi.h"

using namespace platform;

int DrawText(HDC, const wchar_t*, int, RECT*, UINT) { return 0; }
BOOL TextOut(HDC, int, int, const wchar_t*, int) { return FALSE; }
BOOL GetTextExtentPoint32(HDC, const wchar_t*, int, SIZE*) { return FALSE; }
BOOL GetTextMetrics(HDC, TEXTMETRICW*) { return FALSE; }
