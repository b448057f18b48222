// The program's own texts and its version resource, beside its pictures in
// the compiled-in table (InstallProgramResources).
#include "res/ProgramResources.h"
#include "strings/program_text_ids.h"

#include "platform/image/resources.h"
#include "platform/window/dialog_texts.h"

#include <cstring>
#include <iterator>

namespace {

// The OLE failure text: OLE cannot be initialised; check the OLE library version.
constexpr char kOleFailed[] = "OLE를 초기화할 수 없습니다. OLE 라이브러리 버전이 올바른지 확인하십시오.";
// The one title text is entered under two string ids in the table below, 128 and 57344, so both
// ids read the same name from a single array.
constexpr char kTitle[] = "Rovana";
// Capture and print failures (app/ChildViewCapture.cpp): English, then Korean;
// the path or printer follows on its own line.
constexpr char kImageNotSaved[] = "Cannot save the image.";
// Each Korean text goes into the table at its English id plus kKoreanTextOffset, whatever its
// name's suffix, so English and Korean texts never share an id.
constexpr char kImageNotSavedKorean[] = "이미지를 저장할 수 없습니다.";
// Entered at IDS_PRINT_FAILED; the printer's name is not part of the text.
constexpr char kPrintFailed[] = "Printing failed.";
// Entered at IDS_PRINT_FAILED + kKoreanTextOffset, beside its English text.
constexpr char kPrintFailedKorean[] = "인쇄에 실패하였습니다.";

// The copy's texts, English then Korean; the caller appends names, paths and
// the system's error text on their own lines.
constexpr char kCopyQuestion[] =
    "Do you want to copy the playing file?\nCopying may take a long time, depending on the computer.";
// Only the copy's answers come in two languages; kCopyQuestion above gets a single entry, at
// IDS_COPY_QUESTION.
constexpr char kCopyCompleted[] = "Copy completed.";
// The Korean half of IDS_COPY_COMPLETED, stored at that id plus kKoreanTextOffset.
constexpr char kCopyCompletedKo[] = "복사가 완료되었습니다.";
// Shown before the system's error text, which the caller puts on its own line.
constexpr char kCopyFailed[] = "Copy failed.";
constexpr char kCopyFailedKo[] = "복사에 실패하였습니다.";
// Used when the source and the target of a copy are one file.
constexpr char kCopyOntoItself[] = "Cannot copy a file onto itself.";
constexpr char kCopyOntoItselfKo[] = "원본 파일 위에 복사할 수 없습니다.";
// The leading line break puts whatever comes before this text (the target's name) on a line of its
// own, above the question.
constexpr char kCopyReplace[] = "\nalready exists. Replace it?";
// Keeps the same leading line break as the English text, so either language lays out the same way.
constexpr char kCopyReplaceKo[] = "\n파일이 이미 존재합니다. 덮어쓰시겠습니까?";

// The camera's files and the settings (tools/OptDlgFormat.cpp, the
// configuration and clock saves, the settings store, the start-up's
// temporary file): English, then Korean; paths and the system's error text
// follow on their own lines.
constexpr char kFileNotRead[] = "Cannot read the file.";
// Paired with IDS_FILE_NOT_READ; the path follows on the next line.
constexpr char kFileNotReadKo[] = "파일을 읽을 수 없습니다.";
constexpr char kFileNotSaved[] = "Cannot save the file.";
constexpr char kFileNotSavedKo[] = "파일을 저장할 수 없습니다.";
// Said when a format stops before touching the card because the camera files could not be copied
// away first.
constexpr char kFormatNoBackup[] = "The card was not formatted: its camera files could not be kept first.";
constexpr char kFormatNoBackupKo[] = "카메라 파일을 먼저 보관할 수 없어 카드를 포맷하지 않았습니다.";
constexpr char kCardFilesNotBack[] = "The camera files could not be written back onto the card.";
constexpr char kCardFilesNotBackKo[] = "카메라 파일을 카드에 다시 쓸 수 없습니다.";
// Ends in a colon because the folder's path is the next line.
constexpr char kCardFilesKept[] = "They are kept in this folder:";
constexpr char kCardFilesKeptKo[] = "파일은 다음 폴더에 보관되어 있습니다:";
// Ends in a colon so the folder's path can follow on its own line.
constexpr char kFormatUnfinished[] = "A format of a card did not finish. The card's camera files are kept in this folder:";
constexpr char kFormatUnfinishedKo[] = "카드 포맷이 끝나지 않았습니다. 카드의 카메라 파일은 다음 폴더에 보관되어 있습니다:";
// A question, so it is shown where the user answers yes or no.
constexpr char kWriteBackQuestion[] = "Write them back onto this card now?";
constexpr char kWriteBackQuestionKo[] = "지금 이 카드에 다시 쓰시겠습니까?";
constexpr char kInsertThatCard[] = "Insert that card to have them written back.";
constexpr char kInsertThatCardKo[] = "파일을 다시 쓰려면 그 카드를 넣으십시오.";
constexpr char kCardFilesBack[] = "The camera files are back on the card.";
constexpr char kCardFilesBackKo[] = "카메라 파일을 카드에 다시 썼습니다.";
// Shown when the start-up's temporary file cannot be made.
constexpr char kTempFileFailed[] = "Cannot create a temporary file.";
constexpr char kTempFileFailedKo[] = "임시 파일을 만들 수 없습니다.";

// Why a camera file was not read or saved (recordings/FileIo.cpp), where the
// system's text would mislead; and a card's folders that could not be read
// (recordings/DataDirStructScan.cpp), each folder and its reason after it.
constexpr char kFileIsALink[] = "It is a symbolic link, which is not followed.";
// Replaces the system's own text for a symbolic link, which would mislead.
constexpr char kFileIsALinkKo[] = "심볼릭 링크이므로 따라가지 않습니다.";
// Ends in a colon: the linked folder's path follows.
constexpr char kFolderIsALink[] = "Its folder is a symbolic link, which is not followed:";
constexpr char kFolderIsALinkKo[] = "파일이 있는 폴더가 심볼릭 링크이므로 따라가지 않습니다:";
// Given for a FIFO, a device or a socket, whose read or write errors would not say why.
constexpr char kNotARegularFile[] = "It is not a regular file (a FIFO, a device or a socket).";
constexpr char kNotARegularFileKo[] = "일반 파일이 아닙니다(FIFO, 장치 또는 소켓).";
// Followed by each folder that could not be read and its reason, one after the other.
constexpr char kCardFoldersNotRead[] =
    "The card's recordings are listed, except those in the following folders, which could not be read:";
constexpr char kCardFoldersNotReadKo[] = "다음 폴더는 읽을 수 없어, 그 안의 녹화 파일을 뺀 카드의 녹화 파일을 목록에 표시합니다:";

// A folder that cannot be made; the folder and the system's reason follow.
constexpr char kFolderNotMade[] = "Cannot create the folder.";
// The folder and the system's reason follow on their own lines.
constexpr char kFolderNotMadeKo[] = "폴더를 만들 수 없습니다.";

// A folder or file with no recording the current model reads
// (recordings/DataDirStructScan.cpp): English, then Korean; the model's name
// goes between the family's text and the end, the path after them.
constexpr char kNoRecordingReadHere[] = "There is no recording here that this release reads";
// Has no closing punctuation, because one of the family texts below carries on the sentence.
constexpr char kNoRecordingReadHereKo[] = "여기에는 이 버전에서 읽을 수 있는 녹화 파일이 없습니다";
constexpr char kRecordingNotRead[] = "This release does not read this recording";
constexpr char kRecordingNotReadKo[] = "이 버전에서는 이 녹화 파일을 읽을 수 없습니다";
// Joined as family text, model, end: "There is no recording here that this release reads" + ": it
// reads the AVI recordings of the " + model + " camera." gives one sentence, with the path after
// it.
constexpr char kReadsAvi[] = ": it reads the AVI recordings of the ";
// The Korean form opens a bracket before the model, which kReadsCameraEndKo closes, so the model
// goes between the two just as in English.
constexpr char kReadsAviKo[] = ". 이 버전은 AVI 녹화 파일을 읽습니다(카메라 모델: ";
constexpr char kReadsMp4Mov[] = ": it reads the MP4 and MOV recordings of the ";
constexpr char kReadsMp4MovKo[] = ". 이 버전은 MP4, MOV 녹화 파일을 읽습니다(카메라 모델: ";
// Ends the English sentence after the model's name.
constexpr char kReadsCameraEnd[] = " camera.";
// Closes the bracket opened by kReadsAviKo or kReadsMp4MovKo.
constexpr char kReadsCameraEndKo[] = ").";

// A seek past the end of a file cut short while it played (app/ChildViewTransport.cpp):
// English, then Korean; the file follows on its own line.
constexpr char kFileShortened[] = "The file is shorter than when it was opened: playing goes on from the last part it still holds.";
// Shown on a seek past the end when the file has shrunk while playing; the file's path follows.
constexpr char kFileShortenedKo[] = "파일이 열린 뒤에 짧아졌습니다. 파일에 남아 있는 마지막 부분부터 재생합니다.";

// The platform's dialog words in Korean, in platform::DialogText's order.
constexpr const char* kDialogTextsKo[] = {
    "확인", "취소", "예", "아니요", "오류", "열기", "다른 이름으로 저장", "폴더 선택", "인쇄",
    "경로가 존재하지 않습니다.", "경로는 폴더가 아닙니다.", "PDF 파일", "가로 방향", "출력 파일:",
};
// Adding a platform::DialogText without adding its Korean word here stops the build at this
// assertion, so the loop in ProgramTextEntries never runs short of a word.
static_assert(std::size(kDialogTextsKo) == platform::kDialogTextCount);

// What failed in an MP4/MOV repair (tools/RepairWithReference.cpp): English,
// then Korean; the path and the system's reason follow on their own lines.
constexpr char kRepairNoWorkCopy[] = "Its working copy could not be made in this folder:";
// Ends in a colon: the folder follows, then the system's reason.
constexpr char kRepairNoWorkCopyKo[] = "다음 폴더에 작업용 사본을 만들 수 없습니다:";
// Said when the converter leaves no output file behind.
constexpr char kRepairConverterFailed[] = "ffmpeg.exe made no repaired file.";
constexpr char kRepairConverterFailedKo[] = "ffmpeg.exe가 복원된 파일을 만들지 못했습니다.";
// Ends in a colon: the name that could not be taken follows.
constexpr char kRepairOriginalNotKept[] = "The broken file could not be kept under this name:";
constexpr char kRepairOriginalNotKeptKo[] = "손상된 파일을 다음 이름으로 보관할 수 없습니다:";
// Ends in a colon: the folder follows, then the system's reason.
constexpr char kRepairNotWritten[] = "The repaired file could not be written in this folder:";
constexpr char kRepairNotWrittenKo[] = "복원된 파일을 다음 폴더에 쓸 수 없습니다:";
// Why an AVI recording cannot be rebuilt (tools/RepairFlow.cpp): English, then Korean.
constexpr char kRepairNotCameraLayout[] = "The file is not laid out as this camera writes its recordings.";
// One of the two reasons an AVI recording cannot be rebuilt; the other is kRepairNoFrame.
constexpr char kRepairNotCameraLayoutKo[] = "이 파일은 이 카메라가 녹화 파일을 쓰는 형식이 아닙니다.";
constexpr char kRepairNoFrame[] = "The file holds no frame.";
constexpr char kRepairNoFrameKo[] = "이 파일에는 영상 프레임이 없습니다.";

// ResourceEntry takes unsigned bytes; the texts are namespace-scope arrays with static storage, so
// the pointers stay valid for the program's whole run.
const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// The version block is built once, on the first call; later calls return the same vector, so its
// data pointer and size agree however often they are read.
const std::vector<unsigned char>& version_resource()
{
    // The lambda runs once, when the static is first initialised; the language makes that
    // initialisation happen on a single thread even if several call at once.
    static const std::vector<unsigned char> block = [] {
        platform::VersionDescription d;
        // The high 16 bits hold the first number and the low 16 bits the second: 0x0001 and 0x0000
        // give 1.0, and the LS half, left at zero, adds .0.0.
        d.fixed.dwFileVersionMS = 0x00010000; // 1.0.0.0
        // Set the same way: 1.0.0.0.
        d.fixed.dwProductVersionMS = 0x00010000;
        // One translation: Korean with the Unicode code page.
        d.translations = { { 0x0412, 0x04B0 } };
        // The table's key is the translation's language then code page, as eight hex digits:
        // 0x0412 and 0x04B0 become "041204B0". If the two disagree, the strings are not found
        // under the translation.
        d.string_tables = { { L"041204B0",
            { { L"CompanyName", L"" }, { L"FileDescription", L"Rovana" }, { L"FileVersion", L"1.0.1.06" },
                { L"InternalName", L"Rovana" }, { L"OriginalFilename", L"Rovana" }, { L"ProductName", L"Rovana" },
                { L"ProductVersion", L"1.0.0.0" } } } };
        // Whatever platform::build_version_resource returns becomes the cached block.
        return platform::build_version_resource(d);
    }();
    // The reference points at the static vector, which lives until the program ends.
    return block;
}

} // namespace

