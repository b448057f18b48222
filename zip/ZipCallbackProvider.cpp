/*
 * Keeps the caller's progress callbacks by kind, where registering null removes a kind.
 */
#include "zip/ZipCallbackProvider.h"

namespace ZipArchiveLib {

void CZipCallbackProvider::RegisterKind(int kind, CZipActionCallback* callback)
{
    if (callback)
        m_map[kind] = callback;
    else
        m_map.erase(kind);
}

CZipActionCallback* CZipCallbackProvider::Get(int kind) const
{
    auto it = m_map.find(kind);
    if (it == m_map.end())
        return nullptr;
    // Each call tells the callback which kind it is serving now, since one callback may be
    // registered under several kinds.
    it->second->SetReactType(kind);
    return it->second;
}

} // namespace ZipArchiveLib
