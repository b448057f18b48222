/*
 * Keeps the overlays in a map keyed by id, each owned by a unique_ptr, with every operation under
 * m_lock. An overlay gets OnRemove before the map lets it go, whether it is replaced, removed or
 * cleared.
 */
#include "playback/render/OverlayStore.h"

OverlayStore::~OverlayStore() { RemoveAll(); }

void OverlayStore::Add(Overlay* overlay, short id)
{
    std::unique_ptr<Overlay> owned(overlay);
    if (!owned)
        return;
    std::lock_guard lock(m_lock);
    auto& slot = m_overlays[id];
    if (slot)
        slot->OnRemove();
    slot = std::move(owned);
}

void OverlayStore::Remove(short id)
{
    std::lock_guard lock(m_lock);
    auto it = m_overlays.find(id);
    if (it == m_overlays.end())
        return;
    it->second->OnRemove();
    m_overlays.erase(it);
}

void OverlayStore::RemoveAll()
{
    std::lock_guard lock(m_lock);
    for (auto& [id, overlay] : m_overlays)
        overlay->OnRemove();
    m_overlays.clear();
}

bool OverlayStore::IsEmpty()
{
    std::lock_guard lock(m_lock);
    return m_overlays.empty();
}

void OverlayStore::DrawAll()
{
    // IsEmpty has released m_lock by the time it returns, so the lock taken below is not held
    // twice.
    if (IsEmpty())
        return;
    std::lock_guard lock(m_lock);
    for (auto& [id, overlay] : m_overlays)
        overlay->Draw();
}
