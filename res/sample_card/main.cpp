// Build-time tool: writes a sample card of family-B recordings, so that the
// program has something to list and play without a camera; the tests and the
// benchmarks make its other forms.
// usage: rovana_sample_card [--folders | --short | --long | --recordings N] CARD_FOLDER
//        rovana_sample_card --help
//
// The card holds "Drive" and "DriveEvent" with four 10-second front/rear
// pairs of one continuous 40-second drive: MJPEG pictures from ffmpeg's test
// sources (testsrc2 in front, testsrc behind), 16-bit PCM sound on the front
// (a tone with a short beep at each whole second), and one text chunk a
// second on the front with a GPS fix along a straight road and the G-sensor's
// three axes.
//
// --folders: every folder a card scan reads but "ParkingEvent" ("Drive",
// "DriveEvent", "Parking", "Manual") with 2-second recordings of five types,
// one of them without its rear file, and the camera's "config.txt" (with its
// check byte) at the root.
// --short: a 9-second drive in four short recordings whose pictures carry
// their frame number across the drive (eight columns, column k white when bit
// k is set; black when set behind, so front and rear differ): a 3-second pair
// whose fixes go at 10 knots with one 'V' fix at its second second and whose
// first second reads 2.5 g and -3.0 g, a 2-second pair, a 2-second "_T_" file
// carrying its channels together (two picture streams), and a 2-second event without its rear file;
// and, in "Damaged" (a folder a card scan does not read), two pairs in the
// camera's own layout (HEVC) as it leaves them when its power is cut, without
// their index: one cut before its first frame, which no repair can mend, and
// a 2-second one that the repair mends.
// --long: a 3-minute pair (180 text chunks) and three 10-second pairs of one
// drive: for timing the view's work on a long recording and a long play.
// --recordings N: N front/rear pairs of empty files (2N files), nine in ten in
// "Drive", the rest in "DriveEvent", "Parking" and "Manual": a full card for
// timing the scan and the list, not for playing.
//
// The folder is built beside the target (CARD_FOLDER.partial) and renamed into
// place, so a failed or interrupted run leaves the previous card or none.
// Only a folder the tool may take is replaced: one that is not there, an
// empty one, or one it made (its mark, below, inside) that holds nothing but
// what it wrote; anything else (".", "..", "/", the home folder, a folder
// holding other files, a card the tool made with anything added, a file, a
// link) is refused with its name, exit 2, and nothing is touched.
#include "recordings/IniFile.h"
#include "recordings/writers/AviWriter.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFramesPerSecond = 10;
constexpr int kSecondsPerRecord = 10;
// The --folders card's recordings are short: they are there to be listed.
constexpr int kFoldersSecondsPerRecord = 2;
constexpr uint32_t kSampleRate = 16000;
constexpr int kSamplesPerFrame = static_cast<int>(kSampleRate) / kFramesPerSecond;
constexpr double kPi = 3.14159265358979323846;

struct Record {
    const char* folder;
    const char* stem; // date and time of the first second
    const char* type; // the family-B type word
    bool rear = true; // false: the front file alone
    const char* tag = "_F_"; // the front file's channel tag
    int seconds = kSecondsPerRecord;
};

// What the text chunks of a drive say: the speed of every fix, the one second
// of the drive whose fix is void ('V'), and the one second whose G-sensor
// reads 2.5 g on x and -3.0 g on y, beyond what the graph shows (-1: none).
struct DriveText {
    double knots = 38.9;
    int void_second = -1;
    int strong_second = -1;
};

// One drive: three ordinary recordings, then an event (a bump at its fifth second).
constexpr Record kCard[] = {
    { "Drive", "2024_01_01_12_00_00", "N" },
    { "Drive", "2024_01_01_12_00_10", "N" },
    { "Drive", "2024_01_01_12_00_20", "N" },
    { "DriveEvent", "2024_01_01_12_00_30", "E" },
};

