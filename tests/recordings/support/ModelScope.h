// Sets the camera model for one scope and restores the old one.
#pragma once

#include "recordings/CameraModel.h"

namespace rovana::test {

class ModelScope {
public:
    explicit ModelScope(int model)
        : m_old(GetCameraModel())
    {
        SetCameraModel(model);
    }
    ~ModelScope() { SetCameraModel(m_old); }
    ModelScope(const ModelScope&) = delete;
    ModelScope& operator=(const ModelScope&) = delete;

private:
    int m_old;
};

} // namespace rovana::test
