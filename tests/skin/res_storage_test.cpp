/*
 * Tests ResStorage, which reads a zipped resource package: its configuration, the language chosen
 * from a registry value and the package, skin components with their bitmaps, the progress texts
 * sent to a LoadingTextSink, and the result when the package is damaged. Each fixture test points
 * TMPDIR at its own folder, loads the string library, clears the "LanguageID" value and selects
 * the Wexa model before any store is built. TearDown then requires that folder to be empty.
 * Packages are built from ZipEntry lists with res::pack_package, sometimes patched byte by byte,
 * and written to a second folder. The last tests drive LoadResourcePackage against a FakeUser that
 * records message boxes.
 */
#include "platform/testing/fake_user.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_constants.h"
#include "platform/system/registry.h"
#include "platform/system/resource_strings.h"
#include "platform/base/text.h"
#include "recordings/CameraModel.h"
#include "platform/base/last_error.h"
#include "res/PackageBuilder.h"
#include "res/ProgramResources.h"
#include "strings/program_text_ids.h"
#include "res/RgbImage.h"
#include "skin/ResStorage.h"
#include "skin/ResourcePackage.h"
#include "tests/support/fixtures.h"
#include "tests/support/other_users.h"
#include "tests/support/zip_patch.h"
#include "zip/ZipException.h"
#include "zip/ZipFileException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <set>

namespace {

using rovana::test::TempDir;
using res::ZipEntry;
using rovana::test::ZipField;
using rovana::test::ZipLayout;
using rovana::test::entry_field;
using rovana::test::patch_entry;
using rovana::test::patch_name;
using rovana::test::zip_layout;

// Registry key under HKEY_CURRENT_USER whose "LanguageID" value SetLanguageValue writes or deletes
// before a Load reads it.
constexpr const wchar_t* kConfKey = L"SOFTWARE\\Rovana\\conf";
// First text every Load reports, even one that fails, as the language table test checks.
constexpr const wchar_t* kConfigText = L"Loading the configuration file...";

// Records every loading text.
struct TextRecorder final : LoadingTextSink {
    // Kept in arrival order so tests can compare the whole sequence, including how many texts were
    // sent.
    std::vector<std::wstring> texts;
    void SetLoadingText(const wchar_t* text) override { texts.emplace_back(text); }
};

// Each test gets its own temporary folder (TMPDIR), the built string library,
// no "LanguageID" and the Wexa model, as at start-up.
class ResStorageTest : public ::testing::Test {
public:
    // TMPDIR is redirected before any store exists, so whatever a store extracts lands in m_tmp,
    // which TearDown checks.
    void SetUp() override
    {
        // An empty string stands for "was unset", so TearDown unsets TMPDIR rather than restoring
        // it as empty.
        m_previousTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", m_tmp.path().c_str(), 1);
        // ASSERT here ends the test before its body runs if the library cannot be opened.
        g_hResStrings = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
        ASSERT_NE(g_hResStrings, nullptr);
        // The registry outlives each test, so a value left by an earlier test would otherwise
        // change which language is picked.
        SetLanguageValue(nullptr);
        // Default model for every test; the generated package test switches it per case before
        // each Load.
        SetCameraModel(CAMERA_MODEL_WEXA);
    }
    // Runs after every fixture test, so every store, on success or failure, must have removed what
    // it wrote to the temporary folder.
    void TearDown() override
    {
        EXPECT_TRUE(std::filesystem::is_empty(m_tmp.path())) << "a temporary file was left";
        // Releases the library opened in SetUp.
        platform::close_string_library();
        if (m_previousTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_previousTmp.c_str(), 1);
    }
    // A non-null text is written as the value; null deletes the value. ASSERT failures here return
    // only from this helper, not from the calling test.
    static void SetLanguageValue(const wchar_t* text)
    {
        if (text) {
            ASSERT_TRUE(platform::write_registry_text(kConfKey, L"LanguageID", text));
            return;
        }
        // The key is created if absent so there is a handle to delete through; the delete's result
        // is ignored because the value may already be gone.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConfKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegDeleteValueW(key, L"LanguageID");
        RegCloseKey(key);
    }
    // Packs entries and writes them; WriteBytes serves tests that patch the packed bytes first.
    std::wstring Write(const std::vector<ZipEntry>& entries) { return WriteBytes(res::pack_package(entries)); }
    std::wstring WriteBytes(const std::string& bytes)
    {
        // The counter gives each package of a loop its own file (p0.dat, p1.dat, ...) in
        // m_packages, kept out of m_tmp so TearDown's check sees only files a store made.
        const auto path = m_packages.path() / ("p" + std::to_string(m_count++) + ".dat");
        rovana::test::write_file(path, bytes);
        return path.wstring();
    }

