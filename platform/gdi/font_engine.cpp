#include "platform/gdi/font_engine.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

// Cell height of a LOGFONT with height 0, in pixels (the system font's).
constexpr double default_cell_height = 16.0;
// Largest character height we render, in pixels: beyond any screen text, and
// bounds the glyph bitmaps a silly LOGFONT could make us allocate.
constexpr double max_em_pixels = 512.0;
// Weight from which a face counts as bold (FW_SEMIBOLD).
constexpr LONG bold_weight = 600;

// Windows face names and the installed families that stand in for them.
struct FaceAlias {
    const wchar_t* windows;
    const char* family;
};
constexpr FaceAlias face_aliases[] = {
    { L"Arial", "Liberation Sans" },
    { L"MS Shell Dlg", "Liberation Sans" },
    { L"MS Shell Dlg 2", "Liberation Sans" },
    { L"MS Sans Serif", "Liberation Sans" },
    { L"Microsoft Sans Serif", "Liberation Sans" },
    { L"Tahoma", "Liberation Sans" },
    { L"Segoe UI", "Liberation Sans" },
    { L"Verdana", "DejaVu Sans" },
    { L"System", "Liberation Sans" },
    { L"Times New Roman", "Liberation Serif" },
    { L"Courier New", "Liberation Mono" },
    { L"Courier", "Liberation Mono" },
    { L"Gulim", "NanumGothic" },
    { L"\uAD74\uB9BC", "NanumGothic" },             // Gulim in Hangul
    { L"Dotum", "NanumGothic" },
    { L"\uB3CB\uC6C0", "NanumGothic" },             // Dotum in Hangul
    { L"Malgun Gothic", "NanumGothic" },
    { L"\uB9D1\uC740 \uACE0\uB515", "NanumGothic" }, // Malgun Gothic in Hangul
    { L"Batang", "NanumMyeongjo" },
};
// Faces asked, in order, for characters the primary face lacks: Hangul first
// (the default language is Korean), then a face with wide symbol coverage.
constexpr const char* fallback_families[] = { "NanumGothic", "DejaVu Sans" };

struct FaceFile {
    std::string path;
    int index = 0;
    bool bold = false;   // the file's own weight is bold
    bool italic = false; // the file's own slant is italic or oblique
};

// A pattern for fontconfig to match, asking for `family` (when given) and the
// characters of `chars` (when given), substituted as fontconfig's users do. Null when out of memory.
FcPattern* font_query(const std::string* family, FcCharSet* chars, bool bold, bool italic)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return nullptr;
    if (family)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
    if (chars)
        FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::optional<FaceFile> face_file_of(FcPattern* font)
{
    FaceFile file;
    FcChar8* path = nullptr;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(font, FC_FILE, 0, &path) == FcResultMatch && path)
        file.path = reinterpret_cast<const char*>(path);
    FcPatternGetInteger(font, FC_INDEX, 0, &file.index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    file.bold = weight >= FC_WEIGHT_DEMIBOLD;
    file.italic = slant != FC_SLANT_ROMAN;
    if (file.path.empty())
        return std::nullopt;
    return file;
}

// The installed face closest to `family`; fontconfig always names one, also
// when the family itself is missing.
std::optional<FaceFile> match(const std::string& family, bool bold, bool italic)
{
    FcPattern* pattern = font_query(&family, nullptr, bold, italic);
    if (!pattern)
        return std::nullopt;
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found)
        return std::nullopt;
    auto file = face_file_of(found);
    FcPatternDestroy(found);
    return file;
}

