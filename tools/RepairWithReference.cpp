#include "tools/RepairWithReference.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/system/resource_strings.h"
#include "platform/base/trace.h"
#include "recordings/MovieSimpleParser.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kConverterName = L"ffmpeg.exe";
constexpr const wchar_t* kWorkPrefix = L"repair-";

// 0 when the file's status can be read, else the system's reason.
int StatusError(const std::wstring& path)
{
    struct stat st {};
    return ::stat(platform::native_path(path).c_str(), &st) == 0 ? 0 : errno;
}

// A private folder for one repair's work files, held (flock) while the repair
// runs so that another repair's clean-up knows it is in use, and removed
// whole when the repair ends, however it ends. One whose repair was killed is
// no longer held: the next repair removes it.
class WorkFolder {
public:
    WorkFolder()
    {
        const std::wstring root = platform::cache_folder();
        if (!platform::ensure_folder(root, 0700)) {
            m_error = errno;
            m_path = root;
            return;
        }
        RemoveStaleWorkFolders(root);
        std::string pattern = platform::native_path(platform::entry_path(root, kWorkPrefix)).string() + "XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            m_error = errno;
            m_path = root;
            platform::tracef("Repair: no work folder in %s\n", pattern.c_str());
            return;
        }
        m_path = platform::from_native(fs::path(pattern));
        m_held.reset(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_held || ::flock(m_held.get(), LOCK_EX) != 0)
            platform::tracef("Repair: work folder %s not held\n", pattern.c_str());
    }
    ~WorkFolder()
    {
        if (m_error != 0)
            return;
        std::error_code error;
        fs::remove_all(platform::native_path(m_path), error);
        if (error)
            platform::tracef("Repair: work folder not removed: %s\n", error.message().c_str());
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    bool made() const { return m_error == 0; }
    // The work folder; when it could not be made, the folder it was to go in.
    const std::wstring& path() const { return m_path; }
    // Why it could not be made (an errno value); 0 when it was.
    int error() const { return m_error; }

private:
    std::wstring m_path;
    int m_error = 0;
    platform::UniqueFd m_held;
};

// "original_" + the name, the name cut at its end (at a character's end)
// where the whole would not fit one folder entry: a recording of the longest
// name can be repaired too, and a second repair finds the same name taken.
std::wstring OriginalName(const std::wstring& name)
{
    constexpr std::string_view prefix = "original_";
    return platform::from_utf8(
        std::string(prefix) + platform::utf8_cut_to(platform::to_utf8(name), NAME_MAX - prefix.size()));
}

std::string Native(const std::wstring& path) { return platform::native_path(path).string(); }

// The converter's own words end in its log: on failure they go to the trace,
// and their last line (a converter's reason, "No space left on device") to the user.
std::wstring ConverterLastWords(const std::wstring& log)
{
    std::optional<std::string> text = platform::read_small_file(log, 1 << 20);
    if (!text || text->empty())
        return {};
    const size_t keep = 2000;
    platform::tracef("Repair: converter said: %s\n", text->substr(text->size() > keep ? text->size() - keep : 0).c_str());
    const size_t end = text->find_last_not_of(" \r\n\t");
    if (end == std::string::npos)
        return {};
    const size_t start = text->find_last_of("\r\n", end);
    const size_t at = start == std::string::npos ? 0 : start + 1;
    // One line of a box, whatever the converter wrote.
    constexpr size_t kMaxLineBytes = 300;
    return platform::from_utf8(platform::utf8_cut_to(text->substr(at, end + 1 - at), kMaxLineBytes));
}

// Puts `repaired` in place of `file`, keeping the broken file as `original`:
// one of the two names holds the recording at every moment. 0, or -1 with
// the recording as it was and `cause` saying which step failed and why.
int ReplaceRecording(const std::wstring& file, const std::wstring& original, const std::wstring& repaired,
    LANGID language, std::wstring& cause)
{
    const size_t slash = file.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? L"." : file.substr(0, slash == 0 ? 1 : slash);
    std::optional<std::wstring> temp = platform::copy_to_temp_beside(repaired, file);
    if (!temp) {
        cause = LoadFailureText(IDS_REPAIR_NOT_WRITTEN, language, folder, errno);
        return -1;
    }
    const auto dropTemp = [&] { ::unlink(platform::native_path(*temp).c_str()); };
    // Never over an earlier repair's "original_": it may be the only intact copy left.
    if (!platform::rename_no_replace(file, original)) {
        cause = LoadFailureText(IDS_REPAIR_ORIGINAL_NOT_KEPT, language, original, errno);
        dropTemp();
        return -1;
    }
    if (!platform::rename_no_replace(*temp, file)) {
        cause = LoadFailureText(IDS_REPAIR_NOT_WRITTEN, language, folder, errno);
        platform::tracef("Repair: the repaired file could not take its name; the recording is put back\n");
        if (!platform::rename_no_replace(original, file))
            platform::tracef("Repair: the recording stays as its original_ file\n");
        dropTemp();
        return -1;
    }
    return 0;
}

} // namespace