    // Folder TMPDIR points at during each test.
    TempDir m_tmp;
    // Folder that holds the packages the test writes.
    TempDir m_packages;
    std::string m_previousTmp;
    // Next number for WriteBytes file names.
    int m_count = 0;
};

// A small package: each language folder holds a main-window size of its own
// (975 + 10 * folder wide) and one button with a normal image.
std::vector<ZipEntry> small_package(const res::PackageOptions& options = {})
{
    // The four configuration and default entries come first; the skin folders follow.
    std::vector<ZipEntry> entries { { "cfg/cfg.xml", res::cfg_xml(options) }, { "cfg/pidinfo.xml", res::pidinfo_xml() },
        { "default/def_config.txt", res::def_config_txt() }, { "default/default_k5.ini", res::default_k5_ini() } };
    // Walks the first six entries of res::kSkinFolders; the folder index also sets the window
    // width, so folder 2 gives right 995 and shows which folder a store read.
    for (int folder = 0; folder < 6; ++folder) {
        res::InventoryComponent window { 0x1000001E, "dummy", "main", 0, { 0, 0, 975 + 10 * folder, 490 }, "rect", {}, {} };
        // One button with a single 32x32 "normal" image, which the loop also stores under the
        // folder.
        res::InventoryComponent play { 0x1000000C, "button", "main", 0, { 90, 478, 122, 510 }, "plain",
            { { "normal", { 32, 32 } } }, { 3, 3 } };
        const std::string prefix = std::string(res::kSkinFolders[folder]) + "/";
        entries.push_back({ prefix + "skin.xml", res::skin_xml({ window, play }) });
        entries.push_back({ prefix + res::image_file_name(play, "normal"), res::RgbImage(32, 32, RGB(1, 2, 3)).encode_bmp() });
    }
    return entries;
}

// Returns the first entry with that name, or nullptr; callers dereference the result, so the name
// must exist.
ZipEntry* entry(std::vector<ZipEntry>& entries, const std::string& name)
{
    for (auto& e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

// Gives a zero size for a null bitmap or when GetObject fails, so a missing bitmap compares as {0,
// 0}.
SIZE bitmap_size(HBITMAP bitmap)
{
    BITMAP info {};
    return bitmap && GetObject(bitmap, sizeof info, &info) ? SIZE { info.bmWidth, info.bmHeight } : SIZE {};
}

// Copies the bitmap out as a 32-bit DIB and returns its first pixel; 0xFFFFFFFF on failure, which
// no RGB() value can equal.
COLORREF top_left_pixel(HBITMAP bitmap)
{
    const SIZE size = bitmap_size(bitmap);
    BITMAPINFO info {};
    info.bmiHeader.biWidth = size.cx;
    // A negative height asks for top-down rows, so pixels[0] is the top-left pixel and not the
    // bottom-left one.
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.cx) * size.cy);
    if (GetDIBits(nullptr, bitmap, 0, static_cast<UINT>(size.cy), pixels.data(), &info, DIB_RGB_COLORS) == 0)
        return 0xFFFFFFFF;
    // Each pixel arrives with blue in the low byte: 0x00C86432 becomes RGB(200, 100, 50).
    const std::uint32_t bgra = pixels[0];
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
}

// Loads the real generated package once per camera model and checks the default configuration; for
// Wexa it also checks every inventory component against the store.
TEST_F(ResStorageTest, GeneratedPackageLoadsForBothFamilies)
{
    // Static, so the inventory is read once even if the test is repeated.
    static const auto inventory = res::load_inventory(ROVANA_SKIN_INVENTORY);
    ASSERT_TRUE(inventory);
    struct Case {
        int model;
        std::size_t records; // the section record and the keys before the first section
        bool excluded_keys_present;
    };
    // The model changes how many default records the store keeps; only Quenda keeps keys
    // IsExcludedConfigKey matches.
    for (const Case c : { Case { CAMERA_MODEL_WEXA, 9, false }, Case { CAMERA_MODEL_PELTO, 18, false },
             Case { CAMERA_MODEL_QUENDA, 26, true } }) {
        SCOPED_TRACE(c.model);
        // Must precede Load, which uses the model chosen at that time.
        SetCameraModel(c.model);
        ResStorage store;
        TextRecorder view;
        ASSERT_TRUE(store.Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &view));
        const auto config = store.GetDefaultConfig();
        EXPECT_EQ(config.size(), c.records);
        EXPECT_EQ(std::any_of(config.begin(), config.end(), [](const auto& r) { return ResStorage::IsExcludedConfigKey(r.key); }),
            c.excluded_keys_present);
        // The component, colour, language and device checks below run only for Wexa.
        if (c.model != CAMERA_MODEL_WEXA)
            continue;
        for (const auto& component : *inventory) {
            SCOPED_TRACE(std::to_string(component.id));
            // Expected rectangles are relative to the origin component's rectangle: a component at
            // left 110 under an origin at left 100 gives left 10. With no origin, the offset is
            // zero.
            const RECT origin = component.origin ? res::find_component(*inventory, component.origin)->rect : RECT {};
            const RECT expected { component.rect.left - origin.left, component.rect.top - origin.top,
                component.rect.right - origin.left, component.rect.bottom - origin.top };
            EXPECT_EQ(store.GetRect(component.id, origin), expected);
            const auto bitmaps = store.GetBitmaps(component.id);
            // Slots are compared in the inventory's image order, so slot i must hold image i.
            for (std::size_t i = 0; i < component.images.size(); ++i)
                EXPECT_EQ(bitmap_size(bitmaps[i]), component.images[i].size) << component.images[i].role;
        }
        const auto colours = res::combo_colours();
        EXPECT_EQ(store.GetComboHighlightColor(0x110000E6, 1), colours.highlight_bg);
        EXPECT_EQ(store.GetComboNormalColor(0x110000E7, 0), colours.normal_fg);
        // Every id looked up above is known, so the unknown lookup counter must still be zero.
        EXPECT_EQ(store.GetUnknownIdLookups(), 0u);
        EXPECT_EQ(store.GetLanguageId(), 1033);
        EXPECT_EQ(store.GetPasswordCheck(), 0);
        ASSERT_NE(store.FindDevice(0x1D6B, 0x0106), nullptr);
        EXPECT_EQ(std::wstring(store.FindDevice(0x1D6B, 0x0106)->name), L"Rovana B2");
        // A store that already holds a package refuses a second Load and a ReloadDefaultConfig.
        EXPECT_FALSE(store.Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &view));
        EXPECT_FALSE(store.ReloadDefaultConfig(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str()));
    }
}