// The --folders card: one of each type the folders hold, out of key order on
// purpose (the list sorts them).
constexpr int kF = kFoldersSecondsPerRecord;
constexpr Record kFoldersCard[] = {
    { "Manual", "2024_02_01_09_05_00", "M", true, "_F_", kF },
    { "Drive", "2024_02_01_09_00_00", "N", true, "_F_", kF },
    { "Drive", "2024_02_01_09_00_02", "N", false, "_F_", kF },
    { "DriveEvent", "2024_02_01_09_00_04", "E", true, "_F_", kF },
    { "Parking", "2024_02_01_22_00_00", "S", true, "_F_", kF },
    { "Parking", "2024_02_01_22_10_00", "P", true, "_F_", kF },
};

// The --short card: four recordings of one drive, 9 seconds in all.
constexpr Record kShortCard[] = {
    { "Drive", "2024_01_02_08_00_00", "N", true, "_F_", 3 },
    { "Drive", "2024_01_02_08_00_03", "N", true, "_F_", 2 },
    { "Drive", "2024_01_02_08_00_05", "N", false, "_T_", 2 },
    { "DriveEvent", "2024_01_02_08_00_07", "E", false, "_F_", 2 },
};
constexpr DriveText kShortDriveText { 10.0, 1, 0 };

// The --long card: a 3-minute pair (180 text chunks), then three 10-second pairs.
constexpr Record kLongCard[] = {
    { "Drive", "2024_01_03_09_00_00", "N", true, "_F_", 180 },
    { "Drive", "2024_01_03_09_03_00", "N" },
    { "Drive", "2024_01_03_09_03_10", "N" },
    { "DriveEvent", "2024_01_03_09_03_20", "E" },
};

// The camera's configuration as the package's default has it.
constexpr const char* kConfigText = "mic_on=1\nspeak_on=1\ngsensor=1\nmotion=1\ncut_off=1\ntimezone=1\nlcd_off=0\n"
                                    "parking_timer=0\n[info]\nmodel=Rovana B2\n";

// Every card the tool makes holds this file, a regular one starting with
// exactly this text: the proof that the folder is the tool's to replace. A
// name alone proves nothing (the user may have a file of that name), a link
// or another text is not the mark. Below the text it lists every entry the
// tool put into the card, one a line (a folder with its '/'), each listed
// before it is made: whatever else the folder holds was put there by someone
// else, and a run killed at any point leaves nothing the mark does not name.
// It is the first thing written into a card being built, so a run killed
// while writing it leaves the mark cut short (a start of its text, or
// nothing), listing nothing, as the folder's only entry.
constexpr const wchar_t* kMarkName = L".rovana-sample-card";
constexpr std::string_view kMarkText = "This folder was made by rovana_sample_card, which replaces it whole when asked to "
                                       "write a card here again.\n";

