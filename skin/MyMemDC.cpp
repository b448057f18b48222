/*
 * Makes the memory DC and a bitmap of the rectangle's size. The destructor copies that bitmap to
 * the target and frees it.
 */
#include "skin/MyMemDC.h"

CMyMemDC::CMyMemDC(CDC* pTarget, CRect rect)
    : m_pBitmap(std::make_unique<CBitmap>())
    , m_pTarget(pTarget)
    , m_rect(rect)
{
    CreateCompatibleDC(pTarget);
    // An empty rectangle or a failed bitmap leaves nothing selected.
    if (rect.Width() > 0 && rect.Height() > 0 && m_pBitmap->CreateCompatibleBitmap(pTarget, rect.Width(), rect.Height()))
        m_pOldBitmap = SelectObject(m_pBitmap.get());
}

CMyMemDC::~CMyMemDC()
{
    // Without a bitmap nothing is copied or reselected.
    if (m_pTarget && m_pBitmap->m_hObject) {
        m_pTarget->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
        SelectObject(m_pOldBitmap);
    }
    m_pBitmap->DeleteObject();
}