// Crosses six "LanguageID" values with three package language options and records the index,
// language id, skin folder and window width that result.
TEST_F(ResStorageTest, LanguageComesFromTheRegistryThenThePackage)
{
    struct Expect {
        int index;
        LANGID language; // 0: the load is FALSE
    };
    // Marks a cell where Load must return FALSE.
    const Expect none { -1, 0 };
    // Columns: "language" absent, 2, 9.
    const std::map<std::wstring, std::array<Expect, 3>> table {
        { L"<missing>", { Expect { 1, 1033 }, Expect { 2, 1028 }, none } },
        { L"7", { Expect { 1, 1033 }, Expect { 2, 1028 }, none } },
        { L"abc", { Expect { 0, 1042 }, Expect { 0, 1042 }, Expect { 0, 1042 } } },
        { L"2", { Expect { 2, 1028 }, Expect { 2, 1028 }, Expect { 2, 1028 } } },
        { L"-1", { Expect { 1, 1033 }, Expect { 2, 1028 }, none } },
        { L"99999999999", { Expect { 1, 1033 }, Expect { 2, 1028 }, none } },
    };
    // -1 leaves the package's language option unset, the first column of the table.
    const int languages[] = { -1, 2, 9 };
    for (const auto& [value, row] : table)
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(platform::to_utf8(value) + " / " + std::to_string(languages[column]));
            // "<missing>" is the row's marker for deleting the value rather than writing it.
            SetLanguageValue(value == L"<missing>" ? nullptr : value.c_str());
            res::PackageOptions options;
            options.language = languages[column];
            // Every cell writes a fresh package, so the registry value is the only state shared
            // between cells.
            const std::wstring path = Write(small_package(options));
            ResStorage store;
            TextRecorder view;
            const Expect e = row[static_cast<std::size_t>(column)];
            ASSERT_EQ(store.Load(path.c_str(), &view), e.language ? TRUE : FALSE);
            ASSERT_FALSE(view.texts.empty());
            EXPECT_EQ(view.texts[0], kConfigText);
            if (!e.language) {
                // A failed load reports nothing after the configuration text.
                EXPECT_EQ(view.texts.size(), 1u);
                continue;
            }
            EXPECT_EQ(store.GetLanguageIndex(), e.index);
            EXPECT_EQ(store.GetLanguageId(), e.language);
            EXPECT_EQ(store.GetSkinFolder(), platform::from_utf8(res::kSkinFolders[static_cast<std::size_t>(e.index)]));
            // Ties the reported index to the folder actually read: index 2 means width 975 + 20,
            // so right is 995.
            EXPECT_EQ(store.GetRect(0x1000001E, {}).right, 975 + 10 * e.index);
        }
}

// A package whose English folder holds the given items and bitmaps.
std::vector<ZipEntry> skin_package(const std::string& items, const std::map<std::string, std::string>& files = {})
{
    // Starts from small_package and rewrites only the English folder; the other five folders stay
    // as generated.
    auto entries = small_package();
    // Replaces the whole skin.xml with the given items under a <component> root.
    entry(entries, "skin_en_us/skin.xml")->data = "<component>" + items + "</component>";
    for (const auto& [name, bytes] : files)
        entries.push_back({ std::string("skin_en_us/") + name, bytes });
    return entries;
}

// Builds one skin <item> at (x, 0), sized 10x10, so its rectangle is {x, 0, x + 10, 10}. images
// fills <image> and extra is appended after it.
std::string item(const std::string& type, const std::string& id, int x, const std::string& images = "",
    const std::string& extra = "")
{
    return "<item><type>" + type + "</type><id>" + id + "</id><location><x>" + std::to_string(x)
        + "</x><y>0</y></location><size><width>10</width><height>10</height></size><image>" + images + "</image>"
        + extra + "</item>";
}

// Each file's width names it, so a slot's bitmap width shows which file went into it.
std::string bmp_of_width(int width) { return res::RgbImage(width, 2, RGB(9, 9, 9)).encode_bmp(); }