// The card being built in its folder; its mark lists each entry before it is
// made. Failures throw fs::filesystem_error.
class CardBuilder {
public:
    // Makes `root`, which is not there, with its mark.
    explicit CardBuilder(fs::path root)
        : m_root(std::move(root))
    {
        fs::create_directories(m_root);
        const fs::path mark = m_root / kMarkName;
        m_mark = platform::UniqueFd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644));
        if (!m_mark || !platform::write_all(m_mark.get(), kMarkText) || ::fsync(m_mark.get()) != 0)
            throw fs::filesystem_error("cannot write", mark, std::error_code(errno, std::generic_category()));
    }
    const fs::path& root() const { return m_root; }
    // The path of `relative` ("Drive/x.avi"), listed in the mark.
    fs::path claim(const std::string& relative)
    {
        if (m_listed.insert(relative).second && !platform::write_all(m_mark.get(), relative + "\n"))
            throw fs::filesystem_error("cannot write", m_root / kMarkName, std::error_code(errno, std::generic_category()));
        return m_root / relative;
    }
    // The folder `relative` ("Drive", ".frames/front") and each above it, listed and made.
    fs::path folder(const std::string& relative)
    {
        for (size_t end = relative.find('/'); ; end = relative.find('/', end + 1)) {
            const std::string part = relative.substr(0, end);
            claim(part + "/");
            fs::create_directory(m_root / part);
            if (end == std::string::npos)
                return m_root / relative;
        }
    }
    // `writer`'s file at `relative`, with the name it is written under first.
    bool write(const std::string& relative, recordings::AviWriter& writer)
    {
        claim(relative + ".partial");
        const fs::path path = claim(relative);
        if (writer.write(path))
            return true;
        std::fprintf(stderr, "rovana_sample_card: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }

private:
    fs::path m_root;
    platform::UniqueFd m_mark;
    std::set<std::string> m_listed;
};

// ffmpeg's test picture `source` (testsrc2, testsrc) for `seconds`.
std::string test_source(const std::string& source, int seconds)
{
    return source + "=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=" + std::to_string(kFramesPerSecond)
        + ":d=" + std::to_string(seconds);
}

// Pictures whose eight columns spell the frame number (column k white when
// bit k is set; `inverted` swaps black and white).
std::string numbered_source(int seconds, bool inverted)
{
    const char* set = inverted ? "16" : "235";
    const char* clear = inverted ? "235" : "16";
    return "nullsrc=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=" + std::to_string(kFramesPerSecond)
        + ":d=" + std::to_string(seconds) + ",format=gray,geq=lum='if(mod(floor(N/pow(2\\,floor(8*X/W)))\\,2)\\," + set
        + "\\," + clear + ")'";
}

// The frames of one channel's whole drive, made by ffmpeg from the lavfi
// `filter` into the card's folder `work`, one JPEG each, padded to an even
// size (chunks carry no pad byte).
bool make_frames(CardBuilder& card, const std::string& filter, const std::string& work, int seconds,
    std::vector<std::string>& frames)
{
    const fs::path folder = card.folder(work);
    for (int i = 0; i < seconds * kFramesPerSecond; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.jpg", i);
        card.claim(work + name);
    }
    const std::string source = filter.substr(0, filter.find('='));
    const int rc = platform::run_program({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", filter,
        "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "6", "-f", "image2", "-start_number", "0",
        (folder / "%04d.jpg").string() });
    if (rc != 0) {
        std::fprintf(stderr, "rovana_sample_card: ffmpeg could not make the %s frames (exit %d)\n", source.c_str(), rc);
        return false;
    }
    for (int i = 0; i < seconds * kFramesPerSecond; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.jpg", i);
        std::ifstream in(folder / name, std::ios::binary);
        std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "rovana_sample_card: cannot read %s\n", (folder / name).c_str());
            return false;
        }
        if (jpeg.empty()) {
            std::fprintf(stderr, "rovana_sample_card: ffmpeg made no frame %d of %s\n", i, source.c_str());
            return false;
        }
        if (jpeg.size() % 2)
            jpeg += '\0';
        frames.push_back(std::move(jpeg));
    }
    return true;
}

// 100 ms of sound from sample `first` on: a quiet 440 Hz tone, and an 880 Hz
// beep in the first 100 ms of every second (a mark to hear sound and picture agree).
std::string sound_block(long first)
{
    std::string pcm;
    pcm.reserve(kSamplesPerFrame * 2);
    for (long n = first; n < first + kSamplesPerFrame; ++n) {
        const double t = static_cast<double>(n) / kSampleRate;
        const bool beep = n % kSampleRate < kSampleRate / 10;
        const double value = beep ? 0.5 * std::sin(2 * kPi * 880 * t) : 0.1 * std::sin(2 * kPi * 440 * t);
        const auto sample = static_cast<int16_t>(std::lround(value * 32767));
        pcm += static_cast<char>(sample & 0xFF);
        pcm += static_cast<char>((sample >> 8) & 0xFF);
    }
    return pcm;
}

