// The caller's callbacks by kind (not owned).
#pragma once

#include "zip/ZipActionCallback.h"

#include <map>

namespace ZipArchiveLib {

class CZipCallbackProvider {
public:
    void RegisterKind(int kind, CZipActionCallback* callback);
    // The callback for the kind, told its kind; null when none.
    CZipActionCallback* Get(int kind) const;

private:
    std::map<int, CZipActionCallback*> m_map;
};

} // namespace ZipArchiveLib
