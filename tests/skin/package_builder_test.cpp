/*
 * Checks the skin inventory and the resource package built from it. The inventory table is loaded
 * once and serves every test: it is checked both ways against the ids each window type asks for,
 * and its rectangles against the main window's layout. GeneratedPackage unpacks the built archive
 * once per suite with unzip into a shared TempDir, and its tests read entries from there for image
 * sizes, state colours, masks and glyphs. The builder tests repack the entries and compare the
 * bytes, and also break the icon theme to see the build fail. ImageMagick's identify reads the
 * program's own resources as an outside check.
 */
#include "res/GlyphRenderer.h"
#include "res/PackageBuilder.h"
#include "res/PackageWriter.h"
#include "res/SkinGlyphs.h"
#include "res/SkinPainter.h"
#include "tests/skin/bmp_probe.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using rovana::test::read_file;
using rovana::test::run_program;
using rovana::test::TempDir;
using rovana::test::write_file;
using res::InventoryComponent;

const std::vector<InventoryComponent>& inventory()
{
    // Loaded once, on the first call, and kept for the rest of the run.
    static const auto table = res::load_inventory(ROVANA_SKIN_INVENTORY);
    return *table;
}

const InventoryComponent& component(DWORD id)
{
    // An unknown id fails the current test and gets a default-constructed component, so the caller
    // can still read its fields.
    const auto* c = res::find_component(inventory(), id);
    EXPECT_NE(c, nullptr) << std::hex << id;
    static const InventoryComponent none;
    return c ? *c : none;
}

// What the windows ask for, by the use they make of each id: type and, for
// statics, how they are drawn.
struct Use {
    // The control type the windows create for these ids.
    const char* type;
    // The static's drawing layout; only statics name one.
    const char* layout; // nullptr: any
    std::vector<DWORD> ids;
};
const std::vector<Use>& uses()
{
    // Each id appears under the one type (and layout) the windows use it with; the dummy group
    // also holds the editor's controls, which take no images.
    static const std::vector<Use> table {
        { "button", nullptr, { 0x100000FF, 0x10000002, 0x10000003, 0x1000002F, 0x1000000B, 0x1000000C, 0x10000011,
            0x1000000D, 0x1000000E, 0x1000000F, 0x10000010, 0x10000013, 0x10000012, 0x10000014, 0x10000036, 0x10000008,
            0x10000040, 0x10000041, 0x10000042, 0x10000043, 0x10000044, 0x10000045, 0x10000046, 0x10000047,
            0x100000CA, 0x100000CB, 0x100000CC, 0x10000026, 0x10000007, 0x1000006C, 0x1000006D, 0x1000006E,
            0x10000070, 0x10000071, 0x10000072, 0x1000007F, 0x10000084, 0x110000F4, 0x11000094, 0x10000086 } },
        { "slider", nullptr, { 0x10000005, 0x10000009, 0x10000015, 0x10000048, 0x10000049, 0x10000076, 0x10000087 } },
        { "static", "THREEPART", { 0x10000016, 0x10000033, 0x10000034, 0x10000035, 0x1000001A, 0x10000022, 0x10000025 } },
        { "static", "TILE", { 0x10000017, 0x10000018, 0x10000019, 0x100000C8, 0x10000023, 0x10000024 } },
        { "static", "TEXT", { 0x1000005D, 0x10000029, 0x1000005E, 0x1000004B, 0x10000077, 0x10000088 } },
        { "static", "plain", { 0x1000000A, 0x1000002A, 0x1000002B, 0x10000001, 0x1000002C, 0x1000002D, 0x100000C9,
            0x10000021, 0x10000065, 0x10000066, 0x10000067, 0x10000068, 0x10000069, 0x100000C3, 0x11000089, 0x11000095,
            0x110000A0, 0x110000AB, 0x110000C0, 0x11000096, 0x11000097, 0x110000E0, 0x100000BE } },
        { "list", nullptr, { 0x10000006 } },
        { "combobox", nullptr, { 0x110000E6, 0x110000E7 } },
        { "dummy", nullptr, { 0x1000001E, 0x1000001B, 0x1000001C, 0x100000CD, 0x10000027, 0x10000028, 0x1000001F,
            0x10000020, 0x10000030, 0x10000031, 0x10000032, 0x1000006F, 0x1000006A, 0x1000006B, 0x10000073, 0x10000074,
            0x10000075, 0x10000078, 0x10000079, 0x1000004A, 0x10000085, 0x110000F3,
            // the editor's option buttons, sliders and slider labels
            0x1100008A, 0x11000090, 0x1100008F, 0x100000CE, 0x100000CF, 0x110000CD, 0x110000C5, 0x110000C4,
            0x110000C3, 0x110000CE, 0x110000CA, 0x110000D8, 0x100000AC, 0x100000AD, 0x100000AE, 0x110000C6,
            0x110000C7, 0x110000D4, 0x110000A8, 0x110000A9, 0x110000C1, 0x110000C2, 0x110000CF, 0x110000D0,
            0x110000D1, 0x110000E2, 0x110000E3, 0x110000E8, 0x110000E9, 0x110000EA, 0x110000EB, 0x110000EC,
            0x100000D1, 0x100000D2, 0x100000D3, 0x100000D4, 0x100000D5, 0x100000D6, 0x100000D7, 0x100000D8,
            0x1100008B, 0x110000A1, 0x110000A3, 0x1100008D, 0x110000E4, 0x110000CB, 0x110000C8, 0x110000D2,
            0x110000F8, 0x1100008C, 0x110000A2, 0x110000A4, 0x1100008E, 0x110000E5, 0x110000CC, 0x110000C9,
            0x110000D3, 0x110000F9, 0x100000C0 } },
    };
    return table;
}

