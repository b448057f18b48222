// FileCopyJob: copies a recording's files, one after the other, on its own
// worker thread through platform::copy_file (each into an exclusive temp
// file beside its target, checked, synced, renamed into place), and tells a
// window how it goes by posted messages. The owner (UI thread) starts it,
// may cancel it, and joins it once the end message arrived or when it goes
// away (the destructor cancels and joins: a cancelled copy leaves no temp file).
#pragma once

#include "platform/base/types.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class FileCopyJob {
public:
    struct File {
        std::wstring source;
        std::wstring target;
    };

    // Starts the worker. It posts `progressMessage` (wParam the percent
    // 0..100 of the file being copied, lParam its index) when the percent
    // changes, and `doneMessage` once after the last file or the first failure.
    FileCopyJob(std::vector<File> files, HWND window, UINT progressMessage, UINT doneMessage);
    ~FileCopyJob();
    FileCopyJob(const FileCopyJob&) = delete;
    FileCopyJob& operator=(const FileCopyJob&) = delete;

    // Any thread: the copy in progress stops and fails with ERROR_CANCELLED.
    void Cancel() { m_cancel = true; }
    // Waits for the worker; the results below are then final.
    void Join();

    const std::vector<File>& Files() const { return m_files; }
    // After Join: every file copied; else the file that failed (index) and its errno.
    bool Succeeded() const { return m_failedIndex < 0; }
    int FailedIndex() const { return m_failedIndex; }
    int Error() const { return m_error; }
    bool Cancelled() const { return m_cancelled; }
    // The failed file's source changed while it was copied (another program writes it).
    bool SourceChanged() const { return m_sourceChanged; }
    // The failed file's source is gone (a card pulled): Error() is why it cannot be found.
    bool SourceGone() const { return m_sourceGone; }

private:
    void Run();

    const std::vector<File> m_files;
    const HWND m_window;
    const UINT m_progressMessage;
    const UINT m_doneMessage;
    std::atomic<bool> m_cancel { false };
    // Written by the worker only, read after Join.
    int m_failedIndex = -1;
    int m_error = 0;
    bool m_cancelled = false;
    bool m_sourceChanged = false;
    bool m_sourceGone = false;
    std::thread m_worker;
};
