// The overlays of one renderer under short ids, drawn in ascending id order
// (negative ids first). Owns every overlay; one lock guards every operation,
// so an overlay is never deleted while it is drawn. Added and removed on the
// user-interface thread, drawn on whichever thread presents. Lock order:
// the renderer's lock, then this one, never the reverse.
#pragma once

#include "playback/render/Overlay.h"

#include <map>
#include <memory>
#include <mutex>

class OverlayStore {
public:
    virtual ~OverlayStore();
    // Stores `overlay` under `id`, replacing (OnRemove, then delete) any overlay there. Takes ownership.
    void Add(Overlay* overlay, short id);
    void Remove(short id);
    void RemoveAll();
    bool IsEmpty();
    void DrawAll();

private:
    std::map<short, std::unique_ptr<Overlay>> m_overlays;
    std::mutex m_lock;
};
