// What the camera settings editor edits: the camera's settings from its
// "config.txt" and the viewer's own display settings from the registry,
// with their loading and saving. The editor window owns one and shows it;
// this holds no window and shows nothing but the registry's error box.
//
// User-interface thread only. The catalogue is borrowed for one call; a null
// catalogue reads and writes no key.
#pragma once

#include "platform/base/types.h"

#include <string>

class DataDirStruct;

struct CameraSettings {
    // The camera's values, shared by both families where a key of each fills
    // the same one. Each is written back as "%d".
    int drivingFrameF = 0; // the driving mode 0, 1 or 2
    int drivingResolutionF = 0;
    int drivingResolutionR = 0;
    int drivingFrameR = 0;
    int drivingAccelerator = 0;
    int micVolume = 0;
    int sharpness = 0;
    int nightBright = 2;
    int bitRate = 0; // never changed: always written as 0
    int rearMirror = 0;
    int parkingResolutionF = 0; // the parking mode 0 or 1
    int parkingResolutionR = 0;
    int parkingFrameF = 0;
    int parkingFrameR = 0;
    int parkingAccelerator = 0;
    int parkingMotion = 0;
    int cutOffVoltage = 0;
    int accTime = 0;
    int memoryPartition = 0;
    int parkEventRatio = 0;
    int gpsSpeedDisplay = 0;
    int speakerVolume = 0;
    int timeZone = 0;
    int screenSaverTime = 0;
    int pipMode = 0;
    // Taken when read; a partition change against them needs a format.
    int loadedMemoryPartition = 0;
    int loadedParkEventRatio = 0;
    // Slider positions a family-A load gives the two accelerators (0 to 5);
    // the window puts its sliders there.
    int drivingAcceleratorPosition = 1;
    int parkingAcceleratorPosition = 3;

    // The viewer's display settings (registry).
    float rearCamSync = 0.0f; // seconds the rear channel is shifted
    std::wstring rearCamSyncText = L"0.0"; // what its label shows
    int languageIndex = -1; // written back as read; the editor never changes it
    int unitOfSpeed = 0; // 1 mph, anything else km/h
    int numberOfChannel = 0;
    int oneChannelDisplay = 0;

    // The local time as the camera's clock files want it, "YYYY MM DD hh mm
    // ss"; filled at construction, so a save in the editor's first second
    // never writes an empty clock.
    std::wstring clockText;
    // Where the last export or import went (with its trailing '/'); a family-A
    // save then puts "RTC_time.ini" there. Empty: beside the configuration file.
    std::wstring exportFolder;

    CameraSettings();

    // The derived values: a mode of 0, 1 or 2 (driving) or 0 or 1 (parking)
    // sets the mode's frame and resolution values; any other mode is stored
    // alone.
    void SetDrivingMode(int mode);
    void SetParkingResolution(int mode);

    // Reads the family's keys (the family and model in force now), then the
    // registry's display settings.
    void LoadConfig(const DataDirStruct* catalogue);
    void LoadConfigStandard(const DataDirStruct* catalogue);
    void LoadConfigWexa(const DataDirStruct* catalogue);
    // Sets the family's keys and saves the file (the catalogue's save keeps
    // every other line); family A then writes "RTC_time.ini". True when the
    // configuration file was written; a save the catalogue refused (a full
    // card, a file that would grow past what a camera's file may hold) gives
    // false once its box has named the file and the reason.
    bool SaveConfig(DataDirStruct* catalogue);
    // The two families' saves; each true when the configuration file was written.
    bool SaveConfigStandard(DataDirStruct* catalogue);
    bool SaveConfigWexa(DataDirStruct* catalogue);

    // The five display settings of "SOFTWARE\Rovana\conf". A key that cannot
    // be opened leaves the fields as they are.
    void LoadRegistrySettings();
    // Writes the five in one write of the settings file; a failure writes
    // none and shows "Err OnRegWriteString" with the file and the system's
    // reason (owned by `owner`). True when all five were written.
    bool SaveRegistrySettings(HWND owner);
    // One step of the rear channel's offset (+0.1 or -0.1 s, in float), with its label text.
    void StepRearCamSync(bool forward);

    // The setters the registry and the editor's buttons use: `_wtoi` of the text.
    void SetUnitOfSpeed(const wchar_t* text);
    void SetNumberOfChannel(const wchar_t* text);
    void Set1ChannelDisplay(const wchar_t* text);
};
