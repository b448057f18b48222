// The camera's keys: which value each key of either family fills, the
// corrections made while reading and the order of writing.
#include "tools/CameraSettings.h"

#include "tools/CardClockFiles.h"

#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"

#include "platform/base/text.h"
#include "platform/system/user_interaction.h"
#include "strings/program_text_ids.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdint>
#include <ctime>

namespace {

// `_wtoi` of a key's text; 0 for a missing key, and with no catalogue.
int ReadKey(const DataDirStruct* catalogue, const wchar_t* key)
{
    if (!catalogue)
        return 0;
    wchar_t value[DataDirStruct::kConfigValueCapacity];
    catalogue->GetConfigValue(key, value);
    // _wtoi gives 0 for text that does not start with a number.
    return _wtoi(value);
}

void WriteKey(DataDirStruct* catalogue, const wchar_t* key, int value)
{
    // The value is written as decimal text. Without a catalogue this does nothing.
    if (catalogue)
        catalogue->SetConfigValue(key, platform::format(L"%d", value).c_str());
}

// An accelerator's slider position from its file value: v + 1 kept to 1..5,
// in 64 bits so that a value clamped to INT_MAX does not overflow.
int AcceleratorPosition(int value) { return static_cast<int>(std::clamp<std::int64_t>(std::int64_t { value } + 1, 1, 5)); }

} // namespace

CameraSettings::CameraSettings()
    : clockText(MakeClockText(std::time(nullptr)))
{
}

void CameraSettings::SetDrivingMode(int mode)
{
    struct Derived {
        int resolutionF, resolutionR, frameR;
    };
    static constexpr Derived kModes[] = { { 1, 1, 0 }, { 0, 1, 3 }, { 0, 1, 2 } };
    // FrameF takes any mode. The other three values are derived only for modes 0 to 2: mode 1, for
    // example, gives resolutionF 0, resolutionR 1 and frameR 3.
    drivingFrameF = mode;
    if (mode < 0 || mode > 2)
        return;
    drivingResolutionF = kModes[mode].resolutionF;
    drivingResolutionR = kModes[mode].resolutionR;
    drivingFrameR = kModes[mode].frameR;
}

void CameraSettings::SetParkingResolution(int mode)
{
    struct Derived {
        int resolutionR, frameF, frameR;
    };
    static constexpr Derived kModes[] = { { 1, 1, 3 }, { 1, 2, 2 } };
    // ResolutionF takes any mode; only modes 0 and 1 set the rest. Mode 0 gives resolutionR 1,
    // frameF 1 and frameR 3.
    parkingResolutionF = mode;
    if (mode < 0 || mode > 1)
        return;
    parkingResolutionR = kModes[mode].resolutionR;
    parkingFrameF = kModes[mode].frameF;
    parkingFrameR = kModes[mode].frameR;
}

void CameraSettings::LoadConfig(const DataDirStruct* catalogue)
{
    if (IsNonWexaModel())
        LoadConfigStandard(catalogue);
    else
        LoadConfigWexa(catalogue);
    // Runs after either key family is read.
    LoadRegistrySettings();
}

void CameraSettings::LoadConfigStandard(const DataDirStruct* catalogue)
{
    // Driving mode, sharpness, night brightness and parking resolution are read only for model 0;
    // other models keep their current values.
    const bool model0 = GetCameraModel() == 0;
    if (model0)
        SetDrivingMode(ReadKey(catalogue, L"Driving Mode FrameF"));
    // 9 is the camera's "off"; the slider shows it at 0.
    const int driving = ReadKey(catalogue, L"Driving Mode Accelerator");
    // Examples: 9 gives position 0 and accelerator -1, 2 gives position 3 and accelerator 2, 7
    // gives position 5 and accelerator 4, and -3 gives position 1.
    drivingAcceleratorPosition = driving == 9 ? 0 : AcceleratorPosition(driving);
    drivingAccelerator = drivingAcceleratorPosition - 1;
    micVolume = ReadKey(catalogue, L"MIC Volume");
    if (model0) {
        sharpness = ReadKey(catalogue, L"Sharpness");
        nightBright = ReadKey(catalogue, L"Night Bright");
    }
    rearMirror = ReadKey(catalogue, L"Rear Mirror");
    if (model0)
        SetParkingResolution(ReadKey(catalogue, L"Parking ResolutionF"));
    // Parking has no "off" case: 9 is clamped to position 5, accelerator 4.
    parkingAcceleratorPosition = AcceleratorPosition(ReadKey(catalogue, L"Parking Accelerator"));
    parkingAccelerator = parkingAcceleratorPosition - 1;
    parkingMotion = ReadKey(catalogue, L"Parking Motion");
    cutOffVoltage = ReadKey(catalogue, L"CUT OFF VOL");
    accTime = ReadKey(catalogue, L"ACC Time");
    // Only these two keys also keep a separate copy of the value as read, so each starts equal to
    // its working value.
    memoryPartition = loadedMemoryPartition = ReadKey(catalogue, L"Memory Partition");
    parkEventRatio = loadedParkEventRatio = ReadKey(catalogue, L"ParkEventRatio");
    gpsSpeedDisplay = ReadKey(catalogue, L"GPS Speed Display");
    speakerVolume = ReadKey(catalogue, L"Speaker Volume");
    timeZone = ReadKey(catalogue, L"Time zone");
    screenSaverTime = ReadKey(catalogue, L"Screen Saver Time");
    pipMode = ReadKey(catalogue, L"PIP Mode");
}

