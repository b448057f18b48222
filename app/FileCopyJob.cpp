/*
 * Copies each file in turn on a worker thread that the constructor starts. Because m_worker is the
 * last member declared, every other member is initialised before Run starts. Run posts progress
 * messages and then exactly one done message to the window. The destructor cancels the copy and
 * joins the worker, so the thread never outlives the members it reads.
 */
#include "app/FileCopyJob.h"

#include "platform/base/last_error.h"
#include "platform/system/files.h"
#include "platform/window/window.h"

#include <cerrno>
#include <pthread.h>
#include <utility>

FileCopyJob::FileCopyJob(std::vector<File> files, HWND window, UINT progressMessage, UINT doneMessage)
    : m_files(std::move(files))
    , m_window(window)
    , m_progressMessage(progressMessage)
    , m_doneMessage(doneMessage)
    , m_worker([this] { Run(); })
{
}

FileCopyJob::~FileCopyJob()
{
    Cancel();
    Join();
}

void FileCopyJob::Join()
{
    if (m_worker.joinable())
        m_worker.join();
}

void FileCopyJob::Run()
{
    pthread_setname_np(pthread_self(), "file copy");
    for (size_t index = 0; index < m_files.size(); ++index) {
        // Posted only when the percent moves: at most 101 messages a file,
        // however small the copy's steps are.
        int lastPercent = -1;
        auto report = [&](ULONGLONG copied, ULONGLONG total) {
            // An empty total counts as 100 percent, so nothing is divided by zero; for example, 3
            // of 4 bytes copied gives 75.
            const int percent = total == 0 ? 100 : static_cast<int>(copied * 100 / total);
            if (percent != lastPercent) {
                lastPercent = percent;
                PostMessage(m_window, m_progressMessage, static_cast<WPARAM>(percent), static_cast<LPARAM>(index));
            }
        };
        // This posts 0 before the copy begins, and report(1, 1) posts 100 after it; lastPercent
        // keeps either from being posted twice when the copy's own callback already reported it.
        report(0, 1);
        platform::CopyOptions options;
        options.progress = report;
        options.cancel = &m_cancel;
        if (!platform::copy_file(m_files[index].source, m_files[index].target, options)) {
            m_error = errno;
            m_cancelled = GetLastError() == static_cast<DWORD>(ERROR_CANCELLED);
            m_sourceChanged = GetLastError() == static_cast<DWORD>(ERROR_SHARING_VIOLATION);
            // A source gone meanwhile is the cause, whichever side the copy tripped on.
            if (!m_cancelled && !m_sourceChanged && !platform::file_info(m_files[index].source)) {
                m_sourceGone = true;
                m_error = errno;
            }
            m_failedIndex = static_cast<int>(index);
            break;
        }
        report(1, 1);
    }
    // This is posted after a failure too, so the owner always learns that the copy ended and can
    // Join.
    PostMessage(m_window, m_doneMessage, 0, 0);
}