TEST(SkinInventory, CoversEveryIdTheWindowsAskForWithTheTypeTheyUse)
{
    // Collects every asked id for the reverse check below.
    std::set<DWORD> asked;
    for (const Use& use : uses())
        for (DWORD id : use.ids) {
            asked.insert(id);
            const auto& c = component(id);
            EXPECT_EQ(c.type, use.type) << std::hex << id;
            if (use.layout) {
                EXPECT_EQ(c.layout, use.layout) << std::hex << id;
            }
            // Dummy components carry no images, except id 0x1000001F.
            if (c.type == "dummy" && id != 0x1000001F) {
                EXPECT_TRUE(c.images.empty()) << std::hex << id;
            }
        }
    std::set<DWORD> rows;
    for (const auto& c : inventory()) {
        // insert returns false for an id already seen, which catches a duplicate row; the next
        // line catches a row that no window uses.
        EXPECT_TRUE(rows.insert(c.id).second) << "twice: " << std::hex << c.id;
        EXPECT_TRUE(asked.count(c.id)) << "asked by no window: " << std::hex << c.id;
    }
}

TEST(SkinInventory, GeometryFitsTheWindows)
{
    // The main window, its left and right borders, the divider between the video areas, the title,
    // the bottom panel and the front and rear video areas.
    const RECT main = component(0x1000001E).rect, left = component(0x10000017).rect, right = component(0x10000019).rect,
               divider = component(0x10000018).rect, title = component(0x10000016).rect,
               panel = component(0x1000001A).rect, front = component(0x1000001B).rect, rear = component(0x1000001C).rect;
    EXPECT_GE(main.Width(), 975);
    EXPECT_GE(main.Height(), 490);
    EXPECT_EQ(front.left, left.Width());
    EXPECT_EQ(front.top, title.Height());
    EXPECT_EQ(panel.bottom, main.bottom);
    EXPECT_EQ(panel.Width(), main.Width());
    // For example, a main width of 976 with borders of 10 and a divider of 4 leaves 952, which
    // splits into two even widths of 476.
    const int video = main.Width() - left.Width() - right.Width() - divider.Width();
    EXPECT_EQ(video % 4, 0) << "both video areas even";
    EXPECT_EQ(front.Width() + rear.Width(), video);
    // The height left for video after the panel and the title must be even.
    EXPECT_EQ((main.Height() - panel.Height() - front.top) % 2, 0);
    EXPECT_LT(component(0x10000020).rect.Height(), 537);
    // A component that names an origin must lie wholly inside the origin's rectangle.
    for (const auto& c : inventory()) {
        if (!c.origin)
            continue;
        const RECT o = component(c.origin).rect;
        EXPECT_TRUE(c.rect.left >= o.left && c.rect.top >= o.top && c.rect.right <= o.right && c.rect.bottom <= o.bottom)
            << std::hex << c.id << " outside " << c.origin;
    }
    for (const auto& c : inventory()) {
        if (c.type != "slider")
            continue;
        // For each slider, image 0 must be narrower than image 4; every slider therefore needs at
        // least five images.
        EXPECT_LT(c.images[0].size.cx, c.images[4].size.cx) << "thumb narrower than the slider " << std::hex << c.id;
    }
}