std::vector<std::string> ConverterArguments(const std::string& converter, const std::string& reference,
    const std::string& broken, const std::string& output, bool aac)
{
    if (aac)
        return { converter, "-y", "-i", reference, "-broken", broken, "-broken_aac", "aac", "-codec", "copy", output };
    return { converter, "-y", "-i", reference, "-broken", broken, "-vcodec", "copy", "-acodec", "adpcm_ima_wav", output };
}

int RemoveStaleWorkFolders(const std::wstring& root, std::chrono::seconds age)
{
    int removed = 0;
    std::error_code error;
    const std::time_t limit = std::time(nullptr) - age.count();
    for (const fs::directory_entry& entry : fs::directory_iterator(platform::native_path(root), error)) {
        const std::wstring name = platform::from_native(entry.path().filename());
        struct stat st {};
        if (name.rfind(kWorkPrefix, 0) != 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
            || st.st_mtime > limit)
            continue;
        // A repair at work holds its folder; only one nobody holds is left over.
        platform::UniqueFd folder(::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        removed += removeError ? 0 : 1;
    }
    return removed;
}

int RepairWithReference(const std::wstring& file, const std::wstring& clip, const RepairAviJob& job,
    std::wstring* cause)
{
    const auto fail = [&](std::wstring text) {
        if (cause)
            *cause = std::move(text);
        return -1;
    };
    const std::wstring tools = job.toolsFolder.empty() ? platform::program_folder() : job.toolsFolder;
    const std::wstring converter = platform::entry_path(tools, kConverterName);
    const std::wstring clipPath = platform::entry_path(tools, clip);
    if (const int error = StatusError(converter))
        return fail(L"Check 'ffmpeg.exe'\n" + converter + L"\n" + platform::errno_text(error));
    // The same text for every clip name.
    if (const int error = StatusError(clipPath))
        return fail(L"Check 'ref.mp4'\n" + clipPath + L"\n" + platform::errno_text(error));
    WorkFolder work;
    // The work folder is private and goes with the repair: a failure there names the folder it lies in.
    const std::wstring workRoot = platform::cache_folder();
    if (!work.made())
        return fail(LoadFailureText(IDS_REPAIR_NO_WORK_COPY, job.language, workRoot, work.error()));
    const std::wstring reference = platform::entry_path(work.path(), L"_reference.mov");
    const std::wstring broken = platform::entry_path(work.path(), L"_broken.mov");
    const std::wstring repaired = platform::entry_path(work.path(), L"_repair.mov");
    const std::wstring log = platform::entry_path(work.path(), L"ffmpeg.log");

    if (!platform::copy_file(clipPath, reference))
        return fail(LoadFailureText(IDS_REPAIR_NO_WORK_COPY, job.language, workRoot, errno));
    const bool aac = MovieSimpleParser::HasMp4aAudio(reference);
    if (!platform::copy_file(file, broken)) {
        // Only a recording another program wrote to meanwhile is "in use".
        if (GetLastError() == static_cast<DWORD>(ERROR_SHARING_VIOLATION))
            return fail(LoadString(g_hResStrings, IDS_FILE_IN_USE, job.language));
        return fail(LoadFailureText(IDS_REPAIR_NO_WORK_COPY, job.language, workRoot, errno));
    }
    const size_t slash = file.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : file.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);

    platform::RunOptions options;
    options.search_path = false;
    options.output_file = Native(log);
    options.working_folder = Native(work.path());
    options.timeout = job.converterTimeout;
    options.cancel = job.cancel;
    const platform::RunResult run = platform::run_program(
        ConverterArguments(Native(converter), Native(reference), Native(broken), Native(repaired), aac), options);
    if (!run.started)
        return fail(L"CreateProcess failed : repair\n" + converter);
    // A converter that crashed, was stopped or timed out may have left a
    // plausible file behind: only a clean exit counts.
    const std::optional<platform::FileInfo> output = platform::file_info(repaired);
    if (run.exit_code != 0 || run.timed_out || run.cancelled || !output || output->size < kMinRepairedBytes) {
        platform::tracef("Repair: converter failed (exit %d, signal %d%s, %llu bytes out)\n", run.exit_code,
            run.signal, run.timed_out ? ", timed out" : run.cancelled ? ", stopped" : "", output ? output->size : 0ULL);
        std::wstring reason = ConverterLastWords(log);
        // sigdescr_np, not strsignal: repairs run on several threads at once.
        if (const char* signal = run.signal != 0 ? ::sigdescr_np(run.signal) : nullptr; reason.empty() && signal)
            reason = platform::from_utf8(signal);
        return fail(LoadProgramText(IDS_REPAIR_CONVERTER_FAILED, job.language) + (reason.empty() ? L"" : L"\n" + reason));
    }
    std::wstring failure;
    if (ReplaceRecording(file, folder + OriginalName(name), repaired, job.language, failure) != 0)
        return fail(std::move(failure));
    return 0;
}
