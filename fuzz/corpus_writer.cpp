// Writes the seeds of the fuzz targets that the project's own writers make:
// recordings (ffmpeg-made files with our vendor boxes, box trees, AVI files),
// GPS sentences, key files, small resource packages and their entries, BMP,
// GIF and URI lists, and zip journals a killed change leaves. fuzz/make_corpus runs it and adds the archives that zip
// and python make; the result is checked in under fuzz/corpus/.
// usage: fuzz_corpus_writer CORPUS_FOLDER
#include "fuzz/small_package.h"
#include "platform/gdi/bitmap.h"
#include "platform/base/text.h"
#include "platform/image/bmp_file.h"
#include "platform/system/files.h"
#include "platform/system/registry_store.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParserLimits.h"
#include "res/PackageBuilder.h"
#include "res/PackageWriter.h"
#include "tests/platform/gif_fixture.h"
#include "recordings/writers/AviWriter.h"
#include "tests/recordings/support/CheckByte.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/fixtures.h"
#include "tests/support/pictures.h"
#include "tests/support/write_faults.h"
#include "tools/CardBackup.h"
#include "tools/Fat32Layout.h"
#include "zip/ZipArchive.h"
#include "zip/ZipMemFile.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rovana::test::Mp4Builder;

fs::path g_root;
bool g_ok = true;

void put_in(const fs::path& root, const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path folder = root / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "corpus writer: cannot write %s/%s\n", target.c_str(), name.c_str());
        g_ok = false;
    }
}

void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    put_in(g_root, target, name, bytes);
}