// The generated package, unpacked once with unzip (an independent reader).
class GeneratedPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Allocated here and deleted in TearDownTestSuite, so the unpacked tree is shared by every
        // test of the suite.
        s_dir = new TempDir;
        ASSERT_EQ(run_program({ "unzip", "-q", "-o", ROVANA_RESOURCE_PACKAGE, "-d", s_dir->path().string() }), 0);
    }
    static void TearDownTestSuite() { delete s_dir; }
    // Reads one entry of the unpacked tree by its path inside the archive.
    static std::string entry(const std::string& name) { return read_file(s_dir->path() / name); }
    static TempDir* s_dir;
};
TempDir* GeneratedPackage::s_dir = nullptr;

TEST_F(GeneratedPackage, PassesUnzipAndImageMagick)
{
    // `-tq` tests every entry's data without extracting it.
    EXPECT_EQ(run_program({ "unzip", "-tq", ROVANA_RESOURCE_PACKAGE }), 0);
    std::vector<std::string> identify { "identify", "-format", "%w %h\n" };
    for (const auto& e : std::filesystem::directory_iterator(s_dir->path() / res::kSkinFolders[1]))
        if (e.path().extension() == ".bmp")
            identify.push_back(e.path().string());
    std::string out;
    EXPECT_EQ(run_program(identify, &out), 0);
    // identify prints one line per file; the three leading arguments are no files, so for example
    // 5 bitmaps make 8 arguments and 5 lines.
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), identify.size() - 3);
}

TEST_F(GeneratedPackage, EveryImageHasItsSizeStateColourAndMask)
{
    // Each language folder has its own copy of every image.
    for (const char* folder : res::kSkinFolders) {
        for (const auto& c : inventory()) {
            std::optional<rovana::test::BmpPixels> normal;
            for (const auto& image : c.images) {
                SCOPED_TRACE(std::string(folder) + "/" + res::image_file_name(c, image.role));
                const auto bmp = rovana::test::read_bmp24(entry(std::string(folder) + "/" + res::image_file_name(c, image.role)));
                ASSERT_TRUE(bmp);
                ASSERT_EQ(SIZE({ bmp->width, bmp->height }), image.size);
                // The component's probe point must show the colour that belongs to the image's
                // role.
                EXPECT_EQ(bmp->at(c.probe.x, c.probe.y), res::role_colour(c, image.role));
                if (image.role == "normal")
                    normal = bmp;
                // A mask is compared only when the normal image came earlier in the list: a pixel
                // is the key colour in one exactly when it is the key colour in the other.
                if (image.role == "mask" && normal) {
                    for (std::size_t i = 0; i < bmp->pixels.size(); ++i)
                        ASSERT_EQ(bmp->pixels[i] == res::kKeyColour, normal->pixels[i] == res::kKeyColour) << i;
                }
            }
        }
        if (HasFatalFailure())
            return;
    }
}

