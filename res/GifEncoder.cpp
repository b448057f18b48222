/*
 * Turns a GifAnimation into GIF89a bytes. encode_gif writes the header, a global palette padded to
 * a power of two, a looping application extension and one full-size frame per entry. Each frame's
 * palette indexes are compressed by lzw_encode, which feeds variable-width codes to BitWriter;
 * BitWriter packs them least significant bit first into bytes. encode_gif then cuts those bytes
 * into sub-blocks of at most 255.
 */
#include "res/GifEncoder.h"

#include <unordered_map>

namespace res {

namespace {

// Codes never exceed 12 bits, so the table holds at most 4096 codes; once it is full the encoder
// sends a clear code and starts the table over.
constexpr int kMaxCodeBits = 12;

class BitWriter {
public:
    // Appends a code of `bits` bits above the bits still pending. Between calls fewer than 8 bits
    // are pending, and a code has at most 12, so the buffer never holds more than 19 bits. For
    // example, put(4, 3) then put(0, 3) leaves 6 pending bits and no byte written yet.
    void put(unsigned code, int bits)
    {
        m_buffer |= static_cast<std::uint32_t>(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_out.push_back(static_cast<std::uint8_t>(m_buffer & 0xFF));
            m_buffer >>= 8;
            m_count -= 8;
        }
    }
    std::vector<std::uint8_t> finish()
    {
        // The last partial byte is written with its unused high bits zero.
        if (m_count > 0)
            m_out.push_back(static_cast<std::uint8_t>(m_buffer & 0xFF));
        return std::move(m_out);
    }

private:
    std::vector<std::uint8_t> m_out;
    std::uint32_t m_buffer = 0;
    int m_count = 0;
};

// Little-endian, as every 16-bit GIF field is.
void put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

} // namespace

std::vector<std::uint8_t> lzw_encode(const std::vector<std::uint8_t>& indexes, int min_code_size)
{
    // With min_code_size 2: clear is 4, end is 5, new codes start at 6 and codes begin 3 bits
    // wide.
    const unsigned clear = 1u << min_code_size, end = clear + 1;
    BitWriter out;
    std::unordered_map<std::uint32_t, unsigned> table; // (prefix code << 8 | byte) -> code
    unsigned next = end + 1;
    int bits = min_code_size + 1;
    out.put(clear, bits);
    if (indexes.empty()) {
        out.put(end, bits);
        return out.finish();
    }
    // Trace of [0, 0, 0] with size 2: emit clear; the pair (0, 0) is new, so emit 0 and give it
    // code 6; the next pair (0, 0) is found, so the prefix becomes 6; finally emit 6 and then end.
    unsigned prefix = indexes[0];
    for (std::size_t i = 1; i < indexes.size(); ++i) {
        // The prefix is below 4096 and each index below 256, so every (prefix, index) pair gets
        // its own key.
        const std::uint32_t key = (prefix << 8) | indexes[i];
        if (const auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        out.put(prefix, bits);
        if (next < (1u << kMaxCodeBits)) {
            table.emplace(key, next);
            // The decoder widens its codes after adding the code that fills the width.
            if (next == (1u << bits) && bits < kMaxCodeBits)
                ++bits;
            ++next;
        } else {
            // The clear code goes out at the current width, 12 bits, before the width drops back.
            out.put(clear, bits);
            table.clear();
            next = end + 1;
            bits = min_code_size + 1;
        }
        prefix = indexes[i];
    }
    out.put(prefix, bits);
    out.put(end, bits);
    return out.finish();
}

std::string encode_gif(const GifAnimation& a)
{
    int table_bits = 1;
    while ((1u << table_bits) < a.palette.size())
        ++table_bits;
    const int min_code_size = std::max(2, table_bits);
    std::string out = "GIF89a";
    put16(out, static_cast<unsigned>(a.width));
    put16(out, static_cast<unsigned>(a.height));
    out += static_cast<char>(0x80 | ((table_bits - 1) << 4) | (table_bits - 1)); // global table, its size
    out += '\0'; // background colour index
    out += '\0'; // no aspect ratio
    for (unsigned i = 0; i < (1u << table_bits); ++i) {
        const COLORREF c = i < a.palette.size() ? a.palette[i] : 0;
        out += static_cast<char>(GetRValue(c));
        out += static_cast<char>(GetGValue(c));
        out += static_cast<char>(GetBValue(c));
    }
    // Loop for ever.
    out += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    put16(out, 0);
    out += '\0';
    for (const auto& frame : a.frames) {
        out += "\x21\xF9\x04";
        out += static_cast<char>(0x04); // disposal: leave the frame in place
        put16(out, static_cast<unsigned>(a.delay_centiseconds));
        out += '\0'; // no transparent index
        out += '\0';
        out += '\x2C';
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<unsigned>(a.width));
        put16(out, static_cast<unsigned>(a.height));
        out += '\0'; // no local table, not interlaced
        out += static_cast<char>(min_code_size);
        const auto data = lzw_encode(frame, min_code_size);
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t length = std::min<std::size_t>(255, data.size() - at);
            out += static_cast<char>(length);
            out.append(reinterpret_cast<const char*>(data.data() + at), length);
        }
        out += '\0';
    }
    out += '\x3B';
    return out;
}

} // namespace res
