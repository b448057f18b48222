/*
 * Produces the files of a skin package and the program's own resources. build_package_entries
 * emits fixed config texts, then, for each of the six skin folders, a skin.xml and one BMP per
 * component image. A single GlyphRenderer is shared across the folders, so each glyph is drawn
 * once. Each image is painted with its glyph's coverage, then tracks are cut through it before it
 * is encoded. program_resources separately draws two banners, a looping busy GIF and a 32x32 icon.
 */
#include "res/PackageBuilder.h"

#include "res/GifEncoder.h"
#include "res/SkinGlyphs.h"
#include "res/SkinPainter.h"

#include <cmath>
#include <cstdio>

namespace res {

// This order fixes each folder's index: the N of skinN in cfg.xml and the folder number passed to
// adjust_folder.
const std::array<const char*, 6> kSkinFolders { "skin_ko", "skin_en_us", "skin_zh_tw", "skin_zh_cn", "skin_ru", "skin_es" };

ComboColours combo_colours()
{
    // Every combobox item in each skin.xml gets these four colours, assigned in ComboColours'
    // declaration order.
    return { RGB(0x33, 0x66, 0xCC), RGB(0xFF, 0xFF, 0xFF), RGB(0x20, 0x22, 0x26), RGB(0xDD, 0xDD, 0xDD) };
}

namespace {

std::string hex_id(DWORD id)
{
    // Eight upper-case hex digits with leading zeros, e.g. 0x1A2B gives 00001A2B; 16 bytes leave
    // room for the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", id);
    return text;
}

std::string colour_element(const char* name, COLORREF c)
{
    // Indented six spaces to sit inside the <color> element that skin_xml writes.
    return std::string("      <") + name + " r=\"" + std::to_string(GetRValue(c)) + "\" g=\"" + std::to_string(GetGValue(c))
        + "\" b=\"" + std::to_string(GetBValue(c)) + "\"/>\n";
}

} // namespace

std::string image_file_name(const InventoryComponent& component, const std::string& role)
{
    // For example, id 0x10 with role r gives 00000010_r.bmp. skin.xml and the package entries both
    // take their names from this function, so the two match.
    return hex_id(component.id) + "_" + role + ".bmp";
}

std::string cfg_xml(const PackageOptions& options)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cfg>\n  <root_dir>Rovana</root_dir>\n";
    // A negative language leaves the element out.
    if (options.language >= 0)
        xml += "  <language>" + std::to_string(options.language) + "</language>\n";
    xml += "  <passwordCheck>0</passwordCheck>\n";
    for (std::size_t i = 0; i < kSkinFolders.size(); ++i)
        xml += "  <skin" + std::to_string(i) + ">" + kSkinFolders[i] + "</skin" + std::to_string(i) + ">\n";
    return xml + "</cfg>\n";
}

std::string pidinfo_xml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pidinfo>\n"
           "  <model>\n    <name>Rovana K5</name>\n    <vid>0x1D6B</vid>\n    <pid>0x0105</pid>\n  </model>\n"
           "  <model>\n    <name>Rovana B2</name>\n    <vid>1d6b</vid>\n    <pid>0106</pid>\n  </model>\n"
           "</pidinfo>\n";
}

std::string skin_xml(const std::vector<InventoryComponent>& inventory)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component>\n";
    for (const auto& c : inventory) {
        xml += "  <item>\n    <type>" + c.type + "</type>\n    <id>0x" + hex_id(c.id) + "</id>\n";
        xml += "    <location><x>" + std::to_string(c.rect.left) + "</x><y>" + std::to_string(c.rect.top) + "</y></location>\n";
        // Location comes from the rectangle's top-left corner, size from its width and height.
        xml += "    <size><width>" + std::to_string(c.rect.Width()) + "</width><height>" + std::to_string(c.rect.Height())
            + "</height></size>\n";
        // Components without images get no <image> element. Each role serves both as the element
        // name and as part of the file name.
        if (!c.images.empty()) {
            xml += "    <image>\n";
            for (const auto& image : c.images)
                xml += "      <" + image.role + ">" + image_file_name(c, image.role) + "</" + image.role + ">\n";
            xml += "    </image>\n";
        }
        if (c.type == "combobox") {
            const ComboColours colours = combo_colours();
            xml += "    <color>\n" + colour_element("highlight_bg", colours.highlight_bg)
                + colour_element("highlight_fg", colours.highlight_fg) + colour_element("normal_bg", colours.normal_bg)
                + colour_element("normal_fg", colours.normal_fg) + "    </color>\n";
        }
        xml += "  </item>\n";
    }
    return xml + "</component>\n";
}

