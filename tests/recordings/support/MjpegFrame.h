// One small JPEG picture for AVI fixtures whose frames a real decoder reads.
#pragma once

#include <string>

namespace rovana::test {

// One 64x36 JPEG made by ffmpeg (cached), padded to an even size so that
// chunks stay even without pad bytes. Empty (with a test failure) when
// ffmpeg fails.
std::string MjpegFrame();

} // namespace rovana::test