void CameraSettings::LoadConfigWexa(const DataDirStruct* catalogue)
{
    // Only six keys are read. The g-sensor value goes straight into drivingAccelerator, with no
    // slider mapping, and the other fields keep their values.
    micVolume = ReadKey(catalogue, L"mic_on");
    speakerVolume = ReadKey(catalogue, L"speak_on");
    drivingAccelerator = ReadKey(catalogue, L"gsensor");
    parkingMotion = ReadKey(catalogue, L"motion");
    cutOffVoltage = ReadKey(catalogue, L"cut_off");
    timeZone = ReadKey(catalogue, L"timezone");
}

bool CameraSettings::SaveConfig(DataDirStruct* catalogue)
{
    return IsNonWexaModel() ? SaveConfigStandard(catalogue) : SaveConfigWexa(catalogue);
}

bool CameraSettings::SaveConfigStandard(DataDirStruct* catalogue)
{
    const int model = GetCameraModel();
    struct Key {
        const wchar_t* name;
        int CameraSettings::*value;
    };
    // In this order, which is also the order keys missing from the file are added in.
    static constexpr Key kCommon[] = { { L"Rear Mirror", &CameraSettings::rearMirror },
        { L"PIP Mode", &CameraSettings::pipMode }, { L"Screen Saver Time", &CameraSettings::screenSaverTime },
        { L"CUT OFF VOL", &CameraSettings::cutOffVoltage }, { L"ACC Time", &CameraSettings::accTime },
        { L"Time zone", &CameraSettings::timeZone }, { L"ParkEventRatio", &CameraSettings::parkEventRatio },
        { L"Memory Partition", &CameraSettings::memoryPartition },
        { L"GPS Speed Display", &CameraSettings::gpsSpeedDisplay }, { L"MIC Volume", &CameraSettings::micVolume } };
    static constexpr Key kModel0Frames[] = { { L"Parking Mode FrameR", &CameraSettings::parkingFrameR },
        { L"Parking Mode FrameF", &CameraSettings::parkingFrameF },
        { L"Driving Mode FrameR", &CameraSettings::drivingFrameR },
        { L"Driving Mode FrameF", &CameraSettings::drivingFrameF } };
    static constexpr Key kModels01[] = { { L"Sharpness", &CameraSettings::sharpness },
        { L"Bit rate", &CameraSettings::bitRate } };
    static constexpr Key kMotion[] = { { L"Parking Motion", &CameraSettings::parkingMotion },
        { L"Parking Accelerator", &CameraSettings::parkingAccelerator },
        { L"Driving Mode Accelerator", &CameraSettings::drivingAccelerator } };
    static constexpr Key kModel0Resolutions[] = { { L"Parking ResolutionR", &CameraSettings::parkingResolutionR },
        { L"Parking ResolutionF", &CameraSettings::parkingResolutionF },
        { L"Driving ResolutionR", &CameraSettings::drivingResolutionR },
        { L"Driving ResolutionF", &CameraSettings::drivingResolutionF } };
    auto write = [&](const auto& keys) {
        for (const Key& key : keys)
            WriteKey(catalogue, key.name, this->*key.value);
    };
    write(kCommon);
    // Model 0 writes frames, sharpness and bit rate; model 1 writes sharpness and bit rate; other
    // models write only the common, speaker and motion keys.
    if (model == 0)
        write(kModel0Frames);
    if (model == 0 || model == 1)
        write(kModels01);
    WriteKey(catalogue, L"Speaker Volume", speakerVolume);
    if (model == 0)
        WriteKey(catalogue, L"Night Bright", nightBright);
    // The accelerators are written as stored, which is position minus one, so a driving
    // accelerator read as 9 is written back as -1.
    write(kMotion);
    if (model == 0)
        write(kModel0Resolutions);
    // Without a catalogue nothing was written and no clock file is made.
    if (!catalogue)
        return false;
    const bool saved = catalogue->SaveConfigFile() == 1;

    // The camera's clock at this save, in the export folder or beside the file.
    const wchar_t* configPath = catalogue->GetFolderPath();
    std::optional<CardFile> clock;
    // The export folder takes precedence. With neither an export folder nor a config path, no
    // clock file is written.
    if (!exportFolder.empty())
        clock = CardFile { exportFolder, kRtcTimeName };
    else if (configPath)
        clock = ClockFileBeside(configPath, kRtcTimeName);
    // A failed clock write shows a message but leaves the result unchanged; the result reflects
    // only the config file.
    if (clock && !WriteClockFile(*clock, clockText)) {
        platform::MessageBoxRequest box;
        box.text = LoadFailureText(IDS_FILE_NOT_SAVED, catalogue->GetLanguage(), clock->Path(), errno);
        box.type = MB_OK;
        box.string_id = IDS_FILE_NOT_SAVED;
        platform::user().message_box(box);
    }
    return saved;
}

bool CameraSettings::SaveConfigWexa(DataDirStruct* catalogue)
{
    // The same six keys that LoadConfigWexa reads, with values written as stored and no clock
    // file.
    WriteKey(catalogue, L"mic_on", micVolume);
    WriteKey(catalogue, L"speak_on", speakerVolume);
    WriteKey(catalogue, L"gsensor", drivingAccelerator);
    WriteKey(catalogue, L"motion", parkingMotion);
    WriteKey(catalogue, L"cut_off", cutOffVoltage);
    WriteKey(catalogue, L"timezone", timeZone);
    // False without a catalogue, or when SaveConfigFile does not return 1.
    return catalogue && catalogue->SaveConfigFile() == 1;
}