std::string def_config_txt()
{
    return "mic_on=1\nspeak_on=1\ngsensor=1\nmotion=1\ncut_off=1\ntimezone=1\nlcd_off=0\nparking_timer=0\n"
           "[info]\nmodel=Rovana B2\n";
}

std::string default_k5_ini()
{
    return "Driving Mode FrameF=1\nDriving ResolutionF=0\nDriving ResolutionR=1\nDriving Mode FrameR=3\n"
           "Driving Mode Accelerator=2\nMIC Volume=1\nSharpness=2\nNight Bright=2\nBit rate=0\nRear Mirror=0\n"
           "Parking ResolutionF=1\nParking ResolutionR=1\nParking Mode FrameF=2\nParking Mode FrameR=2\n"
           "Parking Accelerator=2\nParking Motion=2\nCUT OFF VOL=1\nACC Time=0\nMemory Partition=1\n"
           "ParkEventRatio=1\nGPS Speed Display=0\nSpeaker Volume=1\nTime zone=1\nScreen Saver Time=0\nPIP Mode=0\n"
           "[info]\nmodel=Rovana K5\n";
}

std::optional<std::vector<ZipEntry>> build_package_entries(const std::vector<InventoryComponent>& inventory,
    const PackageOptions& options, std::string* error)
{
    // Each glyph is rendered once, for every folder that shows it.
    GlyphRenderer glyphs(options.icon_theme);
    std::vector<ZipEntry> entries;
    entries.push_back({ "cfg/cfg.xml", cfg_xml(options) });
    entries.push_back({ "cfg/pidinfo.xml", pidinfo_xml() });
    entries.push_back({ "default/def_config.txt", def_config_txt() });
    entries.push_back({ "default/default_k5.ini", default_k5_ini() });
    for (int folder = 0; folder < static_cast<int>(kSkinFolders.size()); ++folder) {
        // A fresh copy per folder, so one folder's adjustments do not carry into the next.
        auto components = inventory;
        if (options.adjust_folder)
            options.adjust_folder(folder, components);
        const std::string prefix = std::string(kSkinFolders[static_cast<std::size_t>(folder)]) + "/";
        entries.push_back({ prefix + "skin.xml", skin_xml(components) });
        for (const auto& c : components)
            for (const auto& image : c.images) {
                const GlyphCoverage* glyph = nullptr;
                // Only images that show a glyph get a coverage; the others are painted with null.
                if (const auto shown = glyph_of(c.id, c.type, image.role)) {
                    glyph = glyphs.render(*shown, glyph_area(*shown, image.size), error);
                    // The first glyph that fails ends the build: render has written the cause to
                    // error, and the entries gathered so far are dropped.
                    if (!glyph)
                        return std::nullopt;
                }
                RgbImage picture = paint_image(c, image, glyph);
                // Cutting runs after painting and sees the folder's whole component list.
                cut_tracks(picture, c, image.role, components);
                entries.push_back({ prefix + image_file_name(c, image.role), picture.encode_bmp() });
            }
    }
    return entries;
}