// Inputs kept with the mends they check: fuzz/regressions/ beside the corpus.
void put_regression(const std::string& target, const std::string& name, const std::string& bytes)
{
    put_in(g_root.parent_path() / "regressions", target, name, bytes);
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

const std::vector<std::string> kSentences = {
    "$GPRMC,120000.00,A,3733.1234,N,12658.5678,E,12.5,87.3,010124,,,A*6C",
    "$GPRMC,120001.00,A,0000.0001,S,00000.0001,W,0.0,359.9,010124,,,A*70",
    "$GPRMC,120002.00,V,,,,,,,010124,,,N*7E",
};

std::string vendor_boxes()
{
    return Mp4Builder::gpsr(kSentences)
        + Mp4Builder::sens({ SensorSample { 0.01f, -0.98f, 0.12f, {} }, SensorSample { 1.5f, 0.0f, -2.0f, {} } })
        + Mp4Builder::carn("12GA3456") + Mp4Builder::ency("0123456789abcdef") + Mp4Builder::time()
        + Mp4Builder::md5j({ 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 });
}

void write_mp4_seeds()
{
    // Recordings made by ffmpeg, as small as a track can be, with our boxes added.
    for (const char* container : { "mp4", "mov" }) {
        rovana::test::RecordingRecipe recipe;
        recipe.container = container;
        recipe.width = 32;
        recipe.height = 32;
        recipe.fps = 5;
        recipe.seconds = 0.4;
        recipe.gop = 2;
        recipe.bframes = 0;
        recipe.numbered_frames = false;
        recipe.extra_args = { "-ar", "8000", "-ac", "1", "-b:a", "8k" };
        const fs::path made = rovana::test::recording(recipe);
        const auto placement = std::string(container) == "mp4" ? rovana::test::VendorPlacement::TopLevel
                                                                : rovana::test::VendorPlacement::InUdta;
        const fs::path with_boxes = fs::temp_directory_path() / (std::string("rovana-seed.") + container);
        if (made.empty() || !rovana::test::AddVendorBoxes(made, with_boxes, vendor_boxes(), placement)) {
            g_ok = false;
            continue;
        }
        put("mp4", std::string("ffmpeg-vendor-boxes.") + container, read(with_boxes));
        fs::remove(with_boxes);
    }
    // Box trees of our writer: QuickTime handlers, a 64-bit box, every vendor box.
    const std::string moov = Mp4Builder::container("moov",
        { Mp4Builder::track("vide", "avc1", 300, "mhlr"), Mp4Builder::track("soun", "mp4a", 200),
            Mp4Builder::container("udta", { vendor_boxes() }) });
    put("mp4", "box-tree.mp4",
        Mp4Builder::box("ftyp", "isom\0\0\0\1isom") + Mp4Builder::largeBox("mdat", std::string(16, '\0')) + moov);
    put("mp4", "vendor-only.mp4", Mp4Builder::box("free", "") + vendor_boxes());
    // More than a one-second movie holds: GPS entries, samples, a car number.
    put("mp4", "past-a-second.mp4",
        Mp4Builder::box("ftyp", "isom\0\0\0\1isom")
            + Mp4Builder::container("moov", { Mp4Builder::mvhd(1000, 1000), Mp4Builder::track("vide", "avc1", 30) })
            + Mp4Builder::gpsr(std::vector<std::string>(130)) + Mp4Builder::sens(std::vector<SensorSample>(130))
            + Mp4Builder::carn(std::string(100, 'N')));
    // Vendor boxes each replaced by the next of its kind, and empty boxes past
    // the walk's bound in a one-second movie with vendor boxes after them.
    const std::string oneSecond = Mp4Builder::box("ftyp", "isom\0\0\0\1isom")
        + Mp4Builder::container("moov", { Mp4Builder::mvhd(1000, 1000), Mp4Builder::track("vide", "avc1", 30) });
    std::string replaced;
    for (int i = 0; i < 100; ++i)
        replaced += Mp4Builder::gpsr({}) + Mp4Builder::sens({}) + Mp4Builder::carn("") + Mp4Builder::ency("");
    put("mp4", "replaced-vendor-boxes.mp4", oneSecond + replaced + vendor_boxes());
    std::string fill;
    for (uint64_t i = 0; i < MaxBoxesFor(1); ++i)
        fill += Mp4Builder::box("free", "");
    put("mp4", "past-the-walks-bound.mp4", oneSecond + fill + vendor_boxes());
    // Counts and sizes beyond the file: a sample count of 2^32 - 1, a 2 GiB GPSR.
    put("mp4", "declared-past-the-file.mp4",
        Mp4Builder::box("ftyp", "isom\0\0\0\1isom")
            + Mp4Builder::container(
                "moov", { Mp4Builder::mvhd(1000, 60000), Mp4Builder::track("vide", "avc1", 0xFFFFFFFF) })
            + Mp4Builder::be32(0x80000000) + "GPSR" + std::string(16, '\0'));
}

void write_avi_seeds()
{
    recordings::AviWriter plain;
    for (int i = 0; i < 3; ++i) {
        plain.addFrame();
        plain.addChunk("02tx", recordings::AviTextChunk(kSentences[static_cast<std::size_t>(i)], 10 * i, -980, 120));
    }
    put("avi", "frames-and-text.avi", plain.bytes());

    recordings::AviWriter shifted;
    shifted.addFrame();
    shifted.addChunk("02tx", recordings::AviTextChunk(kSentences[0], 1, 2, 3, true));
    shifted.addFrame();
    shifted.addIndexEntry("02tx", 1 << 20);
    put("avi", "shifted-text-and-stray-entry.avi", shifted.bytes());

    recordings::AviWriter unindexed;
    unindexed.addFrame();
    unindexed.writeIndex = false;
    put("avi", "no-index.avi", unindexed.bytes());

    // Every entry of the index at the one text chunk of a one-frame recording.
    recordings::AviWriter repeated;
    repeated.addChunk("02tx", recordings::AviTextChunk(kSentences[0], 1, 2, 3));
    repeated.addFrame();
    for (int i = 0; i < 200; ++i)
        repeated.addIndexEntry("02tx", 4);
    put("avi", "one-text-chunk-indexed-often.avi", repeated.bytes());
}

// The camera's own layout, which the index repair rebuilds.
void write_avi_repair_seeds()
{
    std::string idr(120, 'v');
    idr[103] = '\x26';
    for (int videoStreams : { 1, 2 }) {
        recordings::AviWriter camera;
        camera.setCameraLayout(videoStreams);
        for (int i = 0; i < 3; ++i) {
            camera.addFrame(i == 0 ? idr : std::string(37, 'p'));
            if (videoStreams == 2)
                camera.addChunk("01dc", std::string(9, 'r'));
            camera.addSound(std::string(6, '\0'));
            camera.addChunk("02tx", recordings::AviTextChunk(kSentences[0], 1, 2, 3));
        }
        camera.writeIndex = videoStreams == 1;
        std::string bytes = camera.bytes();
        put("avi_repair", videoStreams == 1 ? "indexed.avi" : "two-video-streams.avi", bytes);
        if (videoStreams == 1)
            put("avi_repair", "cut-mid-chunk.avi", bytes.substr(0, bytes.size() - 100));
    }
}

void write_gprmc_seeds()
{
    for (std::size_t i = 0; i < kSentences.size(); ++i)
        put("gprmc", "sentence-" + std::to_string(i), kSentences[i]);
    put("gprmc", "signs-and-short-fields", "$GPRMC,,A,+1.5,S,-12345.678,W,.5,12.,,,");
    put("gprmc", "nul-ends-it", std::string("$GPRMC,1,A,4807.038,N\0,01131.000,E", 35));
}

// Key files: the option byte of the ini target, then the file.
void write_ini_seeds()
{
    std::string familyA = res::default_k5_ini();
    for (std::size_t at = 0; (at = familyA.find('\n', at)) != std::string::npos; at += 2)
        familyA.insert(at, 1, '\r');
    put("ini", "family-a-default-ini", std::string(1, '\1') + familyA);
    put("ini", "family-a-config-txt", std::string(1, '\3') + "# comment\r\n[main]\r\nkey=value\r\n;off=1\r\n");
    put("ini", "family-b-config-good-check", std::string(1, '\2') + rovana::test::WithCheckByte(res::def_config_txt()));
    put("ini", "family-b-config-bad-check-yes", std::string(1, '\6') + res::def_config_txt() + "x");
    put("ini", "family-b-default-ini", std::string(1, '\0') + res::def_config_txt());
    // As the camera leaves it: a value line, then LF fill up to the file's length.
    put("ini", "family-b-config-with-fill", std::string(1, '\2') + rovana::test::WithCheckByte("lcd_off=3\n\ntimezone=1\n" + std::string(19, '\n')));
    // Refused unread: the name a link to the file, or the file grown past the cap by a hole.
    const std::string small = "mic_on=1\nspeak_on=0\n";
    put("ini", "family-b-config-through-link", std::string(1, '\x0A') + rovana::test::WithCheckByte(small));
    put("ini", "family-a-config-through-link", std::string(1, '\x0B') + small);
    put("ini", "family-b-config-past-the-cap", std::string(1, '\x12') + rovana::test::WithCheckByte(small));
    put("ini", "family-a-config-past-the-cap", std::string(1, '\x13') + small);
}

void write_package_seeds()
{
    const auto entries = fuzz::small_package_entries(true);
    put("res_package", "small-package.dat", res::pack_package(entries));
    auto english = entries;
    res::PackageOptions no_language;
    no_language.language = -1;
    for (auto& entry : english)
        if (entry.name == "cfg/cfg.xml")
            entry.data = res::cfg_xml(no_language);
    put("res_package", "small-package-no-language.dat", res::pack_package(english));

    // The res_content target: the selector byte, then the entry.
    const std::string skin = fuzz::kSmallPackageSkinFolder;
    const std::vector<std::pair<std::string, std::string>> selected = {
        { "cfg/cfg.xml", "cfg-xml" },
        { skin + "/skin.xml", "skin-xml" },
        { "cfg/pidinfo.xml", "pidinfo-xml" },
        { skin + "/100000FF_normal.bmp", "button-bitmap" },
        { "default/def_config.txt", "def-config-txt" },
        { "default/default_k5.ini", "default-k5-ini" },
    };
    for (std::size_t i = 0; i < selected.size(); ++i)
        for (const auto& entry : entries)
            if (entry.name == selected[i].first) {
                const char selector = static_cast<char>(i == 5 ? 0x80 | i : i);
                put("res_content", selected[i].second, selector + entry.data);
            }
}

void write_image_seeds()
{
    auto bitmap = platform::Bitmap::create(3, 2, 32);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x)
            bitmap->row(y)[x] = 0x00102030u * static_cast<std::uint32_t>(1 + x + 3 * y);
    for (int bits : { 24, 32 }) {
        const auto bytes = platform::BmpFile::encode(*bitmap, bits);
        put("bmp", "3x2-" + std::to_string(bits) + "-bit.bmp", { bytes.begin(), bytes.end() });
    }
    // Top-down rows (a negative height) and 8-8-8 bit fields with the masks after the header.
    auto top_down = platform::BmpFile::encode(*bitmap, 32);
    const std::int32_t height = -2;
    std::memcpy(top_down.data() + 22, &height, 4);
    put("bmp", "3x2-top-down.bmp", { top_down.begin(), top_down.end() });
    std::string fields(top_down.begin(), top_down.end());
    fields[30] = 3; // BI_BITFIELDS
    fields.insert(54, std::string("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0", 12));
    fields[10] = 54 + 12;
    put("bmp", "3x2-bitfields.bmp", fields);

    rovana::test::GifFixture gif;
    gif.width = 4;
    gif.height = 3;
    gif.frames.push_back({ 0, 0, 4, 3, std::vector<std::uint8_t>(12, 1), 7, 1, -1, false });
    gif.frames.push_back({ 1, 1, 2, 2, { 0, 2, 3, 0 }, 7, 2, 0, false });
    gif.frames.push_back({ 0, 0, 2, 3, { 3, 3, 2, 2, 1, 1 }, 10, 3, 2, true });
    put("gif", "three-frames-disposal.gif", gif.bytes());
    const fs::path made = rovana::test::ffmpeg_fixture("fuzz-seed-8x8.gif",
        { "-f", "lavfi", "-i", "testsrc2=s=8x8:r=4:d=0.5", "-loop", "0" });
    if (made.empty())
        g_ok = false;
    else
        put("gif", "ffmpeg-8x8.gif", read(made));
}

