/*
 * Makes one 64x36 JPEG with ffmpeg and caches it across runs. Later calls only read the file. The
 * result is padded to an even length.
 */
#include "tests/recordings/support/MjpegFrame.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace rovana::test {

std::string MjpegFrame()
{
    auto path = fixture_cache() / "frame-64x36.jpg";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(fixture_cache());
        auto partial = path;
        // The process id keeps parallel test processes from writing the same temporary file. The
        // rename then puts a complete file in place.
        partial += ".partial." + std::to_string(getpid());
        int rc = run_program({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x36",
            "-frames:v", "1", "-f", "mjpeg", partial.string() });
        std::error_code ec;
        if (rc != 0) {
            ADD_FAILURE() << "ffmpeg could not make a JPEG frame";
            std::filesystem::remove(partial, ec);
            return {};
        }
        std::filesystem::rename(partial, path, ec);
    }
    std::string frame = read_file(path);
    // An odd-sized JPEG gets a zero byte appended, e.g. 1501 bytes become 1502.
    if (frame.size() % 2)
        frame += '\0';
    return frame;
}

} // namespace rovana::test
