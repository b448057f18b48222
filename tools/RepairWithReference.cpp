#include "tools/RepairWithReference.h"

#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/system/resource_strings.h"
#include "platform/base/trace.h"
#include "recordings/MovieSimpleParser.h"
#include "strings/string_ids.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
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

// A private folder for one repair's work files; empty (traced) when none can be made.
std::wstring MakeWorkFolder()
{
    const std::wstring root = platform::cache_folder();
    if (!platform::ensure_folder(root, 0700))
        return {};
    RemoveStaleWorkFolders(root);
    std::string pattern = platform::native_path(Join(root, kWorkPrefix)).string() + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        platform::tracef("Repair: no work folder in %s\n", pattern.c_str());
        return {};
    }
    return platform::from_native(fs::path(pattern));
}

// Removes the work folder whole when the repair ends, however it ends.
class WorkFolder {
public:
    WorkFolder()
        : m_path(MakeWorkFolder())
    {
    }
    ~WorkFolder()
    {
        if (m_path.empty())
            return;
        std::error_code error;
        fs::remove_all(platform::native_path(m_path), error);
        if (error)
            platform::tracef("Repair: work folder not removed: %s\n", error.message().c_str());
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::wstring& path() const { return m_path; }

private:
    std::wstring m_path;
};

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

// Puts `repaired` in place of `file`, keeping the broken file as `original`:
// one of the two names holds the recording at every moment. 0, -1 with the
// recording as it was (`inUse` set when the copy could not be made).
int ReplaceRecording(const std::wstring& file, const std::wstring& original, const std::wstring& repaired, bool& inUse)
{
    std::optional<std::wstring> temp = platform::copy_to_temp_beside(repaired, file);
    if (!temp) {
        inUse = true;
        return -1;
    }
    const auto dropTemp = [&] { ::unlink(platform::native_path(*temp).c_str()); };
    // Never over an earlier repair's "original_": it may be the only intact copy left.
    if (!platform::rename_no_replace(file, original)) {
        dropTemp();
        return -1;
    }
    if (!platform::rename_no_replace(*temp, file)) {
        platform::tracef("Repair: the repaired file could not take its name; the recording is put back\n");
        if (!platform::rename_no_replace(original, file))
            platform::tracef("Repair: the recording stays as its original_ file\n");
        dropTemp();
        inUse = true;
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
    if (work.path().empty()) {
        say(LoadString(g_hResStrings, IDS_FILE_IN_USE, job.language));
        return -1;
    }
    const std::wstring reference = Join(work.path(), L"_reference.mov");
    const std::wstring broken = Join(work.path(), L"_broken.mov");
    const std::wstring repaired = Join(work.path(), L"_repair.mov");
    const std::wstring log = Join(work.path(), L"ffmpeg.log");

    if (!platform::copy_file(clipPath, reference)) {
        say(clip + L" -> " + reference);
        return -1;
    }
    const bool aac = MovieSimpleParser::HasMp4aAudio(reference);
    if (!platform::copy_file(file, broken)) {
        say(LoadString(g_hResStrings, IDS_FILE_IN_USE, job.language));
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
    bool inUse = false;
    if (ReplaceRecording(file, folder + L"original_" + name, repaired, inUse) != 0) {
        if (inUse)
            say(LoadString(g_hResStrings, IDS_FILE_IN_USE, job.language));
        return -1;
    }
    return 0;
}