// The best installed face that has `ch`; none when no installed face has it.
std::optional<FaceFile> match_character(char32_t ch, bool bold, bool italic)
{
    FcCharSet* chars = FcCharSetCreate();
    if (!chars)
        return std::nullopt;
    FcCharSetAddChar(chars, static_cast<FcChar32>(ch));
    FcPattern* pattern = font_query(nullptr, chars, bold, italic);
    FcCharSetDestroy(chars);
    if (!pattern)
        return std::nullopt;
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted)
        return std::nullopt;
    std::optional<FaceFile> file;
    // Sorted by closeness, coverage only one criterion among others: the first that really has it.
    for (int i = 0; i < sorted->nfont && !file; ++i) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch && has
            && FcCharSetHasChar(has, static_cast<FcChar32>(ch)))
            file = face_file_of(sorted->fonts[i]);
    }
    FcFontSetDestroy(sorted);
    return file;
}

class Engine {
public:
    static Engine& instance()
    {
        static Engine* engine = new Engine; // used until the end of the run, also by static destructors
        return *engine;
    }
    std::mutex mutex;
    FT_Library library = nullptr;
    std::map<std::string, std::shared_ptr<const ResolvedFont>> fonts;

private:
    Engine()
    {
        if (FT_Init_FreeType(&library) != 0) {
            platform::trace("FreeType could not be initialised: no text will be drawn");
            library = nullptr;
        }
        if (!FcInit())
            platform::trace("fontconfig could not be initialised");
        // fontconfig keeps what it parsed from its configuration until FcFini;
        // matching is done by then, faces already open stay usable.
        std::atexit([] { FcFini(); });
    }
};

// One FreeType face at one size, with the synthesis it needs.
struct SizedFace {
    FT_Face face = nullptr;
    bool embolden = false;
    bool slant = false;
    ~SizedFace()
    {
        if (face)
            FT_Done_Face(face);
    }
};

std::unique_ptr<SizedFace> open_face(const std::string& path, int index, double em_pixels, bool bold, bool italic)
{
    auto& engine = Engine::instance();
    if (!engine.library)
        return nullptr;
    auto sized = std::make_unique<SizedFace>();
    if (FT_New_Face(engine.library, path.c_str(), index, &sized->face) != 0) {
        sized->face = nullptr;
        platform::tracef("font file %s cannot be opened", path.c_str());
        return nullptr;
    }
    if (!FT_IS_SCALABLE(sized->face) || sized->face->units_per_EM == 0) {
        platform::tracef("font file %s has no scalable outlines", path.c_str());
        return nullptr;
    }
    const auto size = static_cast<FT_F26Dot6>(std::lround(em_pixels * 64.0));
    // 72 dots per inch: a point is a pixel, so the size is in pixels.
    if (FT_Set_Char_Size(sized->face, 0, std::max<FT_F26Dot6>(size, 64), 72, 72) != 0) {
        platform::tracef("font file %s cannot be sized", path.c_str());
        return nullptr;
    }
    sized->embolden = bold;
    sized->slant = italic;
    return sized;
}

class FreeTypeFont final : public ResolvedFont {
public:
    // `system_fallback`: characters none of `faces` has are looked up among all
    // installed faces.
    FreeTypeFont(const LOGFONTW& logfont, std::vector<std::unique_ptr<SizedFace>> faces, double em_pixels,
        bool system_fallback)
        : m_faces(std::move(faces))
        , m_em_pixels(em_pixels)
        , m_system_fallback(system_fallback)
    {
        m_logfont = logfont;
        const FT_Face primary = m_faces.front()->face;
        const double scale = em_pixels / primary->units_per_EM;
        // Windows cell metrics come from the OS/2 table; hhea where there is none.
        double ascender = primary->ascender, descender = -primary->descender;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(primary, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            ascender = os2->usWinAscent;
            descender = os2->usWinDescent;
        }
        m_ascent = static_cast<LONG>(std::ceil(ascender * scale - 0.01));
        m_descent = static_cast<LONG>(std::ceil(descender * scale - 0.01));
        m_internal_leading = std::max<LONG>(0, height() - static_cast<LONG>(std::lround(em_pixels)));
        m_underline_offset = std::max<LONG>(1, static_cast<LONG>(std::lround(-primary->underline_position * scale)));
        m_underline_thickness = std::max<LONG>(1, static_cast<LONG>(std::lround(primary->underline_thickness * scale)));
        m_average_width = std::max<LONG>(1, glyph_locked(U'x').advance);
    }

