// Writes MP4/MOV boxes for tests: standard boxes with just the fields the
// metadata parser reads, and the camera's vendor boxes.
#pragma once

#include "recordings/SensorSample.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rovana::test {

struct Mp4Builder {
    static std::string be32(uint32_t v);
    static std::string be64(uint64_t v);
    static std::string le32(uint32_t v);

    // A box with a 32-bit size.
    static std::string box(std::string_view type, std::string_view payload);
    // The same with the size field 1 and a 64-bit size.
    static std::string largeBox(std::string_view type, std::string_view payload);
    static std::string container(std::string_view type, const std::vector<std::string>& children);

    // A version-0 "mvhd": the movie lasts duration / timescale seconds.
    static std::string mvhd(uint32_t timescale, uint32_t duration);
    // ISO "hdlr": bytes 12-15 zero, handler type at 16-19. QuickTime form:
    // component type ("mhlr" or "dhlr") at 12-15, subtype at 16-19.
    static std::string hdlr(std::string_view handlerType, std::string_view componentType = {});
    // One sample entry of the given type.
    static std::string stsd(std::string_view entryType);
    // A constant sample size and the sample count at bytes 16-19.
    static std::string stsz(uint32_t count);
    // A track: trak/mdia/(hdlr, minf/stbl/(stsd, stsz)).
    static std::string track(std::string_view handlerType, std::string_view entryType, uint32_t samples,
        std::string_view componentType = {});

    static std::string gpsr(const std::vector<std::string>& sentences);
    static std::string sens(const std::vector<SensorSample>& samples);
    static std::string carn(std::string_view number);
    static std::string ency(std::string_view payload);
    static std::string time();
    static std::string md5j(const std::vector<uint32_t>& words);
};

// A box found in a byte string: where its header starts and its size; start
// is npos when there is none.
struct FoundBox {
    size_t start = std::string::npos;
    size_t size = 0;
};

// The first box of the given type among the boxes laid end to end in
// [begin, end), 32-bit sizes only: a top-level walk, or one inside a container.
FoundBox FindBox(const std::string& bytes, size_t begin, size_t end, std::string_view type);
// The top-level "mdat" and "moov" of a file whose moov follows its mdat, the
// layout in which the mdat can grow without moving a chunk offset; false when
// either is missing or they stand the other way round.
bool FindMdatThenMoov(const std::string& bytes, FoundBox& mdat, FoundBox& moov);

// Where AddVendorBoxes puts the boxes of an ffmpeg-made file.
enum class VendorPlacement { TopLevel, InUdta };

// Copies an ffmpeg-made MP4/MOV and adds boxes: appended at the top level,
// or at the end of moov/udta (made when missing; moov and udta sizes fixed).
// The file's "moov" must follow its "mdat", so no chunk offset moves.
// Returns false (with a test failure) when the file does not look like that.
bool AddVendorBoxes(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& boxes,
    VendorPlacement placement);

} // namespace rovana::test
