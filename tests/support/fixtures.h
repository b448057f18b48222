// Fixtures that tests make at run time. Recordings come from the ffmpeg
// command-line tool and are cached in the build folder, keyed by every
// parameter, so a second run (or a second test) reuses them.
#pragma once

#include "platform/system/process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rovana::test {

struct RecordingRecipe {
    // Container by extension: "mp4", "mov", "avi", "mkv", "ts", "h264".
    std::string container = "mp4";
    int width = 320;
    int height = 180;
    int fps = 30;
    double seconds = 3.0;
    std::string video_codec = "libx264"; // "" for no video
    std::string audio_codec = "aac";     // "" for no audio
    int gop = 15;
    int bframes = 2;
    // Each frame shows its index as eight black/white columns (bit 0 at the
    // left), readable by frame_index_of(); otherwise ffmpeg's testsrc2.
    bool numbered_frames = true;
    // Video streams in the file, each a copy of the one picture source.
    int video_streams = 1;
    // The audio stream comes first in the file.
    bool audio_first = false;
    // Extra output arguments, placed before the output file.
    std::vector<std::string> extra_args;
};

// The path of a cached recording with these parameters (made now if missing).
// Fails the calling test (ADD_FAILURE) and returns an empty path when ffmpeg fails.
std::filesystem::path recording(const RecordingRecipe& recipe);

// A fixture the ffmpeg command-line tool makes from `args` (inputs, codecs and
// options; the output file is appended), cached in the fixture folder under
// `name`, whose extension picks the container. The same failure rules as recording().
std::filesystem::path ffmpeg_fixture(const std::string& name, const std::vector<std::string>& args);

// Reads the index that numbered_frames drew, from a luma plane (or any 8-bit
// grey image): the mean of the middle row of each column. -1 when unreadable.
int frame_index_of(const unsigned char* luma, int width, int height, int stride);

// The folder where fixtures are cached.
std::filesystem::path fixture_cache();

// A fresh empty folder under the system temp folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

using platform::run_program;

// True when `program` is found on PATH (tests that need xvfb-run skip without it).
bool have_program(const char* program);
// A helper program built in the same folder as the running test program.
std::filesystem::path beside_test_program(const char* name);

// Sets an environment variable (or removes it, for nullptr) for the life of
// the object, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// The file's lines without their line ends; none when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& path);

} // namespace rovana::test