    const Glyph& glyph(char32_t ch) const override
    {
        std::lock_guard lock(Engine::instance().mutex);
        return glyph_locked(ch);
    }

private:
    const Glyph& glyph_locked(char32_t ch) const
    {
        auto it = m_glyphs.find(ch);
        if (it != m_glyphs.end())
            return it->second;
        Glyph& made = m_glyphs[ch];
        if (ch < 0x20 || ch == 0x7F)
            return made;
        for (const auto& face : m_faces) {
            const FT_UInt index = FT_Get_Char_Index(face->face, ch);
            if (index != 0) {
                render(*face, index, made);
                return made;
            }
        }
        if (const SizedFace* face = face_for_missing(ch)) {
            render(*face, FT_Get_Char_Index(face->face, ch), made);
            return made;
        }
        // No face has it: the primary face's missing-glyph box.
        render(*m_faces.front(), 0, made);
        return made;
    }

    // A face for a character none of ours has: fontconfig's best installed face
    // that has it, kept for the characters after (a Hangul syllable where the
    // Hangul family we ask for is not installed, say). Null when there is none.
    const SizedFace* face_for_missing(char32_t ch) const
    {
        if (!m_system_fallback || m_missing_lookups >= MAX_MISSING_LOOKUPS)
            return nullptr;
        ++m_missing_lookups;
        const bool bold = m_logfont.lfWeight >= bold_weight;
        const bool italic = m_logfont.lfItalic != 0;
        auto file = match_character(ch, bold, italic);
        if (!file)
            return nullptr;
        auto face = open_face(file->path, file->index, m_em_pixels, bold && !file->bold, italic && !file->italic);
        if (!face || FT_Get_Char_Index(face->face, ch) == 0)
            return nullptr;
        m_faces.push_back(std::move(face));
        return m_faces.back().get();
    }