// Loads one skin package per case, with the four width-coded bitmaps w1 to w4, and checks what the
// store keeps for each unusual layout.
TEST_F(ResStorageTest, SkinEdgeCases)
{
    const std::map<std::string, std::string> files { { "w1.bmp", bmp_of_width(1) }, { "w2.bmp", bmp_of_width(2) },
        { "w3.bmp", bmp_of_width(3) }, { "w4.bmp", bmp_of_width(4) } };
    struct Case {
        const char* name;
        std::string items;
        std::function<void(const ResStorage&)> check;
    };
    // Width of the bitmap in the given slot, zero when the slot is null.
    const auto width_in = [](const ResStorage& s, eComponentID id, int slot) {
        return bitmap_size(s.GetBitmaps(id)[static_cast<std::size_t>(slot)]).cx;
    };
    const Case cases[] = {
        { "button and static share an id: the button's",
            item("static", "0x10000002", 5, "<start>w1.bmp</start>") + item("button", "0x10000002", 7, "<normal>w2.bmp</normal>"),
            [&](const ResStorage& s) {
                // The button wins although the static came first in the file.
                EXPECT_EQ(s.GetRect(0x10000002, {}).left, 7);
                EXPECT_EQ(width_in(s, 0x10000002, 0), 2);
            } },
        { "slider and static share an id: the slider's rectangle, the static's bitmaps",
            item("slider", "0x10000003", 5, "<thumb_normal>w1.bmp</thumb_normal>")
                + item("static", "0x10000003", 7, "<start>w2.bmp</start><middle>w3.bmp</middle><end>w4.bmp</end>"),
            [&](const ResStorage& s) {
                EXPECT_EQ(s.GetRect(0x10000003, {}).left, 5);
                // The slider gives the rectangle at x 5, but slot 0 holds the static's start image
                // w2 and slot 2 its end image w4.
                EXPECT_EQ(width_in(s, 0x10000003, 0), 2);
                EXPECT_EQ(width_in(s, 0x10000003, 2), 4);
            } },
        { "two buttons share an id: the first",
            item("button", "0x10000004", 5, "<normal>w1.bmp</normal>") + item("button", "0x10000004", 7, "<normal>w2.bmp</normal>"),
            [&](const ResStorage& s) {
                // With two buttons on one id, the first keeps both its rectangle and its image.
                EXPECT_EQ(s.GetRect(0x10000004, {}).left, 5);
                EXPECT_EQ(width_in(s, 0x10000004, 0), 1);
            } },
        { "type Button is skipped", item("Button", "0x10000005", 5),
            [](const ResStorage& s) { EXPECT_EQ(s.GetRect(0x10000005, {}), RECT {}); } },
        { "ids with and without 0x", item("dummy", "10000006", 5) + item("button", "0x10000006", 7),
            [](const ResStorage& s) { EXPECT_EQ(s.GetRect(0x10000006, {}).left, 7); } },
        { "colour channel 300 keeps its low 8 bits, a missing colour is black",
            item("combobox", "0x110000E6", 5, "", "<color><highlight_bg r=\"300\" g=\"2\"/><normal_bg b=\"7\"/></color>"),
            [](const ResStorage& s) {
                // 300 keeps its low 8 bits, 300 & 0xFF = 44. The absent blue channel reads 0.
                EXPECT_EQ(s.GetComboHighlightColor(0x110000E6, 1), RGB(44, 2, 0));
                EXPECT_EQ(s.GetComboNormalColor(0x110000E6, 1), RGB(0, 0, 7));
                EXPECT_EQ(s.GetComboNormalColor(0x110000E6, 0), 0u);
                EXPECT_EQ(s.GetComboHighlightColor(0x110000E6, 2), 0u); // which 2: highlight_fg
            } },
        { "a dummy without image is recorded with no bitmap",
            "<item><type>dummy</type><id>0x10000007</id><location><x>4</x><y>5</y></location><size><width>6</width>"
            "<height>7</height></size></item>",
            [](const ResStorage& s) {
                // The rectangle is {x, y, x + width, y + height} = {4, 5, 4 + 6, 5 + 7}.
                EXPECT_EQ(s.GetRect(0x10000007, {}), (RECT { 4, 5, 10, 12 }));
                EXPECT_EQ(s.GetBitmaps(0x10000007)[0], nullptr);
            } },
        { "unknown id with an origin: the empty rectangle, unshifted", item("dummy", "0x10000008", 5),
            [](const ResStorage& s) {
                // An unknown id gives the empty rectangle, not one moved by the origin to {-100,
                // -50, ...}.
                EXPECT_EQ(s.GetRect(0x10000099, RECT { 100, 50, 0, 0 }), RECT {});
                EXPECT_EQ(s.GetBitmaps(0x10000099), (std::array<HBITMAP, 13> {}));
                // Both lookups above count, GetRect and GetBitmaps, giving 2.
                EXPECT_EQ(s.GetUnknownIdLookups(), 2u);
            } },
        { "items lacking id, location or size, out of range, and non-elements are skipped",
            "<item><type>dummy</type><id>0x10000009</id></item><!-- note -->text"
                + item("dummy", "0x1000000A", 20000) + item("dummy", "zz", 1) + item("dummy", "0x1000000B", -3),
            [](const ResStorage& s) {
                // An item without location or size leaves no rectangle; the comment, the text and
                // the item with id "zz" are skipped as well.
                EXPECT_EQ(s.GetRect(0x10000009, {}), RECT {});
                // x of 20000 drops the item while x of -3 is kept, so negative positions are in
                // range.
                EXPECT_EQ(s.GetRect(0x1000000A, {}), RECT {});
                EXPECT_EQ(s.GetRect(0x1000000B, {}).left, -3);
            } },
        { "a missing image leaves its slot null", item("button", "0x1000000C", 1, "<normal>gone.bmp</normal><hover>w1.bmp</hover>"),
            [&](const ResStorage& s) {
                // The missing file empties only its own slot; the hover image after it still
                // loads.
                EXPECT_EQ(s.GetBitmaps(0x1000000C)[0], nullptr);
                EXPECT_EQ(width_in(s, 0x1000000C, 1), 1);
            } },
    };
    // Every case gets its own package file and its own store.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(skin_package(c.items, files));
        ResStorage store;
        TextRecorder view;
        ASSERT_TRUE(store.Load(path.c_str(), &view));
        c.check(store);
    }
}

// The picture is a uniform (10, 20, 30) except its top-left pixel (200, 100, 50). damage edits the
// encoded bytes before they are returned.
std::string bmp_with(std::function<void(std::string&)> damage, int width = 3, int height = 2)
{
    res::RgbImage image(width, height, RGB(10, 20, 30));
    image.set(0, 0, RGB(200, 100, 50));
    std::string bytes = image.encode_bmp();
    damage(bytes);
    return bytes;
}