// NMEA's checksum: the XOR of the characters between '$' and '*'.
std::string with_checksum(const std::string& body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

// The fix at `second` of the drive: east along a straight road at 72 km/h
// (20 m/s) from 37.5665 N, 126.9780 E. The tool runs in the C locale, so
// numbers are written with '.'.
std::string gps_sentence(int second, const DriveText& text)
{
    const double latitude = 37.5665;
    const double metres_per_degree = 111320.0 * std::cos(latitude * kPi / 180);
    const double longitude = 126.9780 + 20.0 * second / metres_per_degree;
    const auto nmea = [](double degrees, int width) {
        const int whole = static_cast<int>(degrees);
        char text[32];
        std::snprintf(text, sizeof text, "%0*d%07.4f", width, whole, (degrees - whole) * 60);
        return std::string(text);
    };
    const int clock = 12 * 3600 + second;
    char body[160];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,%c,%s,N,%s,E,%.1f,90.0,010124,,,A", clock / 3600,
        clock / 60 % 60, clock % 60, second == text.void_second ? 'V' : 'A', nmea(latitude, 2).c_str(),
        nmea(longitude, 3).c_str(), text.knots);
    return with_checksum(body);
}

// The G-sensor in thousandths of g at `second`: gravity on z, a gentle sway on
// x and y, and in the event recording a bump at its fifth second.
void g_sensor(int second, bool event, const DriveText& text, int32_t& x, int32_t& y, int32_t& z)
{
    x = static_cast<int32_t>(std::lround(80 * std::sin(second * 0.7)));
    y = static_cast<int32_t>(std::lround(50 * std::cos(second * 0.4)));
    z = 1000;
    if (event && second % kSecondsPerRecord == 5) {
        x = 1800;
        y = -900;
        z = 2400;
    }
    if (second == text.strong_second) {
        x = 2500;
        y = -3000;
    }
}

// One record of a drive: `frames` frames from frame `first` of the drive on.
bool write_record(const Record& record, int first, int frames, const DriveText& text,
    const std::vector<std::string>& front_frames, const std::vector<std::string>& rear_frames, CardBuilder& card)
{
    const bool event = std::string(record.type) == "E";
    recordings::AviWriter front(kWidth, kHeight, {}, kFramesPerSecond);
    recordings::AviWriter rear(kWidth, kHeight, {}, kFramesPerSecond);
    // A "_T_" file carries both channels: the rear pictures are its second
    // stream, the sound its third, and the text chunks name a stream it does
    // not declare, as in the two-file pair.
    const bool together = std::string(record.tag) == "_T_";
    if (together)
        front.setVideoStreams(2);
    front.setSound({ kSampleRate, 1 });
    for (int f = 0; f < frames; ++f) {
        const int frame = first + f;
        front.addFrame(front_frames[static_cast<size_t>(frame)]);
        if (together)
            front.addFrame(1, rear_frames[static_cast<size_t>(frame)]);
        front.addSound(sound_block(static_cast<long>(frame) * kSamplesPerFrame));
        rear.addFrame(rear_frames[static_cast<size_t>(frame)]);
        if (f % kFramesPerSecond == kFramesPerSecond - 1) {
            const int second = frame / kFramesPerSecond;
            int32_t x, y, z;
            g_sensor(second, event, text, x, y, z);
            front.addChunk(together ? "03tx" : "02tx", recordings::AviTextChunk(gps_sentence(second, text), x, y, z));
        }
    }
    const std::string stem = std::string(record.folder) + "/" + record.stem;
    return card.write(stem + record.tag + record.type + ".avi", front)
        && (!record.rear || card.write(stem + "_R_" + record.type + ".avi", rear));
}

// One continuous drive over `records`, in their order: each channel's frames
// made at once from its test source (the numbered pictures when `numbered`),
// then cut into the recordings.
bool write_drive(CardBuilder& card, std::span<const Record> records, const DriveText& text, bool numbered)
{
    int seconds = 0;
    for (const Record& record : records) {
        card.folder(record.folder);
        seconds += record.seconds;
    }
    std::vector<std::string> front_frames, rear_frames;
    bool ok = make_frames(card, numbered ? numbered_source(seconds, false) : test_source("testsrc2", seconds),
                  ".frames/front", seconds, front_frames)
        && make_frames(card, numbered ? numbered_source(seconds, true) : test_source("testsrc", seconds), ".frames/rear",
            seconds, rear_frames);
    fs::remove_all(card.root() / ".frames");
    int first = 0;
    for (const Record& record : records) {
        ok = ok && write_record(record, first, record.seconds * kFramesPerSecond, text, front_frames, rear_frames, card);
        first += record.seconds * kFramesPerSecond;
    }
    return ok;
}

