#include "skin/Skinning.h"

BOOL SkinControl(const ResStorage& store, eComponentID id, const RECT& origin, CWnd* dialog, CBaseWnd& control,
    UINT controlId, DWORD flags, HWND background, DWORD style)
{
    const RECT rect = store.GetRect(id, origin);
    if (!control.Create(dialog, rect, controlId, style))
        return FALSE;
    control.ModifyFlags(0, flags, FALSE);
    if (background)
        control.SetBkgndWnd(background);
    // The array is a value: nothing to free, and the bitmaps stay the store's.
    control.SetComponentBitmaps(store.GetBitmaps(id));
    control.SetNotifyWnd(dialog ? dialog->m_hWnd : nullptr);
    return TRUE;
}
