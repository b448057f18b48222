/*
 * Maps each drawing-object handle to its C++ wrapper, one set of maps per thread. Attach records a
 * wrapper in the permanent map and Detach removes it. FromHandle looks there first; otherwise it
 * builds a temporary wrapper, owned by the temporary map, which DeleteTempMap destroys. Temporary
 * wrappers skip deletion in the destructor, so clearing that map never frees a handle.
 */
#include "platform/gdi/cgdiobject.h"

#include <map>
#include <memory>

namespace platform::detail {

// Per-thread maps from handles to wrappers, as MFC keeps them.
class CGdiObjectMaps {
public:
    static CGdiObjectMaps& current()
    {
        // Because the maps are thread_local, a handle attached on one thread is not found from
        // another thread, which gets its own temporary wrapper instead.
        thread_local CGdiObjectMaps maps;
        return maps;
    }
    std::map<HGDIOBJ, CGdiObject*> permanent;
    std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> temporary;

    static void mark_temporary(CGdiObject& object) { object.m_temporary = true; }
};

CGdiObject* gdi_object_from_handle(HGDIOBJ object, CGdiObject* (*make)())
{
    if (!object)
        return nullptr;
    auto& maps = CGdiObjectMaps::current();
    if (auto it = maps.permanent.find(object); it != maps.permanent.end())
        return it->second;
    // operator[] inserts an empty slot the first time a handle is seen, so repeated lookups of one
    // handle return the same temporary.
    auto& slot = maps.temporary[object];
    if (!slot) {
        slot.reset(make());
        CGdiObjectMaps::mark_temporary(*slot);
        slot->m_hObject = object;
    }
    return slot.get();
}

} // namespace platform::detail

using platform::detail::CGdiObjectMaps;

CGdiObject::~CGdiObject()
{
    if (m_temporary)
        return; // a temporary never owns its handle
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object || m_hObject)
        return FALSE;
    m_hObject = object;
    CGdiObjectMaps::current().permanent[object] = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ object = m_hObject;
    if (object) {
        auto& permanent = CGdiObjectMaps::current().permanent;
        // The entry is erased only when it points at this wrapper, so a mapping that another
        // wrapper made for the same handle stays in place.
        if (auto it = permanent.find(object); it != permanent.end() && it->second == this)
            permanent.erase(it);
    }
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    return ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) { return FromHandleAs<CGdiObject>(object); }

void CGdiObject::DeleteTempMap() { CGdiObjectMaps::current().temporary.clear(); }