bool write_config(CardBuilder& card)
{
    const fs::path path = card.claim("config.txt");
    std::ofstream out(path, std::ios::binary);
    out << kConfigText;
    out.close();
    // Family B's file ends in the sum of its bytes; without it the program asks whether to read it.
    if (!out || !WriteFileChecksumByte(path.string(), CHECKSUM_APPEND)) {
        std::fprintf(stderr, "rovana_sample_card: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool write_folders_card(CardBuilder& card)
{
    for (const char* folder : { "Drive", "DriveEvent", "Parking", "Manual" })
        card.folder(folder);
    return write_drive(card, kFoldersCard, {}, false) && write_config(card);
}

// A pair as the camera leaves it when its power is cut: its own layout (HEVC
// pictures, sound and a text chunk a second on the front), no index, each
// file cut inside its last chunk; with no seconds, cut before its first frame.
bool write_cut_camera_pair(CardBuilder& card, const std::string& stem, int seconds)
{
    recordings::AviWriter front(kWidth, kHeight, {}, kFramesPerSecond);
    recordings::AviWriter rear(kWidth, kHeight, {}, kFramesPerSecond);
    size_t frontCut = 0, rearCut = 0;
    for (auto [writer, inverted, cut] : { std::tuple { &front, false, &frontCut }, std::tuple { &rear, true, &rearCut } }) {
        writer->setCameraLayout();
        writer->writeIndex = false;
        if (seconds == 0)
            continue;
        // A key frame a second, its parameter sets with it, as the camera writes them.
        card.folder(".frames");
        const fs::path hevc = card.claim(std::string(".frames/") + (inverted ? "rear" : "front") + ".hevc");
        const int rc = platform::run_program({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            numbered_source(seconds, inverted), "-pix_fmt", "yuv420p", "-c:v", "libx265", "-x265-params",
            "keyint=10:min-keyint=10:bframes=0:open-gop=0:info=0:repeat-headers=1:log-level=error", "-f", "hevc",
            hevc.string() });
        std::ifstream in(hevc, std::ios::binary);
        const std::vector<std::string> frames
            = recordings::AviCameraFrames(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        fs::remove_all(card.root() / ".frames");
        if (rc != 0 || frames.size() != size_t(seconds * kFramesPerSecond)) {
            std::fprintf(stderr, "rovana_sample_card: ffmpeg could not make the HEVC frames (exit %d)\n", rc);
            return false;
        }
        for (int f = 0; f < seconds * kFramesPerSecond; ++f) {
            writer->addFrame(frames[size_t(f)]);
            *cut = frames[size_t(f)].size() / 2;
            if (writer == &rear)
                continue;
            writer->addSound(sound_block(static_cast<long>(f) * kSamplesPerFrame));
            if (f % kFramesPerSecond == kFramesPerSecond - 1) {
                const std::string text = recordings::AviTextChunk(gps_sentence(f / kFramesPerSecond, {}), 0, 0, 1000);
                writer->addChunk("02tx", text);
                *cut = text.size() / 2;
            }
        }
    }
    for (auto [writer, channel, cut] : { std::tuple { &front, "_F_N.avi", frontCut }, std::tuple { &rear, "_R_N.avi", rearCut } }) {
        if (!card.write(stem + channel, *writer))
            return false;
        const fs::path path = card.root() / (stem + channel);
        fs::resize_file(path, fs::file_size(path) - cut);
    }
    return true;
}

bool write_short_card(CardBuilder& card)
{
    card.folder("Damaged");
    return write_drive(card, kShortCard, kShortDriveText, true)
        && write_cut_camera_pair(card, "Damaged/2024_01_02_08_01_00", 0)
        && write_cut_camera_pair(card, "Damaged/2024_01_02_08_02_00", 2);
}

// `recordings` pairs of empty files, one a minute from 2024-03-01 00:00.
bool write_large_card(CardBuilder& card, long recordings)
{
    struct Share {
        const char* folder;
        const char* type;
        long per_hundred;
    };
    // Nine in ten are ordinary driving; the rest events, parking and manual records.
    constexpr Share kShares[] = { { "Drive", "N", 90 }, { "DriveEvent", "E", 6 }, { "Parking", "S", 3 }, { "Manual", "M", 1 } };
    for (const Share& share : kShares)
        card.folder(share.folder);
    for (long i = 0; i < recordings; ++i) {
        long slot = i % 100;
        const Share* share = kShares;
        while (slot >= share->per_hundred) {
            slot -= share->per_hundred;
            ++share;
        }
        const long minutes = i;
        const long day = 1 + minutes / (24 * 60), hour = minutes / 60 % 24, minute = minutes % 60;
        for (const char* channel : { "F", "R" }) {
            char name[64];
            std::snprintf(name, sizeof name, "%s/2024_03_%02ld_%02ld_%02ld_00_%s_%s.avi", share->folder, day, hour, minute,
                channel, share->type);
            const fs::path path = card.claim(name);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::close(fd) != 0) {
                std::fprintf(stderr, "rovana_sample_card: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
                return false;
            }
        }
    }
    return true;
}

constexpr const char* kUsage = "usage: rovana_sample_card [--folders | --short | --long | --recordings N] CARD_FOLDER\n";

constexpr int kExitRefused = 2;

int usage()
{
    std::fputs(kUsage, stderr);
    return kExitRefused;
}

// What the mark in `folder` lists; nullopt when the folder bears no mark.
std::optional<std::set<std::string>> listed_in_mark(const fs::path& folder)
{
    const std::optional<std::string> text = platform::read_file_below(platform::from_native(folder), kMarkName);
    if (!text)
        return std::nullopt;
    std::set<std::string> listed;
    if (kMarkText.starts_with(*text))
        return listed;
    if (!text->starts_with(kMarkText))
        return std::nullopt;
    // A last line without its end was being written when a run was killed: its entry was not made.
    for (size_t at = kMarkText.size(), end; (end = text->find('\n', at)) != std::string::npos; at = end + 1)
        listed.insert(text->substr(at, end - at));
    return listed;
}

// The first entry below `folder`, in name order and depth first, that is not
// as `listed` has it (a folder by "name/", a regular file by its name), as
// `prefix` + its path; "" when there is none. Throws fs::filesystem_error.
std::string first_unlisted(const fs::path& folder, const std::set<std::string>& listed, const std::string& prefix)
{
    std::vector<fs::directory_entry> entries { fs::directory_iterator(folder), fs::directory_iterator() };
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = prefix + entry.path().filename().string();
        const fs::file_status status = entry.symlink_status();
        if (name == platform::to_utf8(kMarkName) && fs::is_regular_file(status))
            continue;
        if (fs::is_directory(status) && listed.count(name + "/")) {
            if (std::string below = first_unlisted(entry.path(), listed, name + "/"); !below.empty())
                return below;
        } else if (!fs::is_regular_file(status) || !listed.count(name)) {
            return name;
        }
    }
    return "";
}

// Why the tool may not replace `folder` ("" when it may): it may take a name
// that is not there, an empty folder, or a folder it made holding nothing else.
std::string refusal(const fs::path& folder)
{
    if (folder.empty() || folder == "/" || folder.filename() == "." || folder.filename() == "..")
        return "it is no folder of its own; name one for the card";
    std::error_code ec;
    const std::wstring home = platform::home_folder();
    if (!home.empty() && fs::equivalent(folder, platform::native_path(home), ec))
        return "it is the home folder";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? "" : platform::to_utf8(platform::errno_text(errno));
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link; name the folder itself";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (fs::is_empty(folder, ec))
        return "";
    if (ec)
        return ec.message();
    // Only what the tool wrote may go with the card it made.
    const std::optional<std::set<std::string>> listed = listed_in_mark(folder);
    if (!listed)
        return "it holds files this tool did not make";
    try {
        const std::string other = first_unlisted(folder, *listed, "");
        return other.empty() ? "" : "it holds " + (folder / other).string() + ", which this tool did not make";
    } catch (const fs::filesystem_error& e) {
        return e.path1().string() + ": " + e.code().message();
    }
}

// Whether `folder` may not be replaced; said on stderr with the reason.
bool refused(const fs::path& folder)
{
    const std::string why = refusal(folder);
    if (!why.empty())
        std::fprintf(stderr, "rovana_sample_card: will not replace %s: %s\n", folder.c_str(), why.c_str());
    return !why.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    enum class Form { drive, folders, shortDrive, longDrive, large } form = Form::drive;
    long recordings = 0;
    int at = 1;
    if (at < argc && std::string(argv[at]) == "--folders") {
        form = Form::folders;
        ++at;
    } else if (at < argc && std::string(argv[at]) == "--short") {
        form = Form::shortDrive;
        ++at;
    } else if (at < argc && std::string(argv[at]) == "--long") {
        form = Form::longDrive;
        ++at;
    } else if (at < argc && std::string(argv[at]) == "--recordings") {
        // Names carry one day per 1,440 recordings within March.
        constexpr long kMost = 31L * 24 * 60;
        char* end = nullptr;
        if (at + 1 < argc)
            recordings = std::strtol(argv[at + 1], &end, 10);
        if (at + 1 >= argc || !*argv[at + 1] || *end || recordings < 1 || recordings > kMost) {
            std::fprintf(stderr, "rovana_sample_card: --recordings takes 1 to %ld, not \"%s\"\n", kMost,
                at + 1 < argc ? argv[at + 1] : "");
            return usage();
        }
        form = Form::large;
        at += 2;
    }
    // One card per run: a second form is named with the first, not called unknown.
    for (const char* form_option : { "--folders", "--short", "--long", "--recordings" })
        if (at > 1 && at < argc && std::string(argv[at]) == form_option) {
            std::fprintf(stderr, "rovana_sample_card: %s and %s exclude each other\n", argv[1], argv[at]);
            return usage();
        }
    // The folder is replaced whole: an option mistyped is never taken for one.
    if (at < argc && argv[at][0] == '-') {
        std::fprintf(stderr, "rovana_sample_card: unknown option %s\n", argv[at]);
        return usage();
    }
    if (argc - at != 1) {
        if (argc == at)
            std::fputs("rovana_sample_card: no CARD_FOLDER named\n", stderr);
        else
            std::fprintf(stderr, "rovana_sample_card: one CARD_FOLDER only, not also %s\n", argv[at + 1]);
        return usage();
    }
    // "card/", as a shell completes it, is the folder "card".
    std::string name = argv[at];
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const fs::path card = name;
    fs::path partial = card;
    partial += ".partial";
    if (refused(card) || refused(partial))
        return kExitRefused;
    std::error_code ec;
    fs::remove_all(partial, ec);
    bool ok = true;
    try {
        // The mark first: a run killed at any point leaves a folder the next run may take.
        CardBuilder builder(partial);
        switch (form) {
        case Form::drive: ok = write_drive(builder, kCard, {}, false); break;
        case Form::longDrive: ok = write_drive(builder, kLongCard, {}, false); break;
        case Form::folders: ok = write_folders_card(builder); break;
        case Form::shortDrive: ok = write_short_card(builder); break;
        case Form::large: ok = write_large_card(builder, recordings); break;
        }
        // Asked again: what was put into the folder while the card was made is kept.
        if (ok && refused(card)) {
            fs::remove_all(partial, ec);
            return kExitRefused;
        }
        if (ok) {
            fs::remove_all(card);
            fs::rename(partial, card);
        }
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "rovana_sample_card: %s\n", e.what());
        ok = false;
    }
    if (!ok)
        fs::remove_all(partial, ec);
    return ok ? 0 : 1;
}