// Tiles that once cost seconds: more scans than a tile may have, an
// interlaced 16-bit picture, and image data that goes on after the last row.
void write_tile_seeds()
{
    put("map_tile", "progressive-150-more-scans.jpg", rovana::test::jpeg_of_many_scans(150));
    put("map_tile", "interlaced-rgba16.png", rovana::test::png_file(9, 6, true, 0x40));
    put("map_tile", "data-after-the-rows.png", rovana::test::png_file(16, 0, false, 0x20, 2));
}

void write_uri_seeds()
{
    put("uri_list", "two-files", "file:///media/card/Drive/20240101_120000_F_N.mp4\r\nfile://localhost/tmp/a%20b.avi\r\n");
    put("uri_list", "comments-and-others", "# dropped\r\nhttp://example.invalid/x\r\nfile:///x%FFy\nfile://host/z\r\n\r\n");
    put("uri_list", "refused-escapes", "file:///a%00b\r\nfile:///a%zzb\r\nfile:///a?b\r\nfile:///a#b\r\n");
}

void write_settings_seeds()
{
    // The store's own file: keys, text and binary values, names that need escapes.
    rovana::test::TempDir dir;
    const std::wstring file = platform::from_native(dir / "registry");
    platform::RegistryStore store(file);
    const wchar_t* const key = L"SOFTWARE\\Rovana\\conf";
    store.create_key(key);
    store.set_values(key, { { L"RearCamSync", { 1, "0.5" } }, { L"LanguageID", { 1, "3" } },
                              { L"name with spaces\\and\nnewline", { 1, "caf\xC3\xA9 \\x41" } },
                              { L"", { 3, std::string("\0\x01\xFF", 3) } } });
    store.create_key(L"Settings\\SystemColor");
    put("settings_store", "program-file", read(dir / "registry"));
    std::string flipped = read(dir / "registry");
    flipped[flipped.size() - 2] ^= 0x01;
    put("settings_store", "checksum-mismatch", flipped);
}