TEST_F(GeneratedPackage, ButtonStatesDifferAndCarryNoKeyColourInside)
{
    // The four state colours of one button must all differ from one another and from the key
    // colour, otherwise states or transparency would merge.
    std::set<COLORREF> states;
    for (const char* role : { "normal", "hover", "press", "disable" })
        states.insert(res::role_colour(component(0x1000000C), role));
    EXPECT_EQ(states.size(), 4u);
    EXPECT_EQ(states.count(res::kKeyColour), 0u);
}

// A button's glyph as a picture of its own: the normal image with its ground
// (the state colour, and the key colour around the shape) taken out.
struct GlyphPicture {
    // Equality compares size and pixels only; `inked` is left out.
    SIZE size {};
    std::vector<COLORREF> pixels; // kKeyColour where the ground shows
    int inked = 0;                // pixels the glyph touches
    bool operator==(const GlyphPicture& other) const { return size == other.size && pixels == other.pixels; }
};

GlyphPicture glyph_picture(const rovana::test::BmpPixels& bmp, COLORREF ground)
{
    // For example, pixels ground, key, red become key, key, red, and inked is 1.
    GlyphPicture picture { { bmp.width, bmp.height }, bmp.pixels, 0 };
    for (COLORREF& p : picture.pixels) {
        if (p == ground || p == res::kKeyColour)
            p = res::kKeyColour;
        else
            ++picture.inked;
    }
    return picture;
}

// How far a pixel stands out from its ground: the largest channel difference.
int contrast(COLORREF pixel, COLORREF ground)
{
    // For example, (200, 10, 10) against (100, 0, 0) gives 100.
    return std::max({ std::abs(GetRValue(pixel) - GetRValue(ground)), std::abs(GetGValue(pixel) - GetGValue(ground)),
        std::abs(GetBValue(pixel) - GetBValue(ground)) });
}

// Every button of a window shows a glyph, and no two buttons of one window
// (each a command of its own) show the same one, in every language folder.
TEST_F(GeneratedPackage, EveryButtonOfAWindowShowsAGlyphOfItsOwn)
{
    for (const char* folder : res::kSkinFolders) {
        // Rebuilt for each folder, so glyphs are compared only within one folder and one window.
        std::map<std::string, std::vector<std::pair<DWORD, GlyphPicture>>> windows;
        for (const auto& c : inventory()) {
            if (c.type != "button")
                continue;
            SCOPED_TRACE(std::string(folder) + "/" + res::image_file_name(c, "normal"));
            const auto bmp = rovana::test::read_bmp24(entry(std::string(folder) + "/" + res::image_file_name(c, "normal")));
            ASSERT_TRUE(bmp);
            const GlyphPicture picture = glyph_picture(*bmp, res::role_colour(c, "normal"));
            // The inked count must reach an eighth of the glyph box; a box of 16 asks for at least
            // 32 pixels.
            const int box = res::glyph_box(bmp->width, bmp->height);
            EXPECT_GE(picture.inked, box * box / 8) << "a glyph, not a speck";
            // Compared with every earlier button of the same window.
            for (const auto& [other, seen] : windows[c.window])
                EXPECT_FALSE(picture == seen) << std::hex << c.id << " looks like " << other;
            windows[c.window].emplace_back(c.id, picture);
        }
    }
}

// The speed unit icons of the main window and the control bar carry their
// unit's sign: km/h and mph look apart, and each window's pair alike.
TEST_F(GeneratedPackage, SpeedUnitIconsShowTheirUnit)
{
    const auto sign = [&](DWORD id) {
        const auto& c = component(id);
        // A missing image gives an empty picture with inked 0, so the check below fails instead of
        // dereferencing nothing.
        const auto bmp = rovana::test::read_bmp24(entry("skin_en_us/" + res::image_file_name(c, "start")));
        return bmp ? glyph_picture(*bmp, res::role_colour(c, "start")) : GlyphPicture {};
    };
    for (DWORD id : { 0x1000002A, 0x1000002B, 0x1000002C, 0x1000002D })
        EXPECT_GT(sign(id).inked, 40) << std::hex << id;
    EXPECT_FALSE(sign(0x1000002A) == sign(0x1000002B));
    EXPECT_FALSE(sign(0x1000002C) == sign(0x1000002D));
}

