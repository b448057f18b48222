/*
 * Builds the two source files the zip benchmarks compress and read, and holds the helpers those
 * benchmarks share. binary.dat is the system's shared libraries joined and cut to a set size.
 * bitmaps.bmp is generated 1920x1080 24-bit BMP images joined and cut to the same size.
 * write_zip_sources remakes a file only when it is missing or its size differs, so changing the
 * size remakes both files on the next run. read_bytes and best_seconds are the timing and file
 * helpers behind the benchmark programs' own wrappers.
 */
#include "bench/zip_data.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::read_bytes;

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 64 MiB of shared libraries (deflate-6 near 37%).
std::string binary_data(size_t size)
{
    std::string data;
    std::vector<fs::path> libraries;
    for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu"))
        if (entry.is_regular_file() && entry.path().string().find(".so") != std::string::npos)
            libraries.push_back(entry.path());
    // Sorting fixes the order, which directory_iterator leaves unspecified, so the same libraries
    // give the same bytes on every run.
    std::sort(libraries.begin(), libraries.end());
    for (const auto& library : libraries) {
        data += read_bytes(library);
        if (data.size() >= size)
            break;
    }
    // This cuts the data to exactly size, or pads it with zero bytes when the libraries add up to
    // less.
    data.resize(size);
    return data;
}

// Flat-colour 24-bit bitmaps with a little noise (deflate-6 near 2%).
std::string bitmap(uint32_t seed, int width, int height)
{
    // The header is 54 bytes: a 14-byte file header followed by a 40-byte info header.
    std::string bmp(54, '\0');
    auto put32 = [&bmp](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // BMP rows are padded to a multiple of 4 bytes. A width of 1920 gives 5763 & ~3 = 5760, and a
    // width of 1 gives 6 & ~3 = 4.
    uint32_t row = static_cast<uint32_t>(width * 3 + 3) & ~3u;
    // The file size field: 54 + 5760 × 1080 = 6,220,854 bytes for each image.
    put32(2, 54 + row * static_cast<uint32_t>(height));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    // One colour plane and 24 bits per pixel. Every other field stays zero, which means no
    // compression.
    bmp[26] = 1;
    bmp[28] = 24;
    uint32_t x = seed;
    for (int y = 0; y < height; ++y) {
        std::string line(row, '\0');
        for (int i = 0; i < width; ++i) {
            // The colour band changes every 64 pixels across and 48 rows down. The seed shifts it
            // so consecutive images differ.
            int band = (i / 64 + y / 48 + static_cast<int>(seed)) % 5;
            line[static_cast<size_t>(i) * 3] = static_cast<char>(40 * band);
            line[static_cast<size_t>(i) * 3 + 1] = static_cast<char>(255 - 30 * band);
            line[static_cast<size_t>(i) * 3 + 2] = static_cast<char>(90 + band);
            x = x * 1664525u + 1013904223u;
            // The top byte of the generator falls below 8 for about 1 pixel in 32. That pixel's
            // first byte, blue in BMP's BGR order, is replaced with noise.
            if ((x >> 24) < 8)
                line[static_cast<size_t>(i) * 3] = static_cast<char>(x >> 16);
        }
        bmp += line;
    }
    return bmp;
}

} // namespace

namespace bench {

void write_zip_sources(const fs::path& folder, size_t size)
{
    fs::create_directories(folder);
    // A file of the wrong size, for example one left from a smoke run, is rebuilt.
    if (!fs::exists(folder / "binary.dat") || fs::file_size(folder / "binary.dat") != size)
        write_bytes(folder / "binary.dat", binary_data(size));
    if (!fs::exists(folder / "bitmaps.bmp") || fs::file_size(folder / "bitmaps.bmp") != size) {
        std::string bitmaps;
        // At 6,220,854 bytes per image, 64 MiB takes 11 images with the last one cut short, and 1
        // MiB takes one.
        for (uint32_t i = 0; bitmaps.size() < size; ++i)
            bitmaps += bitmap(i, 1920, 1080);
        bitmaps.resize(size);
        write_bytes(folder / "bitmaps.bmp", bitmaps);
    }
}

} // namespace bench

std::string bench::read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double bench::best_seconds(int rounds, const std::function<void()>& work)
{
    // With no rounds, the result stays 1e30.
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