void write_card_backup_seeds()
{
    tools::CardBackup backup;
    backup.device = L"/dev/sdb1";
    backup.mountPoint = L"/media/me/CARD A";
    backup.usb = "058f:6387:000000000110";
    backup.files = { { L"Parameter/config.txt", std::string(37, 'c') }, { L"Parameter/RTC_time.ini", std::string(19, 'r') } };
    put("card_backup_note", "family-a", tools::BackupNoteText(backup));
    backup.mountPoint = L"/media/me/\uCE74\uB4DC%\\\n";
    backup.usb.clear();
    backup.files = { { L"config.txt", std::string(120, 'c') } };
    put("card_backup_note", "family-b-escapes", tools::BackupNoteText(backup));
}

// The card-reader list: a mount table as the kernel writes it, one USB
// reader's attributes as sysfs gives them, and its partition's first sectors
// as the formatter writes them (tools/Fat32Layout.h).
void write_card_reader_seeds()
{
    const std::string end(1, '\x1E');
    const std::string mounts = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                               "41 22 8:17 / /media/user/CARD\\040A rw,nosuid shared:60 - vfat /dev/sdb1 rw\n";
    const std::string reader = "1\n" + end + "058f\n" + end + "6387\n" + end + "000000000110\n" + end;
    tools::VolumeFacts facts;
    facts.length_bytes = std::uint64_t { 64 } << 20;
    const auto plan = tools::PlanFat32Layout(facts, 0);
    if (!plan.layout) {
        std::fprintf(stderr, "no FAT32 layout for the card-reader seeds\n");
        g_ok = false;
        return;
    }
    // The boot sector alone: the label comes from its field.
    std::string boot(facts.bytes_per_sector, '\0');
    tools::BuildBootSector(reinterpret_cast<uint8_t*>(boot.data()), *plan.layout, facts, 0x12345678);
    put("card_readers", "one-reader-boot-sector", mounts + end + reader + " 1\n" + end + end + boot);
    // A volume whose FATs are one sector each, so that its root directory
    // (the label entry) follows closely; a composite reader with a serial.
    tools::Fat32Layout small = *plan.layout;
    small.fat_size = 1;
    std::string sectors(std::size_t { small.root_sector() + 1 } * facts.bytes_per_sector, '\0');
    tools::BuildBootSector(reinterpret_cast<uint8_t*>(sectors.data()), small, facts, 0x12345678);
    tools::BuildRootLabelSector(reinterpret_cast<uint8_t*>(sectors.data()) + std::size_t { small.root_sector() } * facts.bytes_per_sector,
        facts.bytes_per_sector);
    put("card_readers", "composite-reader-root-label", mounts + end + reader + " 2\n" + end + "00\n" + end + sectors);
    // A source that leads out of /dev and a line of too few fields.
    put("card_readers", "source-out-of-dev",
        "41 22 8:17 / /media/x rw - vfat /dev/../sdb1 rw\n7 1 8:17 /\n" + end + reader + end + end);
}