// The disabled image's glyph stands out from its grey far less than the
// normal glyph from its colour: it reads as out of use.
TEST_F(GeneratedPackage, DisabledGlyphsAreDimmed)
{
    for (const auto& c : inventory()) {
        if (c.type != "button")
            continue;
        // Greatest contrast of any non-key pixel against the image's state colour: index 0 for
        // normal, 1 for disabled.
        int most[2] = {};
        const char* roles[2] = { "normal", "disable" };
        for (int i = 0; i < 2; ++i) {
            const auto bmp = rovana::test::read_bmp24(entry(std::string(res::kSkinFolders[1]) + "/" + res::image_file_name(c, roles[i])));
            ASSERT_TRUE(bmp);
            for (COLORREF p : bmp->pixels)
                if (p != res::kKeyColour)
                    most[i] = std::max(most[i], contrast(p, res::role_colour(c, roles[i])));
        }
        EXPECT_GT(most[0], 0x80) << std::hex << c.id;
        // For example, a normal glyph at 200 requires the disabled one below 100.
        EXPECT_LT(most[1] * 2, most[0]) << std::hex << c.id;
    }
}

// The option button's look follows its check: a ring, and a ring with a dot
// when checked (its pressed image); the ring drawn whole, not in the theme's faint tone.
TEST_F(GeneratedPackage, OptionButtonShowsAnEmptyAndACheckedRing)
{
    const auto& option = component(0x10000086);
    const auto normal = rovana::test::read_bmp24(entry("skin_en_us/" + res::image_file_name(option, "normal")));
    const auto checked = rovana::test::read_bmp24(entry("skin_en_us/" + res::image_file_name(option, "press")));
    ASSERT_TRUE(normal && checked);
    const COLORREF centre_ground = res::role_colour(option, "press");
    // Pixel (8, 8) is the dot's place: in the normal image it stays within 0x10 of the ground, in
    // the pressed image it must stand out by more than 0x80.
    EXPECT_LT(contrast(normal->at(8, 8), res::role_colour(option, "normal")), 0x10) << "no dot";
    EXPECT_GT(contrast(checked->at(8, 8), centre_ground), 0x80) << "the dot";
    int ring = 0;
    for (COLORREF p : normal->pixels)
        if (p != res::kKeyColour)
            ring = std::max(ring, contrast(p, res::role_colour(option, "normal")));
    // The strongest ring pixel must stand out by more than 0x80 from the normal colour.
    EXPECT_GT(ring, 0x80);
}

TEST_F(GeneratedPackage, TextEntriesAreAsciiWithLineFeeds)
{
    // Each entry must be non-empty, carry no carriage returns, and have every char above 0; where
    // char is signed, bytes of 0x80 and above compare below zero, so they fail along with NUL.
    for (const char* name : { "cfg/cfg.xml", "cfg/pidinfo.xml", "default/def_config.txt", "default/default_k5.ini",
             "skin_ko/skin.xml" }) {
        const std::string text = entry(name);
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_EQ(text.find('\r'), std::string::npos) << name;
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) { return ch > 0; })) << name;
    }
    // The camera-family defaults stand before any section, as the store reads them.
    EXPECT_EQ(entry("default/def_config.txt").find("parking_timer="), entry("default/def_config.txt").find("[") - 16);
}

TEST(PackageBuilder, SameEntriesGiveTheSameArchive)
{
    res::PackageOptions options;
    // value() throws if the build fails.
    const auto entries = res::build_package_entries(inventory(), options).value();
    EXPECT_EQ(res::pack_package(entries), res::pack_package(entries));
    // Packing the same entries twice gives the same bytes, and those bytes equal the package the
    // build produced, so the archive depends on nothing but its entries.
    EXPECT_EQ(res::pack_package(entries), read_file(ROVANA_RESOURCE_PACKAGE));
}

