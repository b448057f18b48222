// The script texts the map dialog sends its page, made and read in one
// place: the page understands exactly what the dialog writes and nothing
// else. Numbers are written and read in the C locale whatever the program's
// locale is; free text travels as JSON string literals, never as code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct MapScript {
    enum class Kind { empty, moveTo, showNotice, addDrivePath };
    Kind kind = Kind::empty;
    double latitude = 0; // moveTo: as written, which may be nan or inf
    double longitude = 0;
    bool notice = false; // showNotice: true shows the notice
    std::wstring path;   // addDrivePath: the decoded texts
    std::wstring markers;
};

// "javascript:MoveTo(37.500000, 127.250000);": six decimals.
std::wstring MoveToScript(double latitude, double longitude);
// "javascript:ShowNotice(true);" or "...(false);".
std::wstring ShowNoticeScript(bool show);
// "javascript:AddDrivePath(<path>, <markers>);" with both as JSON string literals.
std::wstring AddDrivePathScript(std::wstring_view path, std::wstring_view markers);
// `text` between double quotes with quotes, backslashes, control characters,
// U+2028 and U+2029 escaped, so that no text can end the literal.
std::wstring JsonStringLiteral(std::wstring_view text);
// The script, or nullopt for any text the functions above do not make. Never throws.
std::optional<MapScript> ParseMapScript(std::wstring_view code);
