// The copy of the playing recording's files into a folder the user chooses.
// Every question is asked before anything is written; the files then go on
// a worker (FileCopyJob) while the waiting dialog shows their progress and
// the window stays usable; the result comes back as a posted message.
#include "app/CChildView.h"

#include "app/UiTrace.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/system/user_interaction.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr const wchar_t* kCopyBoxCaption = L"Rovana";

int CopyBox(const std::wstring& text, UINT type, UINT stringId = 0)
{
    platform::MessageBoxRequest box;
    box.text = text;
    box.caption = kCopyBoxCaption;
    box.type = type;
    box.string_id = stringId;
    return platform::user().message_box(box);
}

std::wstring FileNameOf(const std::wstring& path)
{
    return platform::from_native(platform::native_path(path).filename());
}

// Whether the two paths name one file (a hard link or the same file reached
// through another folder counts too).
bool SameFile(const std::wstring& a, const std::wstring& b)
{
    std::error_code error;
    return std::filesystem::equivalent(platform::native_path(a), platform::native_path(b), error);
}

// 0 when `path` is a regular file to copy from, else the errno of why not,
// as the copy itself would fail on it.
int SourceError(const std::wstring& path)
{
    struct stat st {};
    if (::stat(platform::native_path(path).c_str(), &st) != 0)
        return errno;
    return S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

} // namespace

void CChildView::OnFileCopy()
{
    // One copy at a time: its questions were answered for its own targets.
    if (m_copy)
        return;
    Pause();
    if (m_frontPath.empty())
        return;
    // A card pulled while its recording played: told at once, by the
    // source's name, rather than after the questions as the target's fault.
    for (const std::wstring* source : { &m_frontPath, &m_rearPath }) {
        if (const int error = source->empty() ? 0 : SourceError(*source)) {
            CopyBox(LoadProgramText(IDS_COPY_FAILED, m_langId) + L"\n" + *source + L"\n" + platform::errno_text(error), MB_OK);
            return;
        }
    }

    // The library has the question in Korean only; other languages get ours.
    std::wstring question = LoadString(g_hResStrings, IDS_ASK_COPY_PLAYING_FILE, m_langId);
    if (question.empty())
        question = LoadProgramText(IDS_COPY_QUESTION, m_langId);
    if (CopyBox(question, MB_YESNO, IDS_ASK_COPY_PLAYING_FILE) != IDYES)
        return;

    platform::FolderRequest request;
    request.owner = m_hWnd;
    request.title = LoadString(g_hResStrings, IDS_SELECT_DIRECTORY, m_langId);
    const auto folder = platform::user().choose_folder(request);
    if (!folder || folder->empty())
        return;
    m_copyFolder = *folder;

    // The target is the folder's entry of the file's own name, exactly as it
    // is: a backslash in a card's name stays a character of it.
    std::vector<FileCopyJob::File> files;
    for (const std::wstring* source : { &m_frontPath, &m_rearPath }) {
        if (source->empty())
            continue;
        const std::wstring name = FileNameOf(*source);
        if (!platform::is_entry_name(name)) {
            CopyBox(LoadProgramText(IDS_COPY_FAILED, m_langId) + L"\n" + *source + L"\n" + platform::errno_text(EINVAL), MB_OK);
            return;
        }
        files.push_back({ *source, platform::entry_path(m_copyFolder, name) });
    }
    for (const FileCopyJob::File& file : files) {
        if (SameFile(file.source, file.target)) {
            CopyBox(LoadProgramText(IDS_COPY_ONTO_ITSELF, m_langId) + L"\n" + file.target, MB_OK);
            return;
        }
        struct stat st {};
        if (::lstat(platform::native_path(file.target).c_str(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode)) {
            // A folder, FIFO or device of that name is never replaced.
            const int error = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
            CopyBox(LoadProgramText(IDS_COPY_FAILED, m_langId) + L"\n" + file.target + L"\n" + platform::errno_text(error), MB_OK);
            return;
        }
        if (CopyBox(file.target + LoadProgramText(IDS_COPY_REPLACE, m_langId), MB_YESNO) != IDYES)
            return;
    }

    m_copyWaiting = std::make_unique<CWaitingDialog>();
    m_copyWaiting->CreateDialogWindow();
    m_copyProgressText.clear();
    OnFileCopyProgress(0, 0);
    m_copyWaiting->ShowWindow(SW_SHOW);
    TraceUiStep("FileCopy(" + std::to_string(files.size()) + ")");
    m_copy = std::make_unique<FileCopyJob>(std::move(files), m_hWnd, WM_FILE_COPY_PROGRESS, WM_FILE_COPY_DONE);
}

std::wstring CChildView::GetCopyProgressText() const { return m_copy ? m_copyProgressText : std::wstring(); }

LRESULT CChildView::OnFileCopyProgress(WPARAM percent, LPARAM index)
{
    const std::vector<FileCopyJob::File>* files = m_copy ? &m_copy->Files() : nullptr;
    const std::wstring& source = !files ? (index == 0 ? m_frontPath : m_rearPath)
        : files->at(std::min(static_cast<size_t>(index), files->size() - 1)).source;
    // "File Copy", then the file's name and its percent on their own line.
    m_copyProgressText = LoadString(g_hResStrings, IDS_FILE_COPY, m_langId) + L"\n" + FileNameOf(source) + L" "
        + std::to_wstring(std::min<WPARAM>(percent, 100)) + L"%";
    if (m_copyWaiting && m_copyWaiting->m_hWnd)
        m_copyWaiting->SetMessage(m_copyProgressText);
    TraceUiStep("FileCopyProgress(" + std::to_string(index) + ", " + std::to_string(percent) + ")");
    return 0;
}

LRESULT CChildView::OnFileCopyDone(WPARAM, LPARAM)
{
    if (!m_copy)
        return 0;
    std::unique_ptr<FileCopyJob> job = std::move(m_copy);
    job->Join();
    if (m_copyWaiting) {
        m_copyWaiting->DestroyWindow();
        m_copyWaiting.reset();
    }
    TraceUiStep(job->Succeeded() ? "FileCopy done" : "FileCopy failed");
    if (job->Succeeded()) {
        std::wstring text = LoadProgramText(IDS_COPY_COMPLETED, m_langId);
        for (const FileCopyJob::File& file : job->Files())
            text += L"\n" + FileNameOf(file.source);
        CopyBox(text, MB_OK);
    } else if (!job->Cancelled()) {
        const FileCopyJob::File& failed = job->Files()[static_cast<size_t>(job->FailedIndex())];
        // A source another program wrote to, or one gone, meanwhile is named, not the target.
        if (job->SourceChanged())
            CopyBox(LoadProgramText(IDS_COPY_FAILED, m_langId) + L"\n" + failed.source + L"\n"
                    + LoadString(g_hResStrings, IDS_FILE_IN_USE, m_langId),
                MB_OK);
        else if (job->SourceGone())
            CopyBox(LoadProgramText(IDS_COPY_FAILED, m_langId) + L"\n" + failed.source + L"\n"
                    + platform::errno_text(job->Error()),
                MB_OK);
        else
            CopyBox(LoadProgramText(IDS_COPY_FAILED, m_langId) + L"\n" + failed.target + L"\n"
                    + platform::errno_text(job->Error()),
                MB_OK);
    }
    return 0;
}

void CChildView::CancelFileCopy()
{
    if (!m_copy)
        return;
    m_copy->Cancel();
    m_copy->Join();
    m_copy.reset();
    if (m_copyWaiting) {
        m_copyWaiting->DestroyWindow();
        m_copyWaiting.reset();
    }
}
