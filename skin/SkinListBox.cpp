#include "skin/SkinListBox.h"

#include "platform/gdi/gdi.h"

// The system's list background until the combo box hands over the skin's.
CSkinListBox::CSkinListBox()
    : m_clrBk(GetSysColor(COLOR_WINDOW))
{
}
