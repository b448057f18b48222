// The program's own texts and its version resource, beside its pictures in
// the compiled-in table (InstallProgramResources).
#include "res/ProgramResources.h"
#include "res/ProgramTextIds.h"

#include "platform/image/resources.h"

namespace {

// The OLE failure text: OLE cannot be initialised; check the OLE library version.
constexpr char kOleFailed[] = "OLE를 초기화할 수 없습니다. OLE 라이브러리 버전이 올바른지 확인하십시오.";
constexpr char kTitle[] = "Rovana";
// Capture and print failures (app/ChildViewCapture.cpp): English, then Korean;
// the path or printer follows on its own line.
constexpr char kImageNotSaved[] = "Cannot save the image.";
constexpr char kImageNotSavedKorean[] = "이미지를 저장할 수 없습니다.";
constexpr char kPrintFailed[] = "Printing failed.";
constexpr char kPrintFailedKorean[] = "인쇄에 실패하였습니다.";

// The copy's texts, English then Korean; the caller appends names, paths and
// the system's error text on their own lines.
constexpr char kCopyQuestion[] =
    "Do you want to copy the playing file?\nCopying may take a long time, depending on the computer.";
constexpr char kCopyCompleted[] = "Copy completed.";
constexpr char kCopyCompletedKo[] = "복사가 완료되었습니다.";
constexpr char kCopyFailed[] = "Copy failed.";
constexpr char kCopyFailedKo[] = "복사에 실패하였습니다.";
constexpr char kCopyOntoItself[] = "Cannot copy a file onto itself.";
constexpr char kCopyOntoItselfKo[] = "원본 파일 위에 복사할 수 없습니다.";
constexpr char kCopyReplace[] = "\nalready exists. Replace it?";
constexpr char kCopyReplaceKo[] = "\n파일이 이미 존재합니다. 덮어쓰시겠습니까?";

// A folder that cannot be made; the folder and the system's reason follow.
constexpr char kFolderNotMade[] = "Cannot create the folder.";
constexpr char kFolderNotMadeKo[] = "폴더를 만들 수 없습니다.";

const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

const std::vector<unsigned char>& version_resource()
{
    static const std::vector<unsigned char> block = [] {
        platform::VersionDescription d;
        d.fixed.dwFileVersionMS = 0x00010000; // 1.0.0.0
        d.fixed.dwProductVersionMS = 0x00010000;
        // One translation: Korean with the Unicode code page.
        d.translations = { { 0x0412, 0x04B0 } };
        d.string_tables = { { L"041204B0",
            { { L"CompanyName", L"" }, { L"FileDescription", L"Rovana" }, { L"FileVersion", L"1.0.1.06" },
                { L"InternalName", L"Rovana" }, { L"OriginalFilename", L"Rovana" }, { L"ProductName", L"Rovana" },
                { L"ProductVersion", L"1.0.0.0" } } } };
        return platform::build_version_resource(d);
    }();
    return block;
}

} // namespace

std::vector<ResourceEntry> ProgramTextEntries()
{
    return {
        { 100, RT_STRING, bytes(kOleFailed), sizeof kOleFailed - 1 },
        { 128, RT_STRING, bytes(kTitle), sizeof kTitle - 1 },
        { 57344, RT_STRING, bytes(kTitle), sizeof kTitle - 1 },
        { IDS_COPY_QUESTION, RT_STRING, bytes(kCopyQuestion), sizeof kCopyQuestion - 1 },
        { IDS_COPY_COMPLETED, RT_STRING, bytes(kCopyCompleted), sizeof kCopyCompleted - 1 },
        { IDS_COPY_COMPLETED + kKoreanTextOffset, RT_STRING, bytes(kCopyCompletedKo), sizeof kCopyCompletedKo - 1 },
        { IDS_COPY_FAILED, RT_STRING, bytes(kCopyFailed), sizeof kCopyFailed - 1 },
        { IDS_COPY_FAILED + kKoreanTextOffset, RT_STRING, bytes(kCopyFailedKo), sizeof kCopyFailedKo - 1 },
        { IDS_COPY_ONTO_ITSELF, RT_STRING, bytes(kCopyOntoItself), sizeof kCopyOntoItself - 1 },
        { IDS_COPY_ONTO_ITSELF + kKoreanTextOffset, RT_STRING, bytes(kCopyOntoItselfKo), sizeof kCopyOntoItselfKo - 1 },
        { IDS_COPY_REPLACE, RT_STRING, bytes(kCopyReplace), sizeof kCopyReplace - 1 },
        { IDS_COPY_REPLACE + kKoreanTextOffset, RT_STRING, bytes(kCopyReplaceKo), sizeof kCopyReplaceKo - 1 },
        { IDS_FOLDER_NOT_MADE, RT_STRING, bytes(kFolderNotMade), sizeof kFolderNotMade - 1 },
        { IDS_FOLDER_NOT_MADE + kKoreanTextOffset, RT_STRING, bytes(kFolderNotMadeKo), sizeof kFolderNotMadeKo - 1 },
        { IDS_IMAGE_NOT_SAVED, RT_STRING, bytes(kImageNotSaved), sizeof kImageNotSaved - 1 },
        { IDS_IMAGE_NOT_SAVED + kKoreanTextOffset, RT_STRING, bytes(kImageNotSavedKorean), sizeof kImageNotSavedKorean - 1 },
        { IDS_PRINT_FAILED, RT_STRING, bytes(kPrintFailed), sizeof kPrintFailed - 1 },
        { IDS_PRINT_FAILED + kKoreanTextOffset, RT_STRING, bytes(kPrintFailedKorean), sizeof kPrintFailedKorean - 1 },
        { 1, RT_VERSION, version_resource().data(), version_resource().size() },
    };
}