// Writes v little-endian at byte at: 0x80000000 becomes 00 00 00 80.
void put32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

// A top-down or 32-bit variant of the 3x2 picture whose top-left is (200,100,50).
std::string bmp_variant(bool top_down, int bits)
{
    // Rows are padded to four bytes: 3 pixels at 24 bits take 9 bytes, padded to 12; at 32 bits
    // they take exactly 12.
    const int stride = ((3 * bits / 8) + 3) & ~3;
    std::string b = bmp_with([](std::string&) {});
    // Keeps the 14-byte file header and the 40-byte info header and drops the pixel rows, which
    // are rebuilt below.
    b.resize(54);
    // Offset 22 holds the height; a negative height marks top-down rows.
    put32(b, 22, static_cast<std::uint32_t>(top_down ? -2 : 2));
    b[28] = static_cast<char>(bits);
    std::string rows(static_cast<std::size_t>(stride) * 2, '\0');
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const bool top_left = x == 0 && y == 0;
            // Bottom-up files store the top row (y 0) last.
            const int row = top_down ? y : 1 - y;
            // At 32 bits each pixel takes 4 bytes, and the fourth byte stays zero from the fill.
            char* p = rows.data() + row * stride + x * bits / 8;
            // Pixels are stored blue, green, red.
            p[0] = static_cast<char>(top_left ? 50 : 30);
            p[1] = static_cast<char>(top_left ? 100 : 20);
            p[2] = static_cast<char>(top_left ? 200 : 10);
        }
    return b + rows;
}

