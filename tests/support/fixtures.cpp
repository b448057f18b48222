/*
 * Makes test fixtures at run time with the ffmpeg command-line tool and caches them in one folder,
 * beside small file, folder and environment helpers. recording() turns a recipe into a hashed file
 * name through recipe_key. Only when that file is missing does it build an ffmpeg command, whose
 * video is testsrc2 or numbered_source's bit columns; frame_index_of reads those columns back from
 * a decoded frame. ffmpeg_fixture and recording both write to a per-process partial name and
 * rename it into place, so a cached file is either whole or absent.
 */
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rovana::test {

fs::path fixture_cache()
{
    // The environment variable wins over the built-in ROVANA_FIXTURE_CACHE macro, so a run can
    // move the cache without rebuilding.
    if (const char* dir = std::getenv("ROVANA_FIXTURE_CACHE"))
        return dir;
    return ROVANA_FIXTURE_CACHE;
}

fs::path ffmpeg_fixture(const std::string& name, const std::vector<std::string>& args)
{
    fs::path target = fixture_cache() / name;
    // Only the name is checked: a cached file is reused whatever `args` are passed now, so changed
    // args need a new name.
    if (fs::exists(target))
        return target;
    std::error_code ec;
    // The error is ignored here; a folder that cannot be made shows up as ffmpeg failing.
    fs::create_directories(fixture_cache(), ec);
    // Made under a name of this process's own (tests running side by side may
    // make the same fixture) that keeps the extension for ffmpeg, so that a
    // cut-short run leaves nothing cached.
    fs::path partial = fixture_cache() / ("partial-" + std::to_string(getpid()) + "-" + name);
    // -nostdin stops ffmpeg reading the test's stdin, -v error keeps it quiet, and -y overwrites a
    // partial left by an earlier process with the same pid.
    std::vector<std::string> argv = { "ffmpeg", "-nostdin", "-v", "error", "-y" };
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(partial.string());
    if (run_program(argv) != 0) {
        fs::remove(partial, ec);
        ADD_FAILURE() << "ffmpeg could not make " << name;
        return {};
    }
    // When the rename fails an empty path comes back, without ADD_FAILURE.
    fs::rename(partial, target, ec);
    return ec ? fs::path() : target;
}

namespace {

// Writes every recipe field into one string and names the file by its std::hash, e.g.
// "rec-<hex>.mp4". std::hash is implementation-defined, so another standard library simply misses
// the cache.
std::string recipe_key(const RecordingRecipe& s)
{
    std::ostringstream key;
    key << s.width << 'x' << s.height << '@' << s.fps << ':' << s.seconds << ':' << s.video_codec << ':'
        << s.audio_codec << ':' << s.gop << ':' << s.bframes << ':' << s.numbered_frames;
    // Keys of the plain one-stream layout stay as they were, so cached fixtures stay valid.
    if (s.video_streams != 1 || s.audio_first)
        key << ":streams" << s.video_streams << ':' << s.audio_first;
    // Extra args enter the key in order, so the same args in another order make a separate file.
    for (const auto& a : s.extra_args)
        key << ':' << a;
    std::ostringstream name;
    // The container goes after the hash as the extension, and recording() later picks the muxer
    // from it.
    name << "rec-" << std::hex << std::hash<std::string> {}(key.str()) << '.' << s.container;
    return name.str();
}

std::string numbered_source(const RecordingRecipe& s)
{
    // Eight columns, column k white when bit k of the frame number is set.
    std::ostringstream src;
    // geq makes column k = floor(8*X/W) bright (235 against 16) when floor(N/2^k) mod 2 is 1.
    // Frame 37, binary 100101, lights columns 0, 2 and 5. The backslashes escape commas inside the
    // filter expression.
    src << "nullsrc=s=" << s.width << 'x' << s.height << ":r=" << s.fps << ":d=" << s.seconds
        << ",format=gray,geq=lum='if(mod(floor(N/pow(2\\,floor(8*X/W)))\\,2)\\,235\\,16)'";
    return src.str();
}

} // namespace

fs::path recording(const RecordingRecipe& s)
{
    fs::path dir = fixture_cache();
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path target = dir / recipe_key(s);
    if (fs::exists(target))
        return target;

    std::vector<std::string> argv = { "ffmpeg", "-nostdin", "-v", "error", "-y" };
    // An empty codec drops that stream entirely, its input and its encoder options both.
    bool has_video = !s.video_codec.empty();
    bool has_audio = !s.audio_codec.empty();
    std::string duration = std::to_string(s.seconds);
    if (has_video) {
        argv.insert(argv.end(), { "-f", "lavfi", "-i" });
        if (s.numbered_frames)
            argv.push_back(numbered_source(s));
        else
            argv.push_back("testsrc2=s=" + std::to_string(s.width) + "x" + std::to_string(s.height) + ":r="
                + std::to_string(s.fps) + ":d=" + duration);
    }
    // With video present the sine source is input 1, otherwise input 0, which is why audio_input
    // is chosen below.
    if (has_audio)
        argv.insert(argv.end(), { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration });
    if (has_video) {
        // -g is the keyframe interval in frames: gop 15 at 30 fps gives a keyframe every half
        // second.
        argv.insert(argv.end(), { "-c:v", s.video_codec, "-pix_fmt", "yuv420p", "-g", std::to_string(s.gop) });
        // -bf is passed only for libx264; other encoders keep their own B-frame default.
        if (s.video_codec == "libx264")
            argv.insert(argv.end(), { "-bf", std::to_string(s.bframes), "-preset", "veryfast" });
    }
    if (has_audio)
        argv.insert(argv.end(), { "-c:a", s.audio_codec });
    // Without -map ffmpeg picks at most one stream of each kind, so maps are needed for several
    // video streams; the output streams follow the order of the maps, which puts audio first.
    if (s.video_streams != 1 || s.audio_first) {
        // Explicit stream order: the one video input mapped once per stream.
        std::string audio_input = has_video ? "1:a" : "0:a";
        if (has_audio && s.audio_first)
            argv.insert(argv.end(), { "-map", audio_input });
        for (int i = 0; has_video && i < s.video_streams; ++i)
            argv.insert(argv.end(), { "-map", "0:v" });
        if (has_audio && !s.audio_first)
            argv.insert(argv.end(), { "-map", audio_input });
    }
    // Extra args come after the maps and codec options but before -f and the output file.
    argv.insert(argv.end(), s.extra_args.begin(), s.extra_args.end());

    // Write beside the target, then rename: parallel tests may ask for the same fixture.
    fs::path partial = target;
    // e.g. rec-ab12.mp4.partial.4242: the pid makes the name unique per process, but the final
    // suffix is no container ffmpeg knows.
    partial += ".partial." + std::to_string(getpid());
    // The partial name hides the extension, so name the muxer.
    static const std::map<std::string, std::string> muxers = {
        { "mp4", "mp4" }, { "mov", "mov" }, { "avi", "avi" }, { "mkv", "matroska" }, { "ts", "mpegts" }, { "h264", "h264" }
    };
    auto muxer = muxers.find(s.container);
    // An unknown container fails here, before ffmpeg runs.
    if (muxer == muxers.end()) {
        ADD_FAILURE() << "unknown fixture container " << s.container;
        return {};
    }
    argv.insert(argv.end(), { "-f", muxer->second, partial.string() });
    int rc = run_program(argv);
    if (rc != 0) {
        ADD_FAILURE() << "ffmpeg failed (" << rc << ") making " << target;
        fs::remove(partial, ec);
        return {};
    }
    // A rename within one folder replaces the target in one step, so a parallel reader sees no
    // half-written fixture.
    fs::rename(partial, target, ec);
    if (ec) {
        ADD_FAILURE() << "cannot move fixture into place: " << ec.message();
        return {};
    }
    return target;
}

// Samples only the middle row. For each of eight equal column slices (width 320 gives 40 pixels
// each) it averages the inner half, dropping a quarter at each side, e.g. x 10..29 for column 0. A
// mean above 170 sets the bit, one of 80 or less clears it, and anything between gives -1.
int frame_index_of(const unsigned char* luma, int width, int height, int stride)
{
    // Below 8 pixels wide some slices would be empty; below 1 row high there is no middle row.
    if (!luma || width < 8 || height < 1)
        return -1;
    int index = 0;
    const unsigned char* row = luma + static_cast<size_t>(height / 2) * stride;
    for (int bit = 0; bit < 8; ++bit) {
        // Integer division spreads the remainder when the width is not a multiple of 8.
        int x0 = bit * width / 8, x1 = (bit + 1) * width / 8;
        // Skip the column edges, where the codec blurs.
        int margin = (x1 - x0) / 4;
        long sum = 0;
        int n = 0;
        for (int x = x0 + margin; x < x1 - margin; ++x, ++n)
            sum += row[x];
        if (n == 0)
            return -1;
        int mean = static_cast<int>(sum / n);
        if (mean > 170)
            index |= 1 << bit;
        else if (mean > 80)
            return -1;
    }
    return index;
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X's with a unique suffix in place, through data(), and creates the
    // folder with owner-only access.
    std::string pattern = (fs::temp_directory_path() / "rovana-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing, e.g. when the folder is already
    // gone.
    fs::remove_all(m_path, ec);
}

bool have_program(const char* program) { return platform::program_available(program); }

fs::path beside_test_program(const char* name)
{
    // Resolves the running binary through /proc/self/exe, so the helper is found beside it
    // whatever the working directory is.
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

void write_file(const fs::path& path, const std::string& bytes)
{
    // trunc drops the old contents; binary mode keeps the bytes as given. A path that cannot be
    // opened gets nothing written and no error reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    ss << in.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : m_name(name)
{
    // The old value is copied into m_old, because the string getenv returns may change once setenv
    // runs.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    // m_name is the caller's pointer, kept without copying, so it must outlive the object; string
    // literals do.
    if (m_old)
        setenv(m_name, m_old->c_str(), 1);
    else
        unsetenv(m_name);
}

std::vector<std::string> read_lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    // getline drops each "\n", and a last line without one still counts.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace rovana::test