// Returns pointers into this file's static texts and version block, never copies, so the entries
// may be kept for as long as the program runs.
std::vector<ResourceEntry> ProgramTextEntries()
{
    // Lengths are sizeof - 1 to leave out the closing NUL: kTitle, "Rovana", has sizeof 7 and is
    // stored as 6 bytes. For the Korean texts the length is a count of bytes, not of characters.
    // The version block goes in as id 1 of type RT_VERSION.
    std::vector<ResourceEntry> entries {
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
        { IDS_REPAIR_NO_WORK_COPY, RT_STRING, bytes(kRepairNoWorkCopy), sizeof kRepairNoWorkCopy - 1 },
        { IDS_REPAIR_NO_WORK_COPY + kKoreanTextOffset, RT_STRING, bytes(kRepairNoWorkCopyKo), sizeof kRepairNoWorkCopyKo - 1 },
        { IDS_REPAIR_CONVERTER_FAILED, RT_STRING, bytes(kRepairConverterFailed), sizeof kRepairConverterFailed - 1 },
        { IDS_REPAIR_CONVERTER_FAILED + kKoreanTextOffset, RT_STRING, bytes(kRepairConverterFailedKo), sizeof kRepairConverterFailedKo - 1 },
        { IDS_REPAIR_ORIGINAL_NOT_KEPT, RT_STRING, bytes(kRepairOriginalNotKept), sizeof kRepairOriginalNotKept - 1 },
        { IDS_REPAIR_ORIGINAL_NOT_KEPT + kKoreanTextOffset, RT_STRING, bytes(kRepairOriginalNotKeptKo), sizeof kRepairOriginalNotKeptKo - 1 },
        { IDS_REPAIR_NOT_WRITTEN, RT_STRING, bytes(kRepairNotWritten), sizeof kRepairNotWritten - 1 },
        { IDS_REPAIR_NOT_WRITTEN + kKoreanTextOffset, RT_STRING, bytes(kRepairNotWrittenKo), sizeof kRepairNotWrittenKo - 1 },
        { IDS_REPAIR_NOT_CAMERA_LAYOUT, RT_STRING, bytes(kRepairNotCameraLayout), sizeof kRepairNotCameraLayout - 1 },
        { IDS_REPAIR_NOT_CAMERA_LAYOUT + kKoreanTextOffset, RT_STRING, bytes(kRepairNotCameraLayoutKo), sizeof kRepairNotCameraLayoutKo - 1 },
        { IDS_REPAIR_NO_FRAME, RT_STRING, bytes(kRepairNoFrame), sizeof kRepairNoFrame - 1 },
        { IDS_REPAIR_NO_FRAME + kKoreanTextOffset, RT_STRING, bytes(kRepairNoFrameKo), sizeof kRepairNoFrameKo - 1 },
        { IDS_IMAGE_NOT_SAVED, RT_STRING, bytes(kImageNotSaved), sizeof kImageNotSaved - 1 },
        { IDS_IMAGE_NOT_SAVED + kKoreanTextOffset, RT_STRING, bytes(kImageNotSavedKorean), sizeof kImageNotSavedKorean - 1 },
        { IDS_PRINT_FAILED, RT_STRING, bytes(kPrintFailed), sizeof kPrintFailed - 1 },
        { IDS_PRINT_FAILED + kKoreanTextOffset, RT_STRING, bytes(kPrintFailedKorean), sizeof kPrintFailedKorean - 1 },
        { IDS_FILE_NOT_READ, RT_STRING, bytes(kFileNotRead), sizeof kFileNotRead - 1 },
        { IDS_FILE_NOT_READ + kKoreanTextOffset, RT_STRING, bytes(kFileNotReadKo), sizeof kFileNotReadKo - 1 },
        { IDS_FILE_NOT_SAVED, RT_STRING, bytes(kFileNotSaved), sizeof kFileNotSaved - 1 },
        { IDS_FILE_NOT_SAVED + kKoreanTextOffset, RT_STRING, bytes(kFileNotSavedKo), sizeof kFileNotSavedKo - 1 },
        { IDS_FORMAT_NO_BACKUP, RT_STRING, bytes(kFormatNoBackup), sizeof kFormatNoBackup - 1 },
        { IDS_FORMAT_NO_BACKUP + kKoreanTextOffset, RT_STRING, bytes(kFormatNoBackupKo), sizeof kFormatNoBackupKo - 1 },
        { IDS_CARD_FILES_NOT_BACK, RT_STRING, bytes(kCardFilesNotBack), sizeof kCardFilesNotBack - 1 },
        { IDS_CARD_FILES_NOT_BACK + kKoreanTextOffset, RT_STRING, bytes(kCardFilesNotBackKo), sizeof kCardFilesNotBackKo - 1 },
        { IDS_CARD_FILES_KEPT, RT_STRING, bytes(kCardFilesKept), sizeof kCardFilesKept - 1 },
        { IDS_CARD_FILES_KEPT + kKoreanTextOffset, RT_STRING, bytes(kCardFilesKeptKo), sizeof kCardFilesKeptKo - 1 },
        { IDS_FORMAT_UNFINISHED, RT_STRING, bytes(kFormatUnfinished), sizeof kFormatUnfinished - 1 },
        { IDS_FORMAT_UNFINISHED + kKoreanTextOffset, RT_STRING, bytes(kFormatUnfinishedKo), sizeof kFormatUnfinishedKo - 1 },
        { IDS_WRITE_BACK_QUESTION, RT_STRING, bytes(kWriteBackQuestion), sizeof kWriteBackQuestion - 1 },
        { IDS_WRITE_BACK_QUESTION + kKoreanTextOffset, RT_STRING, bytes(kWriteBackQuestionKo), sizeof kWriteBackQuestionKo - 1 },
        { IDS_INSERT_THAT_CARD, RT_STRING, bytes(kInsertThatCard), sizeof kInsertThatCard - 1 },
        { IDS_INSERT_THAT_CARD + kKoreanTextOffset, RT_STRING, bytes(kInsertThatCardKo), sizeof kInsertThatCardKo - 1 },
        { IDS_CARD_FILES_BACK, RT_STRING, bytes(kCardFilesBack), sizeof kCardFilesBack - 1 },
        { IDS_CARD_FILES_BACK + kKoreanTextOffset, RT_STRING, bytes(kCardFilesBackKo), sizeof kCardFilesBackKo - 1 },
        { IDS_TEMP_FILE_FAILED, RT_STRING, bytes(kTempFileFailed), sizeof kTempFileFailed - 1 },
        { IDS_TEMP_FILE_FAILED + kKoreanTextOffset, RT_STRING, bytes(kTempFileFailedKo), sizeof kTempFileFailedKo - 1 },
        { IDS_NO_RECORDING_READ_HERE, RT_STRING, bytes(kNoRecordingReadHere), sizeof kNoRecordingReadHere - 1 },
        { IDS_NO_RECORDING_READ_HERE + kKoreanTextOffset, RT_STRING, bytes(kNoRecordingReadHereKo), sizeof kNoRecordingReadHereKo - 1 },
        { IDS_RECORDING_NOT_READ, RT_STRING, bytes(kRecordingNotRead), sizeof kRecordingNotRead - 1 },
        { IDS_RECORDING_NOT_READ + kKoreanTextOffset, RT_STRING, bytes(kRecordingNotReadKo), sizeof kRecordingNotReadKo - 1 },
        { IDS_READS_AVI, RT_STRING, bytes(kReadsAvi), sizeof kReadsAvi - 1 },
        { IDS_READS_AVI + kKoreanTextOffset, RT_STRING, bytes(kReadsAviKo), sizeof kReadsAviKo - 1 },
        { IDS_READS_MP4_MOV, RT_STRING, bytes(kReadsMp4Mov), sizeof kReadsMp4Mov - 1 },
        { IDS_READS_MP4_MOV + kKoreanTextOffset, RT_STRING, bytes(kReadsMp4MovKo), sizeof kReadsMp4MovKo - 1 },
        { IDS_READS_CAMERA_END, RT_STRING, bytes(kReadsCameraEnd), sizeof kReadsCameraEnd - 1 },
        { IDS_READS_CAMERA_END + kKoreanTextOffset, RT_STRING, bytes(kReadsCameraEndKo), sizeof kReadsCameraEndKo - 1 },
        { IDS_FILE_IS_A_LINK, RT_STRING, bytes(kFileIsALink), sizeof kFileIsALink - 1 },
        { IDS_FILE_IS_A_LINK + kKoreanTextOffset, RT_STRING, bytes(kFileIsALinkKo), sizeof kFileIsALinkKo - 1 },
        { IDS_FOLDER_IS_A_LINK, RT_STRING, bytes(kFolderIsALink), sizeof kFolderIsALink - 1 },
        { IDS_FOLDER_IS_A_LINK + kKoreanTextOffset, RT_STRING, bytes(kFolderIsALinkKo), sizeof kFolderIsALinkKo - 1 },
        { IDS_NOT_A_REGULAR_FILE, RT_STRING, bytes(kNotARegularFile), sizeof kNotARegularFile - 1 },
        { IDS_NOT_A_REGULAR_FILE + kKoreanTextOffset, RT_STRING, bytes(kNotARegularFileKo), sizeof kNotARegularFileKo - 1 },
        { IDS_CARD_FOLDERS_NOT_READ, RT_STRING, bytes(kCardFoldersNotRead), sizeof kCardFoldersNotRead - 1 },
        { IDS_CARD_FOLDERS_NOT_READ + kKoreanTextOffset, RT_STRING, bytes(kCardFoldersNotReadKo), sizeof kCardFoldersNotReadKo - 1 },
        { IDS_FILE_SHORTENED, RT_STRING, bytes(kFileShortened), sizeof kFileShortened - 1 },
        { IDS_FILE_SHORTENED + kKoreanTextOffset, RT_STRING, bytes(kFileShortenedKo), sizeof kFileShortenedKo - 1 },
        { 1, RT_VERSION, version_resource().data(), version_resource().size() },
    };
    // Only Korean dialog words are added, each at IDS_DIALOG_TEXTS + i + kKoreanTextOffset in
    // platform::DialogText's order. strlen is used because these are pointers, on which sizeof
    // would give the pointer's size.
    for (UINT i = 0; i < std::size(kDialogTextsKo); ++i)
        entries.push_back({ IDS_DIALOG_TEXTS + i + kKoreanTextOffset, RT_STRING, bytes(kDialogTextsKo[i]), std::strlen(kDialogTextsKo[i]) });
    // The vector holds the fixed entries first, then the dialog words.
    return entries;
}