// Puts one bitmap, sound or damaged, into slot 0 of a dummy item and checks whether the store
// makes a bitmap of it.
TEST_F(ResStorageTest, BitmapLoaderTakesTrueColourAndRefusesTheRest)
{
    const COLORREF top_left = RGB(200, 100, 50);
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    // Damages use the BMP header offsets: 10 pixel data offset, 18 width, 22 height, 28 bit count,
    // 30 compression.
    const Case cases[] = {
        { "24-bit bottom-up", bmp_with([](std::string&) {}), true },
        { "24-bit top-down", bmp_variant(true, 24), true },
        { "32-bit bottom-up", bmp_variant(false, 32), true },
        { "truncated pixels", bmp_with([](std::string& b) { b.resize(b.size() - 1); }), false },
        { "shorter than its headers", bmp_with([](std::string& b) { b.resize(40); }), false },
        { "8-bit", bmp_with([](std::string& b) { b[28] = 8; }), false },
        { "compressed", bmp_with([](std::string& b) { b[30] = 1; }), false },
        { "zero width", bmp_with([](std::string& b) { put32(b, 18, 0); }), false },
        { "zero height", bmp_with([](std::string& b) { put32(b, 22, 0); }), false },
        { "huge width", bmp_with([](std::string& b) { put32(b, 18, 0x7FFFFFFF); }), false },
        { "huge top-down height", bmp_with([](std::string& b) { put32(b, 22, 0x80000000u); }), false },
        { "pixel offset past the end", bmp_with([](std::string& b) { put32(b, 10, 0xFFFFFFF0u); }), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(skin_package(item("dummy", "0x10000010", 0, "<bg>x.bmp</bg>"), { { "x.bmp", c.bytes } }));
        ResStorage store;
        TextRecorder view;
        // Load succeeds even when the bitmap is refused; only the slot is left null.
        ASSERT_TRUE(store.Load(path.c_str(), &view));
        const HBITMAP bitmap = store.GetBitmaps(0x10000010)[0];
        ASSERT_EQ(bitmap != nullptr, c.loads);
        if (c.loads) {
            EXPECT_EQ(bitmap_size(bitmap), (SIZE { 3, 2 }));
            // The top-left pixel shows that the row order was honoured for both bottom-up and
            // top-down files.
            EXPECT_EQ(top_left_pixel(bitmap), top_left);
        }
    }
}

TEST_F(ResStorageTest, BitmapsOfEverySizeInOneLoadComeOutWhole)
{
    // Large, small, then larger again: entries share one extraction buffer.
    const std::map<std::string, std::string> files { { "a.bmp", bmp_with([](std::string&) {}, 64, 48) },
        { "b.bmp", bmp_variant(true, 32) }, { "c.bmp", bmp_with([](std::string&) {}, 101, 80) } };
    // Each bitmap goes into slot 0 of its own item, so the three are read in a row during a single
    // Load.
    const std::wstring path = Write(skin_package(item("dummy", "0x10000010", 0, "<bg>a.bmp</bg>")
            + item("dummy", "0x10000011", 0, "<bg>b.bmp</bg>") + item("dummy", "0x10000012", 0, "<bg>c.bmp</bg>"),
        files));
    ResStorage store;
    TextRecorder view;
    ASSERT_TRUE(store.Load(path.c_str(), &view));
    const SIZE sizes[] = { { 64, 48 }, { 3, 2 }, { 101, 80 } };
    // The ids are consecutive, so id - 0x10000010 indexes sizes.
    for (eComponentID id = 0x10000010; id <= 0x10000012; ++id) {
        const HBITMAP bitmap = store.GetBitmaps(id)[0];
        EXPECT_EQ(bitmap_size(bitmap), sizes[id - 0x10000010]) << id;
        EXPECT_EQ(top_left_pixel(bitmap), RGB(200, 100, 50)) << id;
    }
    // After the load, as during it.
    const HBITMAP again = store.LoadBitmap(L"c.bmp");
    EXPECT_EQ(bitmap_size(again), (SIZE { 101, 80 }));
    EXPECT_EQ(top_left_pixel(again), RGB(200, 100, 50));
    DeleteObject(again);
}

// Builds a long skin.xml mixed with nodes the store does not record, and checks every progress
// text the store sends.
TEST_F(ResStorageTest, ProgressCountsEveryNodeAndClampsWhatItShows)
{
    SetLanguageValue(L"1"); // 1033: the Korean texts
    // 300 dummy items, plus an unknown item wherever i % 50 == 7 (6 of them) and a comment after
    // item 100: 307 nodes in all.
    std::string items;
    std::vector<bool> known; // one per node of the walk
    for (int i = 0; i < 300; ++i) {
        items += item("dummy", platform::format("0x%08X", 0x10000100 + i), 0);
        known.push_back(true);
        // Unknown items and the comment count as nodes but send no text.
        if (i % 50 == 7) {
            items += item("unknown", "0x1", 0);
            known.push_back(false);
        }
        if (i == 100) {
            items += "<!-- a comment -->";
            known.push_back(false);
        }
    }
    const std::wstring path = Write(skin_package(items));
    ResStorage store;
    TextRecorder view;
    ASSERT_TRUE(store.Load(path.c_str(), &view));
    // Expected percent for node n (from 0) is clamp((n + 1) * 100 / 270 - 2, 0, 100): node 0 gives
    // -2, shown as 0; node 306 gives 111, shown as 100.
    std::vector<std::wstring> expected { kConfigText };
    for (std::size_t node = 0; node < known.size(); ++node)
        if (known[node])
            expected.push_back(platform::format(L"스킨 콤포넌트 로딩 중... %d%%",
                std::clamp(static_cast<int>(node + 1) * 100 / 270 - 2, 0, 100)));
    // Equality of the whole sequence means one text per recorded item and none for the other
    // nodes.
    EXPECT_EQ(view.texts, expected);
    EXPECT_EQ(view.texts[1], L"스킨 콤포넌트 로딩 중... 0%");
    EXPECT_EQ(view.texts.back(), L"스킨 콤포넌트 로딩 중... 100%");
}

// The expected result of a case: loaded means Load returns TRUE, damaged means FALSE,
// zip_exception means Load throws CZipException with zip_code as its cause.
enum class Outcome { loaded, damaged, zip_exception, file_exception };

TEST_F(ResStorageTest, BrokenPackagesGiveTheirOutcome)
{
    // A damage changes the entries before they are packed, or patches the
    // packed bytes where the library says a record lies.
    using Patch = std::function<void(std::string&, const ZipLayout&)>;
    // A case may change the entries before packing (damage), the packed bytes after packing
    // (patch), or both.
    struct Case {
        const char* name;
        std::function<void(std::vector<ZipEntry>&)> damage;
        Outcome outcome;
        int zip_code = 0;
        std::function<void(const ResStorage&)> check = nullptr;
        Patch patch = nullptr;
    };
    // Replaces the named entry's contents with text.
    const auto replace = [](const char* name, std::string text) {
        return [name, text](std::vector<ZipEntry>& e) { entry(e, name)->data = text; };
    };
    // Removes every entry of that name.
    const auto drop = [](const char* name) {
        return [name](std::vector<ZipEntry>& e) { std::erase_if(e, [name](const ZipEntry& z) { return z.name == name; }); };
    };
    const auto keep = [](std::vector<ZipEntry>&) {};
    // Sets a field of one entry's two headers (the CRC: off by one).
    const auto field = [](const char* name, ZipField f, std::function<uint32_t(uint32_t)> value) -> Patch {
        return [name, f, value](std::string& bytes, const ZipLayout& layout) {
            const size_t i = layout.index_of(name);
            patch_entry(bytes, layout, i, f, value(entry_field(bytes, layout, i, f)));
        };
    };
    const std::string long_folder(300, 'f');
    // Zip-level damage makes Load throw. A size claim refuses only what it covers: a 5 MiB cfg.xml
    // fails the load, while a 100 MiB bitmap leaves one slot null. Missing entries fail it. A
    // skin.xml or pidinfo.xml without its root loads but contributes nothing.
    const Case cases[] = {
        { "names with backslashes in mixed case, stored",
            [](std::vector<ZipEntry>& e) {
                // Stored entries keep their names where patch_name can rewrite them after packing.
                for (auto& z : e)
                    z.deflate = false;
            },
            Outcome::loaded, 0, nullptr,
            [](std::string& bytes, const ZipLayout& layout) {
                for (size_t i = 0; i < layout.entries.size(); ++i) {
                    std::string name = layout.entries[i].name;
                    std::replace(name.begin(), name.end(), '/', '\\');
                    // Upper-cases only the first letter, and the separators above become
                    // backslashes; Load must still find "cfg/cfg.xml" and the rest.
                    name[0] = static_cast<char>(std::toupper(name[0]));
                    patch_name(bytes, layout, i, name);
                }
            } },
        { "no end record", keep, Outcome::zip_exception, CZipException::cdirNotFound, nullptr,
            [](std::string& bytes, const ZipLayout& layout) { bytes.resize(layout.end); } },
        { "bad CRC", keep, Outcome::zip_exception, CZipException::badCrc, nullptr,
            field("cfg/cfg.xml", ZipField::crc, [](uint32_t crc) { return crc + 1; }) },
        { "encrypted entry", keep, Outcome::zip_exception, CZipException::badPassword, nullptr,
            field("cfg/pidinfo.xml", ZipField::flags, [](uint32_t flags) { return flags | 1; }) },
        { "cfg.xml claims 5 MiB", keep, Outcome::damaged, 0, nullptr,
            field("cfg/cfg.xml", ZipField::uncompressedSize, [](uint32_t) { return 5u << 20; }) },
        { "a bitmap claims 100 MiB", keep, Outcome::loaded, 0,
            [](const ResStorage& s) { EXPECT_EQ(s.GetBitmaps(0x1000000C)[0], nullptr); },
            field("skin_en_us/1000000C_normal.bmp", ZipField::uncompressedSize, [](uint32_t) { return 100u << 20; }) },
        { "cfg.xml missing", drop("cfg/cfg.xml"), Outcome::damaged },
        { "cfg.xml unterminated", replace("cfg/cfg.xml", "<cfg><skin1>skin_en_us</skin1>"), Outcome::damaged },
        { "cfg.xml without its root", replace("cfg/cfg.xml", "<other/>"), Outcome::damaged },
        { "skin folder element missing", replace("cfg/cfg.xml", "<cfg><language>1</language></cfg>"), Outcome::damaged },
        { "skin folder empty", replace("cfg/cfg.xml", "<cfg><skin1></skin1></cfg>"), Outcome::damaged },
        { "skin folder of 300 characters", replace("cfg/cfg.xml", "<cfg><skin1>" + long_folder + "</skin1></cfg>"), Outcome::damaged },
        { "password check 1", replace("cfg/cfg.xml", "<cfg><passwordCheck>1</passwordCheck><skin1>skin_en_us</skin1></cfg>"),
            Outcome::loaded, 0, [](const ResStorage& s) { EXPECT_EQ(s.GetPasswordCheck(), 0); } },
        { "skin.xml missing", drop("skin_en_us/skin.xml"), Outcome::damaged },
        { "skin.xml malformed", replace("skin_en_us/skin.xml", "<component><item>"), Outcome::damaged },
        { "skin.xml over 4 MiB", replace("skin_en_us/skin.xml", "<component>" + std::string(5 << 20, ' ') + "</component>"),
            Outcome::damaged },
        { "skin.xml without its root", replace("skin_en_us/skin.xml", "<skin/>"), Outcome::loaded, 0,
            [](const ResStorage& s) { EXPECT_EQ(s.GetRect(0x1000001E, {}), RECT {}); } },
        { "pidinfo.xml missing", drop("cfg/pidinfo.xml"), Outcome::damaged },
        { "pidinfo.xml without its root", replace("cfg/pidinfo.xml", "<devices/>"), Outcome::loaded, 0,
            [](const ResStorage& s) { EXPECT_EQ(s.FindDevice(0x1D6B, 0x0105), nullptr); } },
        { "devices lacking fields, bad hex, a long name and a duplicate",
            replace("cfg/pidinfo.xml",
                "<pidinfo><model><name>A</name><vid>1</vid></model><model><name>B</name><vid>xyz</vid><pid>2</pid></model>"
                "<model><name>A very long model name</name><vid>0x10</vid><pid>20</pid></model>"
                "<model><name>Second</name><vid>10</vid><pid>0X20</pid></model></pidinfo>"),
            Outcome::loaded, 0,
            [](const ResStorage& s) {
                // vid and pid are hex with or without 0x or 0X, so "10" and "0x10" match. Names
                // keep 15 characters. The duplicate "Second" does not replace the first. The model
                // without a pid is not found as (1, 0).
                ASSERT_NE(s.FindDevice(0x10, 0x20), nullptr);
                EXPECT_EQ(std::wstring(s.FindDevice(0x10, 0x20)->name), L"A very long mod");
                EXPECT_EQ(s.FindDevice(1, 0), nullptr);
            } },
        { "default configuration missing", drop("default/def_config.txt"), Outcome::damaged },
    };
    // Each case starts from a fresh small_package, so damages never add up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = small_package();
        c.damage(entries);
        std::string bytes = res::pack_package(entries);
        // The layout is read from the packed bytes, so patches land where the records really are.
        if (c.patch)
            c.patch(bytes, zip_layout(bytes));
        const std::wstring path = WriteBytes(bytes);
        ResStorage store;
        TextRecorder view;
        try {
            // If Load throws, the remaining lines of the try block are skipped and the catch
            // checks the outcome and cause instead.
            EXPECT_EQ(store.Load(path.c_str(), &view), c.outcome == Outcome::loaded ? TRUE : FALSE);
            EXPECT_TRUE(c.outcome == Outcome::loaded || c.outcome == Outcome::damaged);
            if (c.check)
                c.check(store);
        } catch (const CZipException& e) {
            EXPECT_EQ(c.outcome, Outcome::zip_exception);
            EXPECT_EQ(e.GetCause(), c.zip_code);
        }
    }
    ResStorage store;
    TextRecorder view;
    // A package file that does not exist makes Load throw CZipFileException rather than return
    // FALSE.
    EXPECT_THROW(store.Load((m_packages.path() / "absent.dat").wstring().c_str(), &view), CZipFileException);
}