namespace {

// A banner: dark ground, a band of the state colours and a camera lens.
RgbImage banner(int width, int height)
{
    RgbImage image(width, height, RGB(0x18, 0x1C, 0x24));
    // Two bands along the bottom: a 6-pixel band, then a lighter 3-pixel band drawn over its lower
    // half.
    image.fill_rect(0, height - 6, width, height, RGB(0x2E, 0x5C, 0xB8));
    image.fill_rect(0, height - 3, width, height, RGB(0x3F, 0xA7, 0xE8));
    // The lens is a circle of diameter height - 20 placed at (10, 7). For 200 x 83, d is 63: the
    // grey disc takes the box 10, 7, 73, 70, and the inner disc is inset by d / 4, giving 25, 22,
    // 57, 54.
    const int d = height - 20;
    image.fill_ellipse(10, 7, 10 + d, 7 + d, RGB(0x80, 0x80, 0x80));
    image.fill_ellipse(10 + d / 4, 7 + d / 4, 10 + 3 * d / 4, 7 + 3 * d / 4, RGB(0x1B, 0x3A, 0x70));
    // A bar 8 pixels high, centred vertically, from 10 pixels past the lens to 10 pixels from the
    // right edge.
    image.fill_rect(20 + d, height / 2 - 4, width - 10, height / 2 + 4, RGB(0x44, 0x4C, 0x58));
    return image;
}

// Twelve frames of a dot circling: the busy animation.
std::string busy_gif()
{
    GifAnimation a;
    a.width = a.height = 100;
    a.palette = { RGB(0xFF, 0xFF, 0xFF), RGB(0xC8, 0xCC, 0xD4), RGB(0x2E, 0x5C, 0xB8), RGB(0x18, 0x1C, 0x24) };
    a.delay_centiseconds = 7;
    constexpr int kFrames = 12;
    // Each frame draws all twelve dots: dot f in the accent colour (index 2), the rest in light
    // grey (index 1), on a white ground (index 0). The highlight therefore steps once round the
    // circle every 12 frames, 84 centiseconds.
    for (int f = 0; f < kFrames; ++f) {
        std::vector<std::uint8_t> pixels(100 * 100, 0);
        for (int k = 0; k < kFrames; ++k) {
            const double angle = 2 * M_PI * k / kFrames;
            // Dot k sits on a circle of radius 34 about the centre, going clockwise from the top:
            // k = 0 is at (50, 16), k = 3 at (84, 50).
            const double cx = 50 + 34 * std::sin(angle), cy = 50 - 34 * std::cos(angle);
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                    if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= 64)
                        pixels[static_cast<std::size_t>(y) * 100 + x] = k == f ? 2 : 1;
        }
        a.frames.push_back(std::move(pixels));
    }
    return encode_gif(a);
}

// A 32x32 icon: one 24-bit image with its AND mask (all opaque).
std::string program_icon()
{
    RgbImage image(32, 32, RGB(0x18, 0x1C, 0x24));
    image.fill_ellipse(4, 4, 28, 28, RGB(0x2E, 0x5C, 0xB8));
    image.fill_ellipse(11, 11, 21, 21, RGB(0x3F, 0xA7, 0xE8));
    const std::string bmp = image.encode_bmp();
    // The BMP's 14-byte file header is dropped; an icon image holds only the info header and the
    // pixels.
    std::string dib = bmp.substr(14); // without the file header
    // Byte 8 of the info header is the low byte of its height field.
    dib[8] = 64; // the height counts the colour rows and the mask rows
    // The AND mask: 32 rows of 32 bits, 4 bytes each; zero bits mean opaque.
    dib.append(32 * 4, '\0');
    std::string ico;
    const auto put16 = [&ico](unsigned v) { ico += static_cast<char>(v & 0xFF); ico += static_cast<char>(v >> 8); };
    // A 6-byte header and one 16-byte directory entry put the image at offset 22.
    put16(0); put16(1); put16(1); // reserved, type icon, one image
    // Width and height 32, no palette count, then a reserved zero byte.
    ico += static_cast<char>(32); ico += static_cast<char>(32); ico += '\0'; ico += '\0';
    put16(1); put16(24);
    // The image's byte size as a 32-bit little-endian value, written as two 16-bit halves.
    put16(dib.size() & 0xFFFF); put16(static_cast<unsigned>(dib.size() >> 16));
    put16(22); put16(0);
    return ico + dib;
}

} // namespace

std::vector<ProgramResource> program_resources()
{
    // Fixed resource names paired with their contents: two banners of different sizes, the busy
    // animation and the icon.
    return { { "bitmap_314.bmp", banner(200, 83).encode_bmp() }, { "bitmap_323.bmp", banner(371, 70).encode_bmp() },
        { "gif_327.gif", busy_gif() }, { "icon_128.ico", program_icon() } };
}

} // namespace res
