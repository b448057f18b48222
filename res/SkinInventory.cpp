/*
 * Parses the text skin inventory into components. Each line that is neither blank nor starts with
 * '#' is one whitespace-separated row, and its image column expands into one sized image per role
 * of the component's type. image_roles is the role table that expansion reads. load_inventory
 * reads a file and hands it to parse_inventory, and find_component looks a parsed component up by
 * id.
 */
#include "res/SkinInventory.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace res {

const std::vector<std::string>& image_roles(std::string_view type)
{
    // std::less<> lets find take the string_view without building a std::string.
    static const std::map<std::string, std::vector<std::string>, std::less<>> roles {
        { "button", { "normal", "hover", "press", "disable", "mask" } },
        { "slider", { "thumb_normal", "thumb_hover", "thumb_press", "thumb_disable", "blank" } },
        { "static", { "start", "middle", "end" } },
        { "list", { "col_hdr_start", "col_hdr_span", "col_hdr_end", "hor_scrollbar_left_arrow",
                      "hor_scrollbar_right_arrow", "hor_scrollbar_thumb", "hor_scrollbar_span", "ver_scrollbar_top",
                      "ver_scrollbar_bottom", "ver_scrollbar_up_arrow", "ver_scrollbar_down_arrow",
                      "ver_scrollbar_span", "ver_scrollbar_thumb" } },
        { "dummy", { "bg" } },
        { "combobox", { "combo_left", "combo_center", "combo_right", "list_top", "list_left", "list_right", "list_bottom" } },
    };
    static const std::vector<std::string> none;
    const auto it = roles.find(type);
    // An unknown type yields a shared empty list rather than failing.
    return it == roles.end() ? none : it->second;
}

namespace {

std::optional<SIZE> parse_size(const std::string& text)
{
    int w = 0, h = 0;
    char x = 0;
    std::istringstream in(text);
    // Reads "16x20" as the width, the character 'x' and the height. Both numbers must be positive.
    if (!(in >> w >> x >> h) || x != 'x' || w <= 0 || h <= 0)
        return std::nullopt;
    return SIZE { w, h };
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    // getline drops a trailing empty part: "a,b," gives two parts, and an empty text gives none.
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// Which images a component carries follows its type and layout: a static has
// start, middle and end only when it is drawn in three parts, else start alone;
// a rectangle-only dummy (a slider's place too) has none; a slider lists the
// thumb size then the blank.
std::optional<std::vector<InventoryImage>> expand_images(const InventoryComponent& c, const std::string& column)
{
    std::vector<InventoryImage> images;
    // A '-' column means no images, which only the rect and track layouts allow. A rect layout
    // that has a size column is rejected below.
    if (column == "-")
        return c.layout == "rect" || c.layout == "track" ? std::optional(images) : std::nullopt;
    if (c.layout == "rect")
        return std::nullopt;
    std::vector<SIZE> sizes;
    for (const auto& part : split(column, ',')) {
        const auto size = parse_size(part);
        if (!size)
            return std::nullopt;
        sizes.push_back(*size);
    }
    // This is a copy, because a static may shrink it next and the table is shared.
    auto roles = image_roles(c.type);
    if (c.type == "static" && c.layout != "THREEPART")
        roles.resize(1);
    if (sizes.empty() || roles.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        // Either one size serves every role, or there must be one size per role. A slider with two
        // sizes gives the first to its four thumbs and the second to the blank: "12x20,200x8"
        // gives thumb_* 12x20 and blank 200x8. Any other count fails.
        SIZE size = sizes.size() == roles.size() ? sizes[i] : sizes[0];
        if (c.type == "slider" && sizes.size() == 2)
            size = roles[i] == "blank" ? sizes[1] : sizes[0];
        else if (sizes.size() != 1 && sizes.size() != roles.size())
            return std::nullopt;
        images.push_back({ roles[i], size });
    }
    return images;
}

} // namespace

std::optional<std::vector<InventoryComponent>> parse_inventory(std::string_view text, std::string* error)
{
    std::vector<InventoryComponent> inventory;
    std::istringstream in { std::string(text) };
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // The line is counted before blank and comment lines are skipped, so the message names the
        // file's own line.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream cells(line);
        std::string id, origin, images, probe;
        InventoryComponent c;
        // The columns are id, type, window, origin, left, top, width, height, layout, images and
        // probe. Any cells after the eleventh are not read.
        if (!(cells >> id >> c.type >> c.window >> origin >> c.rect.left >> c.rect.top >> c.rect.right >> c.rect.bottom
                >> c.layout >> images >> probe)) {
            if (error)
                *error = "line " + std::to_string(number) + ": expected 11 columns";
            return std::nullopt;
        }
        char* end = nullptr;
        // Ids are hexadecimal and must use up the whole cell. An origin of "-" becomes 0.
        c.id = static_cast<DWORD>(std::strtoul(id.c_str(), &end, 16));
        bool ids_ok = *end == '\0';
        c.origin = origin == "-" ? 0 : static_cast<DWORD>(std::strtoul(origin.c_str(), &end, 16));
        ids_ok = ids_ok && *end == '\0';
        // The table holds the width and height, and these turn them into the rect's right and
        // bottom.
        c.rect.right += c.rect.left;
        c.rect.bottom += c.rect.top;
        const auto expanded = expand_images(c, images);
        char comma = 0;
        std::istringstream probe_in(probe);
        // A probe of "-" is not read. Any other probe must parse as x, one separator character,
        // then y.
        if (!ids_ok || !expanded || (probe != "-" && !(probe_in >> c.probe.x >> comma >> c.probe.y))) {
            if (error)
                *error = "line " + std::to_string(number) + ": bad images or probe";
            return std::nullopt;
        }
        c.images = *expanded;
        inventory.push_back(std::move(c));
    }
    return inventory;
}

std::optional<std::vector<InventoryComponent>> load_inventory(const std::string& path, std::string* error)
{
    // Binary mode passes the bytes on without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_inventory(text.str(), error);
}

const InventoryComponent* find_component(const std::vector<InventoryComponent>& inventory, DWORD id)
{
    // A linear search: with duplicate ids the first row wins, and nullptr is returned when none
    // matches.
    for (const auto& c : inventory)
        if (c.id == id)
            return &c;
    return nullptr;
}

} // namespace res
