// What the settings editor asks of the main view that owns it. The view lives
// in app/, above tools/, so the editor sees it only through this interface;
// tests hand the editor a double that records the calls. UI thread only.
#pragma once

class OptDlgView {
public:
    virtual ~OptDlgView() = default;
    // Asks the user for a folder and opens it (a card sets the configuration path).
    virtual void OnOpenDirectory() = 0;
    // Makes the camera's folders and an empty configuration file in the
    // view's current drive path and opens it.
    virtual void OpenCameraConfig() = 0;
    virtual void Set1ChannelDisplay(int mode) = 0;
    virtual void SetNumberOfChannel(int n) = 0;
    virtual void Relayout() = 0;
    virtual void Stop(int keepRow, int force) = 0;
    virtual void Play() = 0;
    // 1 mph, anything else km/h.
    virtual void SetSpeedUnit(int unit) = 0;
};
