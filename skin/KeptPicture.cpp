/*
 * Keeps one bitmap selected in a memory DC the object owns. Prepare either reuses that bitmap or
 * replaces it, and Reset puts back what the DC held first and then deletes the bitmap.
 */
#include "skin/KeptPicture.h"

KeptPicture::~KeptPicture() { Reset(); }

void KeptPicture::Reset()
{
    // A bitmap selected in a DC cannot be deleted: let go of it first.
    if (m_hFirst)
        ::SelectObject(m_dc.m_hDC, m_hFirst);
    m_hFirst = nullptr;
    m_bitmap.DeleteObject();
    m_nWidth = m_nHeight = 0;
}

bool KeptPicture::Has(int width, int height) const { return m_hFirst && m_nWidth == width && m_nHeight == height; }

bool KeptPicture::Prepare(CDC* compatible, int width, int height, bool keep_pixels)
{
    // The old pixels survive only with keep_pixels and the same size; otherwise even a same-sized
    // picture is remade.
    if (keep_pixels && Has(width, height))
        return true;
    Reset();
    if (width <= 0 || height <= 0 || !m_bitmap.CreateCompatibleBitmap(compatible, width, height))
        return false;
    // The DC is made once and outlives Reset; only the bitmap is replaced.
    if (!m_dc.m_hDC && !m_dc.CreateCompatibleDC(compatible))
        return false;
    m_hFirst = ::SelectObject(m_dc.m_hDC, m_bitmap.m_hObject);
    if (!m_hFirst)
        return false;
    // The size is stored only after the bitmap is selected, so Has stays false after any failure.
    m_nWidth = width;
    m_nHeight = height;
    return true;
}
