/*
 * Builds MP4 box bytes as strings for fixtures. Each box is a big-endian size, a four-character
 * type and a payload, and containers concatenate their children. The track and movie headers keep
 * most fields zero. GPSR, SENS and the other vendor boxes carry test data. FindBox walks sibling
 * boxes within a range. AddVendorBoxes either appends boxes at the end of a file or places them in
 * moov's udta, rewriting the enclosing sizes so readers see consistent lengths.
 */
#include "tests/recordings/support/Mp4Builder.h"

#include "tests/support/fixtures.h"

#include <bit>
#include <gtest/gtest.h>

namespace rovana::test {

std::string Mp4Builder::be32(uint32_t v)
{
    // Most significant byte first. For example, 0x12345678 gives 12 34 56 78.
    return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

std::string Mp4Builder::be64(uint64_t v)
{
    return be32(uint32_t(v >> 32)) + be32(uint32_t(v));
}

std::string Mp4Builder::le32(uint32_t v)
{
    return { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
}

std::string Mp4Builder::box(std::string_view type, std::string_view payload)
{
    // The size includes the 8-byte header, so a 4-byte payload gives a size of 12.
    return be32(uint32_t(8 + payload.size())) + std::string(type) + std::string(payload);
}

std::string Mp4Builder::largeBox(std::string_view type, std::string_view payload)
{
    // A size field of 1 tells readers a 64-bit size follows the type. The header is then 16 bytes
    // long.
    return be32(1) + std::string(type) + be64(16 + payload.size()) + std::string(payload);
}

std::string Mp4Builder::container(std::string_view type, const std::vector<std::string>& children)
{
    std::string payload;
    for (const auto& child : children)
        payload += child;
    return box(type, payload);
}

std::string Mp4Builder::mvhd(uint32_t timescale, uint32_t duration)
{
    // Version/flags, creation and modification times are zero, then timescale and duration. The
    // remaining 80 bytes of a version-0 header stay zero.
    return box("mvhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(duration) + std::string(80, '\0'));
}

std::string Mp4Builder::hdlr(std::string_view handlerType, std::string_view componentType)
{
    std::string component = componentType.empty() ? std::string(4, '\0') : std::string(componentType);
    // An empty component type becomes four zero bytes. The handler type is followed by 12 zero
    // bytes and the name "name" with its terminating zero.
    return box("hdlr", be32(0) + component + std::string(handlerType) + std::string(12, '\0') + std::string("name\0", 5));
}

std::string Mp4Builder::stsd(std::string_view entryType)
{
    std::string entry = box(entryType, std::string(8, '\0'));
    // Version/flags 0 and an entry count of 1 precede the single entry.
    return box("stsd", be32(0) + be32(1) + entry);
}

std::string Mp4Builder::stsz(uint32_t count)
{
    // All samples share a size of 1000, so no per-sample table follows the count.
    return box("stsz", be32(0) + be32(1000) + be32(count));
}

std::string Mp4Builder::track(std::string_view handlerType, std::string_view entryType, uint32_t samples,
    std::string_view componentType)
{
    std::string stbl = container("stbl", { stsd(entryType), stsz(samples) });
    std::string minf = container("minf", { box("dinf", std::string(8, '\0')), stbl });
    return container("trak", { box("tkhd", std::string(84, '\0')), container("mdia", { hdlr(handlerType, componentType), minf }) });
}

std::string Mp4Builder::gpsr(const std::vector<std::string>& sentences)
{
    std::string payload;
    for (const auto& s : sentences)
        payload += std::string(4, '\x55') + le32(uint32_t(s.size())) + s;
    return box("GPSR", payload);
}

std::string Mp4Builder::sens(const std::vector<SensorSample>& samples)
{
    std::string payload;
    for (const auto& s : samples) {
        payload += le32(std::bit_cast<uint32_t>(s.x)) + le32(std::bit_cast<uint32_t>(s.y)) + le32(std::bit_cast<uint32_t>(s.z));
        // The reserved bytes are appended as they sit in memory, after the three little-endian
        // floats.
        payload.append(reinterpret_cast<const char*>(s.reserved), sizeof s.reserved);
    }
    return box("SENS", payload);
}

std::string Mp4Builder::carn(std::string_view number)
{
    return box("CARN", number);
}

std::string Mp4Builder::ency(std::string_view payload)
{
    return box("ENCY", payload);
}

std::string Mp4Builder::time()
{
    return box("TIME", "20240101120000");
}

std::string Mp4Builder::md5j(const std::vector<uint32_t>& words)
{
    std::string payload;
    for (uint32_t w : words)
        payload += be32(w);
    return box("MD5J", payload);
}

namespace {

uint32_t readBe32(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16)
        | (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

void writeBe32(std::string& bytes, size_t at, uint32_t v)
{
    bytes.replace(at, 4, Mp4Builder::be32(v));
}

} // namespace

FoundBox FindBox(const std::string& bytes, size_t begin, size_t end, std::string_view type)
{
    for (size_t at = begin; at + 8 <= end;) {
        uint32_t size = readBe32(bytes, at);
        // A size under 8 ends the walk, as does a box overrunning `end`. This includes 0 and the
        // 64-bit form 1 made by largeBox, so a box after such a box is not found.
        if (size < 8 || at + size > end)
            break;
        if (bytes.compare(at + 4, 4, type) == 0)
            return { at, size };
        at += size;
    }
    // Not found: callers test `start` against npos.
    return {};
}

bool FindMdatThenMoov(const std::string& bytes, FoundBox& mdat, FoundBox& moov)
{
    mdat = FindBox(bytes, 0, bytes.size(), "mdat");
    moov = FindBox(bytes, 0, bytes.size(), "moov");
    // Only top-level boxes are searched. moov must follow mdat.
    return mdat.start != std::string::npos && moov.start != std::string::npos && mdat.start < moov.start;
}

bool AddVendorBoxes(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& boxes,
    VendorPlacement placement)
{
    std::string bytes = read_file(in);
    if (placement == VendorPlacement::TopLevel) {
        // Top-level placement appends after everything already in the file, so no size needs
        // changing.
        write_file(out, bytes + boxes);
        return true;
    }
    FoundBox mdat, moov;
    if (!FindMdatThenMoov(bytes, mdat, moov)) {
        ADD_FAILURE() << in << ": expected moov after mdat";
        return false;
    }
    size_t moovEnd = moov.start + moov.size;
    // The search starts past moov's 8-byte header and covers only moov's children.
    FoundBox udta = FindBox(bytes, moov.start + 8, moovEnd, "udta");
    if (udta.start == std::string::npos) {
        bytes.insert(moovEnd, Mp4Builder::box("udta", boxes));
        // A new udta adds its own 8-byte header plus the boxes to moov's size.
        writeBe32(bytes, moov.start, uint32_t(moov.size + 8 + boxes.size()));
    } else {
        bytes.insert(udta.start + udta.size, boxes);
        // Both udta and moov grow by the inserted length. Sizes are rewritten as 32-bit values.
        writeBe32(bytes, udta.start, uint32_t(udta.size + boxes.size()));
        writeBe32(bytes, moov.start, uint32_t(moov.size + boxes.size()));
    }
    write_file(out, bytes);
    return true;
}

} // namespace rovana::test
