// The camera's configuration file and the INI files: loaded as a dropped
// file is, one value changed and written back as the settings editor does.
// Input: one option byte (bit 0 family A, bit 1 named "config.txt" rather
// than "default.ini", bit 2 the user answers Yes to the check-byte
// question, bit 3 the name is a symbolic link to the file, bit 4 the file
// is grown by a hole past what a camera writes), then the file.
#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"
#include "platform/system/user_interaction.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "recordings/FileIo.h"
#include "recordings/IniFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Answers every question the same way; the file dialogs are never asked.
class Answerer final : public platform::UserInteraction {
public:
    int answer = IDNO;
    int message_box(const platform::MessageBoxRequest&) override { return answer; }
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest&) override { return {}; }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest&) override { return {}; }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest&) override { return {}; }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest&) override { return {}; }
    UINT popup_menu(const platform::PopupMenuRequest&) override { return 0; }
};

std::string Contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t options = input.take_byte();
    const bool familyA = options & 1;
    const std::string name = options & 2 ? "config.txt" : "default.ini";
    static Answerer answerer;
    answerer.answer = options & 4 ? IDYES : IDNO;
    platform::set_user(&answerer);
    SetCameraModel(familyA ? CAMERA_MODEL_QUENDA : CAMERA_MODEL_WEXA);

    const bool throughLink = options & 8;
    const bool pastTheCap = options & 16;
    const std::filesystem::path file = fuzz::write_input(throughLink ? "target" : name, input.rest());
    if (pastTheCap && std::filesystem::file_size(file) <= recordings::kMaxKeyFileBytes)
        std::filesystem::resize_file(file, recordings::kMaxKeyFileBytes + 1);
    const std::string path = (fuzz::scratch() / name).string();
    if (throughLink) {
        std::filesystem::remove(path);
        std::filesystem::create_symlink(file, path);
    }
    const std::wstring widePath = platform::from_utf8(path);
    DataDirStruct catalogue;
    catalogue.AddFileOrFolder(widePath.c_str(), nullptr);
    if (throughLink || pastTheCap) {
        // Neither is read, and a save never writes through the link nor into the file.
        if (catalogue.HasConfigRecords())
            fuzz::fail("a configuration behind a link or past the cap was read");
        const std::string before = Contents(file);
        catalogue.SetPath(widePath.c_str());
        catalogue.SetConfigValue(L"Fuzz", L"0");
        catalogue.SaveConfigFile();
        if (Contents(file) != before)
            fuzz::fail("a save wrote into a file behind a link or past the cap");
        std::filesystem::remove(path);
        platform::set_user(nullptr);
        return 0;
    }
    if (catalogue.HasConfigRecords()) {
        std::wstring key;
        for (const auto& record : catalogue.ConfigRecords())
            if (!record.key.empty()) {
                key = platform::from_utf8(record.key);
                break;
            }
        wchar_t value[DataDirStruct::kConfigValueCapacity];
        catalogue.GetConfigValue(key.c_str(), value);
        catalogue.SetConfigValue(key.c_str(), (std::wstring(value) + L"1").c_str());
        catalogue.SetConfigValue(L"Fuzz", L"0");
        // A family-B file written in place must carry a good check byte.
        if (catalogue.SaveConfigFile() && !familyA && !VerifyFileChecksumByte(path))
            fuzz::fail("a configuration written in place has a wrong check byte");
        // Saves that alternate a shorter and a longer value settle on one
        // length: the fill in front of the check byte is room, so the file
        // does not grow save after save.
        if (!familyA && !key.empty()) {
            std::uintmax_t lengths[2] = {};
            bool saved = true;
            for (std::uintmax_t& length : lengths) {
                catalogue.SetConfigValue(key.c_str(), value);
                saved = catalogue.SaveConfigFile() && saved;
                catalogue.SetConfigValue(key.c_str(), (std::wstring(value) + L"1").c_str());
                saved = catalogue.SaveConfigFile() && saved;
                std::error_code error;
                length = std::filesystem::file_size(path, error);
            }
            if (saved && lengths[1] != lengths[0])
                fuzz::fail("a configuration grew over saves of the same two values");
        }
        catalogue.LoadConfigFile(widePath.c_str());
    }
    platform::set_user(nullptr);
    return 0;
}