// Ends the process, as a kill would, at its `at`-th progress report.
struct EndAtProgress : CZipActionCallback {
    int reports = 0, at = 0;
    bool OnProgress(std::uint64_t) override
    {
        if (++reports == at)
            _exit(0);
        return true;
    }
};

// A zip_journal input: the option byte, the archive's length, the archive and its journal.
std::string journal_input(bool reseal, const std::string& archive, const std::string& journal)
{
    std::string input(1, reseal ? '\1' : '\0');
    for (int shift = 0; shift < 32; shift += 8)
        input += static_cast<char>(archive.size() >> shift);
    return input + archive + journal;
}

void store_le(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint64_t load_le(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// The journals the zip library leaves when a change is killed part way, on a
// small archive of three entries, in 1 KiB blocks; and forged ones, sealed
// again by the target (option bit 0), that must be set aside.
void write_zip_journal_seeds()
{
    rovana::test::TempDir dir;
    const fs::path archive = dir / "a.zip";
    const fs::path journal = dir / "a.zip-journal";
    const auto reset = [&] {
        fs::remove(journal);
        CZipArchive zip;
        zip.Open(platform::from_utf8(archive.string()), CZipArchive::zipCreate);
        CZipMemFile data;
        std::string text;
        for (int i = 0; text.size() < 3000; ++i)
            text += "line " + std::to_string(i * 7919 % 1000) + " of the notes\n";
        const std::pair<const wchar_t*, std::string> entries[] = {
            { L"notes.txt", text }, { L"cfg/cfg.xml", std::string(1500, 'x') }, { L"last.txt", text.substr(0, 2000) } };
        for (const auto& [name, bytes] : entries) {
            data.SetLength(0);
            data.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            zip.AddEntry(data, name, name == std::wstring(L"cfg/cfg.xml") ? 0 : 6);
        }
        zip.Close();
    };
    // Runs a change killed at its `at`-th report; the archive and the journal it left.
    const auto killed = [&](int at, int kind, const std::function<bool(CZipArchive&)>& change) {
        reset();
        rovana::test::InChildWithFileLimit(1u << 30, [&] {
            CZipArchive zip;
            zip.SetBufferSizes(65536, 1024);
            zip.Open(platform::from_utf8(archive.string()), CZipArchive::zipOpen);
            EndAtProgress end;
            end.at = at;
            zip.RegisterCallback(&end, kind);
            return change(zip);
        });
        return std::make_pair(read(archive), read(journal));
    };
    const auto [renamed, renameJournal] = killed(3, CZipActionCallback::cbModify, [](CZipArchive& zip) {
        zip[0]->SetFileName(L"a/much/longer/name/of/the/notes.txt", false);
        return zip.ApplyHeaderChanges();
    });
    const auto [encrypted, encryptJournal] = killed(2, CZipActionCallback::cbEncrypt, [](CZipArchive& zip) {
        zip.SetPassword(L"fuzz");
        return zip.EncryptEntries(nullptr);
    });
    put("zip_journal", "rename-cut-in-a-move", journal_input(false, renamed, renameJournal));
    put("zip_journal", "encrypt-cut-in-an-entry", journal_input(false, encrypted, encryptJournal));
    put("zip_journal", "rename-journal-torn", journal_input(false, renamed, renameJournal.substr(0, 100)));
    put("zip_journal", "rename-cut-in-a-move-resealed", journal_input(true, renamed, renameJournal));
    put("zip_journal", "encrypt-cut-in-an-entry-resealed", journal_input(true, encrypted, encryptJournal));

    // Header fields: kind 8, length 16, start 24, end 32, distance 40, forward 48, body length 56.
    std::string forged = renameJournal;
    store_le(forged, 48, 0, 4);
    store_le(forged, 40, load_le(forged, 24, 8) + 1, 8);
    put_regression("zip_journal", "move-before-the-start", journal_input(true, renamed, forged));
    forged = renameJournal;
    store_le(forged, 40, (std::uint64_t { 1 } << 40) - load_le(forged, 32, 8), 8);
    put_regression("zip_journal", "move-to-2-pow-40", journal_input(true, renamed, forged));
    forged = encryptJournal;
    store_le(forged, 16, std::uint64_t { 2 } << 30, 8);
    put_regression("zip_journal", "overwrite-of-a-2-gib-archive", journal_input(true, encrypted, forged));
    // The first slot's block said to start past the end of its move (its own CRC made right).
    forged = renameJournal;
    const std::size_t slot = (80 + load_le(forged, 56, 8) + 7) & ~std::size_t { 7 };
    if (forged.size() >= slot + 24) {
        store_le(forged, slot + 8, load_le(forged, 32, 8) + 1, 8);
        store_le(forged, slot + 20, crc32(0, reinterpret_cast<const Bytef*>(forged.data() + slot), 20), 4);
        put_regression("zip_journal", "slot-past-its-move", journal_input(true, renamed, forged));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    write_mp4_seeds();
    write_avi_seeds();
    write_avi_repair_seeds();
    write_gprmc_seeds();
    write_ini_seeds();
    write_package_seeds();
    write_image_seeds();
    write_tile_seeds();
    write_uri_seeds();
    write_settings_seeds();
    write_card_backup_seeds();
    write_card_reader_seeds();
    write_zip_journal_seeds();
    return g_ok ? 0 : 1;
}