// A theme folder holding, as links, the symbolic icons the skin names; `leave_out` is not linked.
std::filesystem::path theme_with_icons(const TempDir& dir, const std::string& leave_out)
{
    // Resolves each icon name to its file in the installed theme.
    res::GlyphRenderer installed(ROVANA_ICON_THEME);
    const auto context = dir.path() / "scalable" / "actions";
    std::filesystem::create_directories(context);
    // Several images share one icon, so a link is made only once; create_symlink throws if the
    // path already exists.
    for (const auto& c : inventory())
        for (const auto& image : c.images)
            if (const auto glyph = res::glyph_of(c.id, c.type, image.role); glyph && !glyph->icon.empty() && glyph->icon != leave_out) {
                const auto link = context / (glyph->icon + "-symbolic.svg");
                if (!std::filesystem::exists(link))
                    std::filesystem::create_symlink(installed.icon_file(glyph->icon), link);
            }
    return dir.path();
}

// The builder never makes a skin without a glyph it names: a missing or
// unreadable icon fails the build with the icon named, and writes no package.
TEST(PackageBuilder, AnIconItCannotDrawFailsTheBuild)
{
    struct Case {
        const char* name;
        std::string leave_out;    // an icon left out of the theme
        std::string damaged_with; // or: bytes that replace the play icon's file
        std::string said;         // in the error
    };
    // A leave_out of "*" means no theme folder at all: dir / "none" is never created. An empty
    // `said` is the passing case; find of an empty string always matches.
    const Case cases[] = {
        { "every icon there", "", "", "" },
        { "an icon missing", "media-playback-start", "", "has no media-playback-start-symbolic.svg" },
        { "no theme at all", "*", "", "has no " },
        { "an icon that is no SVG", "media-playback-start", "BM not a picture", "media-playback-start-symbolic.svg: " },
        { "an SVG cut short", "media-playback-start", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16", "media-playback-start-symbolic.svg: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path theme = c.leave_out == "*" ? dir / "none" : theme_with_icons(dir, c.leave_out);
        if (!c.damaged_with.empty())
            write_file(theme / "scalable" / "actions" / "media-playback-start-symbolic.svg", c.damaged_with);
        res::PackageOptions options;
        options.icon_theme = theme.string();
        std::string error;
        const auto entries = res::build_package_entries(inventory(), options, &error);
        // Entries come back exactly when no error is expected, and the error text names the cause.
        EXPECT_EQ(entries.has_value(), c.said.empty()) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;

        // The build's own tool: exit 1, the cause on stderr, no package left.
        const auto package = dir / "ResStorage.dat";
        platform::RunOptions run;
        run.output_file = (dir / "said").string();
        // The builder's arguments are the inventory, the theme, the package path and the program
        // folder; its output goes to the file "said".
        const auto result = run_program({ ROVANA_RESOURCE_BUILDER, ROVANA_SKIN_INVENTORY, theme.string(), package.string(),
                                              (dir / "program").string() },
            run);
        const std::string said = read_file(dir / "said");
        EXPECT_EQ(result.exit_code, c.said.empty() ? 0 : 1) << said;
        // A failed build must leave no package behind.
        EXPECT_EQ(std::filesystem::exists(package), c.said.empty());
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

TEST(ProgramResources, ImageMagickReadsTheirSizesAndFrames)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // `%T` prints each frame's delay, so the GIF lists twelve frames of 100 x 100 with delay 7
    // each and the still images one frame of delay 0.
    const Case cases[] = {
        { "bitmap_314.bmp", "200x83 0\n" },
        { "bitmap_323.bmp", "371x70 0\n" },
        { "icon_128.ico", "32x32 0\n" },
        { "gif_327.gif", "100x100 7\n100x100 7\n100x100 7\n100x100 7\n100x100 7\n100x100 7\n"
                         "100x100 7\n100x100 7\n100x100 7\n100x100 7\n100x100 7\n100x100 7\n" },
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(run_program({ "identify", "-format", "%wx%h %T\n", std::string(ROVANA_PROGRAM_RESOURCES) + "/" + c.file }, &out), 0);
        EXPECT_EQ(out, c.expected) << c.file;
    }
}

} // namespace
