// CMyMemDC: an off-screen DC over a rectangle of a target DC. Draw into it;
// its destructor copies width x height from its own (left, top) to the
// target's (left, top) and frees the bitmap. Only the destructor copies.
// The surface starts at (0, 0), so callers pass client rectangles whose
// top-left is (0, 0). UI thread (or a thread owning the target DC).
#pragma once

#include "platform/base/atltypes.h"
#include "platform/gdi/cdc.h"

#include <memory>

class CMyMemDC : public CDC {
public:
    CMyMemDC(CDC* pTarget, CRect rect);
    ~CMyMemDC() override;

private:
    std::unique_ptr<CBitmap> m_pBitmap;
    CBitmap* m_pOldBitmap = nullptr;
    CDC* m_pTarget = nullptr;
    CRect m_rect;
};
