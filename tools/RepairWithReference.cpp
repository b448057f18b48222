#include "tools/RepairWithReference.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/system/resource_strings.h"
#include "platform/base/trace.h"
#include "recordings/MovieSimpleParser.h"
#include "res/ProgramTextIds.h"
#include "strings/string_ids.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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

bool Exists(const std::wstring& path)
{
    struct stat st {};
    return ::stat(platform::native_path(path).c_str(), &st) == 0;
}

// The name as it is: path_join would take a backslash of a card's name for a separator.
std::wstring Join(const std::wstring& folder, std::wstring_view name)
{
    return folder + (folder.empty() || folder.back() != L'/' ? L"/" : L"") + std::wstring(name);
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
        std::string pattern = platform::native_path(Join(root, kWorkPrefix)).string() + "XXXXXX";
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

// The converter's own words end in its log; on failure they go to the trace.
void TraceConverterLog(const std::wstring& log)
{
    std::optional<std::string> text = platform::read_small_file(log, 1 << 20);
    if (!text || text->empty())
        return;
    const size_t keep = 2000;
    platform::tracef("Repair: converter said: %s\n", text->substr(text->size() > keep ? text->size() - keep : 0).c_str());
}

// What the user is told of a copy (or the rename that ends it) that failed,
// errno and the last error as it left them: the file in use when another
// program wrote to the source meanwhile, else the target and the system's reason.
struct CopyFailure {
    explicit CopyFailure(std::wstring target)
        : target(std::move(target))
        , error(errno)
        , inUse(GetLastError() == static_cast<DWORD>(ERROR_SHARING_VIOLATION))
    {
    }
    std::wstring Text(LANGID language) const
    {
        if (inUse)
            return LoadString(g_hResStrings, IDS_FILE_IN_USE, language);
        return LoadProgramText(IDS_COPY_FAILED, language) + L"\n" + target + L"\n" + platform::errno_text(error);
    }
    std::wstring target;
    int error = 0;
    bool inUse = false;
};

// Puts `repaired` in place of `file`, keeping the broken file as `original`:
// one of the two names holds the recording at every moment. 0, -1 with the
// recording as it was (`failure` set when a copy or rename other than the
// one to an existing `original` failed).
int ReplaceRecording(const std::wstring& file, const std::wstring& original, const std::wstring& repaired,
    std::optional<CopyFailure>& failure)
{
    std::optional<std::wstring> temp = platform::copy_to_temp_beside(repaired, file);
    if (!temp) {
        failure = CopyFailure(file);
        return -1;
    }
    const auto dropTemp = [&] { ::unlink(platform::native_path(*temp).c_str()); };
    // Never over an earlier repair's "original_": it may be the only intact copy left.
    if (!platform::rename_no_replace(file, original)) {
        // An earlier repair's "original_" is no fault to report: the repair just does not happen.
        if (errno != EEXIST)
            failure = CopyFailure(original);
        dropTemp();
        return -1;
    }
    if (!platform::rename_no_replace(*temp, file)) {
        platform::tracef("Repair: the repaired file could not take its name; the recording is put back\n");
        if (!platform::rename_no_replace(original, file))
            platform::tracef("Repair: the recording stays as its original_ file\n");
        dropTemp();
        failure = CopyFailure(file);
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
    const RepairMessageFn& message)
{
    const auto say = [&](const std::wstring& text) {
        if (message)
            message(text);
    };
    const std::wstring tools = job.toolsFolder.empty() ? platform::program_folder() : job.toolsFolder;
    const std::wstring converter = Join(tools, kConverterName);
    const std::wstring clipPath = Join(tools, clip);
    if (!Exists(converter)) {
        say(L"Check 'ffmpeg.exe'");
        return -1;
    }
    // The same text for every clip name.
    if (!Exists(clipPath)) {
        say(L"Check 'ref.mp4'");
        return -1;
    }
    WorkFolder work;
    if (!work.made()) {
        say(LoadProgramText(IDS_FOLDER_NOT_MADE, job.language) + L"\n" + work.path() + L"\n"
            + platform::errno_text(work.error()));
        return -1;
    }
    const std::wstring reference = Join(work.path(), L"_reference.mov");
    const std::wstring broken = Join(work.path(), L"_broken.mov");
    const std::wstring repaired = Join(work.path(), L"_repair.mov");
    const std::wstring log = Join(work.path(), L"ffmpeg.log");

    if (!platform::copy_file(clipPath, reference)) {
        say(clip + L" -> " + reference + L"\n" + platform::errno_text(errno));
        return -1;
    }
    const bool aac = MovieSimpleParser::HasMp4aAudio(reference);
    if (!platform::copy_file(file, broken)) {
        say(CopyFailure(broken).Text(job.language));
        return -1;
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
    if (!run.started) {
        say(L"CreateProcess failed : repair\n");
        return -1;
    }
    // A converter that crashed, was stopped or timed out may have left a
    // plausible file behind: only a clean exit counts. No message, as for a
    // converter that wrote nothing.
    if (run.exit_code != 0 || run.timed_out || run.cancelled) {
        platform::tracef("Repair: converter failed (exit %d, signal %d%s)\n", run.exit_code, run.signal,
            run.timed_out ? ", timed out" : run.cancelled ? ", stopped" : "");
        TraceConverterLog(log);
        return -1;
    }
    const std::optional<platform::FileInfo> output = platform::file_info(repaired);
    if (!output || output->size < kMinRepairedBytes) {
        platform::tracef("Repair: the converter's output is missing or short (%llu bytes)\n", output ? output->size : 0ULL);
        return -1;
    }
    std::optional<CopyFailure> failure;
    if (ReplaceRecording(file, folder + OriginalName(name), repaired, failure) != 0) {
        if (failure)
            say(failure->Text(job.language));
        return -1;
    }
    return 0;
}