// Checks that LoadResourcePackage reports every failure in exactly one message box naming the
// file, and shows nothing for a good package.
TEST_F(ResStorageTest, PackageFunctionTellsTheUser)
{
    struct Case {
        const char* name;
        std::function<std::wstring(ResStorageTest&)> package;
        std::wstring box; // the first line; empty: any text, checked to be one box
        bool loads;
    };
    const Case cases[] = {
        { "good", [](ResStorageTest& t) { return t.Write(small_package()); }, L"", true },
        { "damaged",
            [](ResStorageTest& t) {
                auto e = small_package();
                std::erase_if(e, [](const ZipEntry& z) { return z.name == "cfg/pidinfo.xml"; });
                return t.Write(e);
            },
            kResourceDamagedText, false },
        { "not a zip",
            [](ResStorageTest& t) {
                const auto path = t.m_packages.path() / "text.dat";
                rovana::test::write_file(path, "just text");
                return path.wstring();
            },
            L"", false },
        { "missing", [](ResStorageTest& t) { return (t.m_packages.path() / "absent.dat").wstring(); }, L"", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh FakeUser per case; set_user(nullptr) at the end keeps it from reaching later
        // cases.
        platform::FakeUser user;
        platform::set_user(&user);
        if (!c.loads) {
            // Registered before the call; a failing case must show exactly one box.
            auto& expectation = user.expect_message_box();
            if (!c.box.empty())
                expectation.containing(c.box);
        }
        ResStorage store;
        TextRecorder view;
        // The missing file is one where Load throws, yet LoadResourcePackage must return false and
        // show its box.
        const std::wstring package = c.package(*this);
        EXPECT_EQ(LoadResourcePackage(store, package.c_str(), view), c.loads);
        EXPECT_TRUE(user.verify()) << user.transcript_text();
        // A good package must show no box at all.
        ASSERT_EQ(user.transcript().size(), c.loads ? 0u : 1u) << user.transcript_text();
        // Whatever failed, the box names the package's file.
        if (!c.loads) {
            // The full package path must appear in the box text.
            EXPECT_NE(user.transcript()[0].text.find(package), std::wstring::npos) << user.transcript_text();
        }
        platform::set_user(nullptr);
    }
}

// A temp folder that takes no file is no damaged installation: the box says
// which folder and why, and a sound package then loads.
TEST_F(ResStorageTest, AnUnwritableTempFolderIsNamedAsTheCause)
{
    InstallProgramResources();
    // Made inside m_tmp and removed at the end, so TearDown still finds m_tmp empty.
    const auto unwritable = m_tmp.path() / "read-only";
    std::filesystem::create_directory(unwritable);
    // 0500 lets the owner read and enter the folder but not create files in it.
    chmod(unwritable.c_str(), 0500);
    const std::string folder = unwritable.string();
    const std::wstring package = Write(small_package());
    {
        // TMPDIR points at the read-only folder only inside this block.
        rovana::test::ScopedEnv tmp("TMPDIR", folder.c_str());
        platform::FakeUser user;
        platform::set_user(&user);
        // The box must hold the IDS_TEMP_FILE_FAILED text in 1042, the folder and the EACCES text,
        // each on its own line; the fake user answers IDOK.
        user.expect_message_box()
            .containing(LoadProgramText(IDS_TEMP_FILE_FAILED, 1042) + L"\n" + platform::from_utf8(folder) + L"\n"
                + platform::errno_text(EACCES))
            .answer(IDOK);
        ResStorage store;
        TextRecorder view;
        {
            // Root writes into any folder: the folder's mode binds this thread
            // as it binds its owner.
            const rovana::test::WithoutFileCapabilities asTheOwner;
            // If capabilities cannot be dropped, the folder's mode would not stop the write, so
            // the test stops here.
            ASSERT_TRUE(asTheOwner.dropped());
            EXPECT_FALSE(LoadResourcePackage(store, package.c_str(), view));
        }
        EXPECT_TRUE(user.verify()) << user.transcript_text();
        platform::set_user(nullptr);
    }
    // Write permission returns first so the folder can be removed.
    chmod(unwritable.c_str(), 0700);
    std::filesystem::remove(unwritable);
    ResStorage store;
    TextRecorder view;
    // With TMPDIR back on m_tmp the same package loads, and a fresh store reports no failure
    // reason.
    EXPECT_TRUE(store.Load(package.c_str(), &view));
    EXPECT_TRUE(store.GetLoadFailure().empty());
}

} // namespace

