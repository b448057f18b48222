// Test doubles for the catalogue's neighbours: a scripted answerer of message
// boxes that keeps a transcript, and a string table of the languages the
// tests use.
#pragma once

#include "platform/user_interaction.h"
#include "recordings/CameraModel.h"
#include "recordings/TextLookup.h"

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rovana::test {

class ScriptedUser final : public platform::UserInteraction {
public:
    ScriptedUser() { platform::set_user(this); }
    ~ScriptedUser() override { platform::set_user(nullptr); }
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    // Answers given in order; when none is left OK, or No for a yes/no box.
    std::deque<int> answers;
    std::vector<platform::MessageBoxRequest> boxes;

    int message_box(const platform::MessageBoxRequest& request) override
    {
        boxes.push_back(request);
        if (!answers.empty()) {
            int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest&) override { return std::nullopt; }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest&) override { return std::nullopt; }
    UINT popup_menu(const platform::PopupMenuRequest&) override { return 0; }

    std::vector<std::wstring> texts() const
    {
        std::vector<std::wstring> out;
        for (const auto& b : boxes)
            out.push_back(b.text);
        return out;
    }
};

// English (1033 aside) and Korean texts; string 246 only under 1042 and 1033.
class TestStrings final : public recordings::TextLookup {
public:
    TestStrings() { recordings::SetTextLookup(this); }
    ~TestStrings() override { recordings::SetTextLookup(nullptr); }
    TestStrings(const TestStrings&) = delete;
    TestStrings& operator=(const TestStrings&) = delete;

    std::wstring Load(UINT id, LANGID language) const override
    {
        if (id == 246)
            return (language == 1042 || language == 1033) ? L"타임 랩스" : L"";
        static const std::map<UINT, std::wstring> english = {
            { 165, L"Always" },
            { 166, L"Event" },
            { 167, L"Manual" },
            { 170, L"This file is already added." },
            { 171, L"File name format is not correct." },
            { 178, L"Files are malformed or are missing." },
            { 203, L"Parking Event" },
            { 209, L"Motion Event" },
            { 228, L"Parking_INF" },
            { 241, L"SD card doesn't have file %s.\nNo file creation is permitted on SD card." },
            { 242, L"This file has checksum error.\nContinue reading?" },
        };
        auto it = english.find(id);
        return it == english.end() ? std::wstring() : it->second;
    }
};

// Sets the camera model for one scope and restores the old one.
class ModelScope {
public:
    explicit ModelScope(int model) : m_old(GetCameraModel()) { SetCameraModel(model); }
    ~ModelScope() { SetCameraModel(m_old); }
    ModelScope(const ModelScope&) = delete;
    ModelScope& operator=(const ModelScope&) = delete;

private:
    int m_old;
};

} // namespace rovana::test
