// MFC-shaped wrapper of a drawing object handle. The wrapper owns the handle
// it created or attached and deletes it when destroyed; Detach hands it back
// without deleting (borrowing a handle: Attach, use, Detach).
//
// FromHandle returns the wrapper attached to a handle on this thread, or a
// temporary wrapper that lives until DeleteTempMap() (the message loop calls
// it when idle) and never deletes its handle.
#pragma once

#include "platform/gdi/gdi.h"

namespace platform::detail {
class CGdiObjectMaps;
}

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    int GetObject(int size, void* buffer) const { return ::GetObject(m_hObject, size, buffer); }
    UINT GetObjectType() const { return ::GetObjectType(m_hObject); }

    static CGdiObject* FromHandle(HGDIOBJ object);
    // Frees this thread's temporary wrappers.
    static void DeleteTempMap();

    HGDIOBJ m_hObject = nullptr;

protected:
    // Wrapper of the right class for a temporary of this handle.
    template <class T>
    static T* FromHandleAs(HGDIOBJ object);

private:
    friend class platform::detail::CGdiObjectMaps;
    bool m_temporary = false;
};

namespace platform::detail {
// Lookup in this thread's maps; creates a temporary through `make` when absent.
CGdiObject* gdi_object_from_handle(HGDIOBJ object, CGdiObject* (*make)());
}

template <class T>
T* CGdiObject::FromHandleAs(HGDIOBJ object)
{
    CGdiObject* found = platform::detail::gdi_object_from_handle(object, [] { return static_cast<CGdiObject*>(new T); });
    return dynamic_cast<T*>(found);
}