namespace {

// Calls ReloadDefaultConfig on a store that never loaded a package, which succeeds here, unlike on
// a loaded store.
TEST_F(ResStorageTest, ReloadDefaultConfigOnAStoreThatHoldsNoPackage)
{
    auto without = small_package();
    std::erase_if(without, [](const ZipEntry& z) { return z.name == "default/def_config.txt"; });
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::size_t records;
    };
    // 9 records come from the default configuration under the Wexa model SetUp selects. Without
    // the entry the call still returns TRUE and the store keeps none.
    const Case cases[] = { { "with the entry", small_package(), 9 }, { "without it: nothing changes", without, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResStorage store;
        EXPECT_TRUE(store.ReloadDefaultConfig(Write(c.entries).c_str()));
        EXPECT_EQ(store.GetDefaultConfig().size(), c.records);
    }
}

// The comparison is case-sensitive and exact: a trailing space or different case gives FALSE, and
// the empty key is not excluded.
TEST(ResStorageKeys, ExcludedKeysCompareExactly)
{
    const std::pair<const char*, BOOL> cases[] = { { "Driving ResolutionF", TRUE }, { "Parking Mode FrameR", TRUE },
        { "driving resolutionF", FALSE }, { "Driving ResolutionF ", FALSE }, { "Sharpness", FALSE }, { "", FALSE } };
    for (const auto& [key, excluded] : cases)
        EXPECT_EQ(ResStorage::IsExcludedConfigKey(key), excluded) << key;
}

} // namespace