    static void render(const SizedFace& face, FT_UInt index, Glyph& out)
    {
        if (FT_Load_Glyph(face.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return; // damaged glyph data: nothing is drawn for it
        FT_GlyphSlot slot = face.face->glyph;
        if (face.slant)
            FT_GlyphSlot_Oblique(slot);
        if (face.embolden)
            FT_GlyphSlot_Embolden(slot);
        out.advance = static_cast<LONG>((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0)
            return;
        out.left = slot->bitmap_left;
        out.top = slot->bitmap_top;
        out.width = static_cast<LONG>(bitmap.width);
        out.rows = static_cast<LONG>(bitmap.rows);
        out.coverage.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.rows));
        for (LONG y = 0; y < out.rows; ++y) {
            const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            std::copy(row, row + out.width, out.coverage.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
        }
    }

    // Characters no face has that may each cost a search of the installed
    // fonts: bounds the work a text of odd characters can cause.
    static constexpr int MAX_MISSING_LOOKUPS = 32;

    mutable std::vector<std::unique_ptr<SizedFace>> m_faces; // grows under the engine's lock
    const double m_em_pixels;
    const bool m_system_fallback;
    mutable int m_missing_lookups = 0;
    mutable std::unordered_map<char32_t, Glyph> m_glyphs;
};

double em_pixels_of(const LOGFONTW& font, const FaceFile& file)
{
    if (font.lfHeight < 0)
        return std::min<double>(-static_cast<double>(font.lfHeight), max_em_pixels);
    const double cell = font.lfHeight == 0 ? default_cell_height : std::min<double>(font.lfHeight, max_em_pixels);
    // A cell height: scale by the face's em-to-cell ratio.
    auto& engine = Engine::instance();
    FT_Face face = nullptr;
    double ratio = 1.15;
    if (engine.library && FT_New_Face(engine.library, file.path.c_str(), file.index, &face) == 0) {
        double cell_units = face->ascender - face->descender;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
            cell_units = os2->usWinAscent + os2->usWinDescent;
        if (face->units_per_EM > 0 && cell_units > 0)
            ratio = cell_units / face->units_per_EM;
        FT_Done_Face(face);
    }
    return cell / ratio;
}

std::string cache_key(const std::string& family, const LOGFONTW& font, bool bold, bool italic)
{
    return platform::format("%s|%ld|%d|%d|%d|%d", family.c_str(), static_cast<long>(font.lfHeight), bold ? 1 : 0,
        italic ? 1 : 0, font.lfUnderline ? 1 : 0, font.lfStrikeOut ? 1 : 0);
}

} // namespace

LONG ResolvedFont::text_width(std::u32string_view text) const
{
    LONG width = 0;
    for (char32_t ch : text)
        width += advance(ch);
    return width;
}

std::string FontEngine::family_for(const std::wstring& face)
{
    for (const auto& alias : face_aliases)
        if (platform::iequals(face, alias.windows))
            return alias.family;
    if (face.empty())
        return "Liberation Sans";
    return platform::to_utf8(face);
}

std::shared_ptr<const ResolvedFont> FontEngine::resolve(const LOGFONTW& font)
{
    const std::string family = family_for(font.lfFaceName);
    const bool bold = font.lfWeight >= bold_weight;
    const bool italic = font.lfItalic != 0;
    auto& engine = Engine::instance();
    std::lock_guard lock(engine.mutex);
    const std::string key = cache_key(family, font, bold, italic);
    if (auto it = engine.fonts.find(key); it != engine.fonts.end())
        return it->second;

    std::vector<std::unique_ptr<SizedFace>> faces;
    double em = 0;
    auto add = [&](const std::string& name, bool primary) {
        auto file = match(name, bold, italic);
        if (!file)
            return;
        if (primary)
            em = em_pixels_of(font, *file);
        if (auto face = open_face(file->path, file->index, em, bold && !file->bold, italic && !file->italic))
            faces.push_back(std::move(face));
    };
    add(family, true);
    if (faces.empty()) {
        platform::trace("no usable face for \"" + family + "\": using Liberation Sans");
        add("Liberation Sans", true);
    }
    if (em == 0)
        em = default_cell_height;
    for (const char* fallback : fallback_families)
        add(fallback, false);

    std::shared_ptr<const ResolvedFont> resolved;
    if (faces.empty()) {
        platform::trace("no font could be opened: text is not drawn");
        struct NoFont final : ResolvedFont {
            explicit NoFont(const LOGFONTW& f) { m_logfont = f; }
            const Glyph& glyph(char32_t) const override { return m_none; }
            Glyph m_none;
        };
        resolved = std::make_shared<NoFont>(font);
    } else {
        resolved = std::make_shared<FreeTypeFont>(font, std::move(faces), em, true);
    }
    engine.fonts.emplace(key, resolved);
    return resolved;
}

std::shared_ptr<const ResolvedFont> FontEngine::from_file(const std::string& path, double em_pixels)
{
    auto& engine = Engine::instance();
    std::lock_guard lock(engine.mutex);
    auto face = open_face(path, 0, std::clamp(em_pixels, 1.0, max_em_pixels), false, false);
    if (!face)
        return nullptr;
    std::vector<std::unique_ptr<SizedFace>> faces;
    faces.push_back(std::move(face));
    LOGFONTW font;
    font.lfHeight = -static_cast<LONG>(std::lround(em_pixels));
    return std::make_shared<FreeTypeFont>(font, std::move(faces), em_pixels, false);
}

std::u32string to_u32(const wchar_t* text, std::size_t count)
{
    std::u32string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char32_t>(text[i]));
    return out;
}

} // namespace platform
