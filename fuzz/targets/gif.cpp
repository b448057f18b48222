// GIF files: decoded and composed into the frames an animation shows. The
// input is the file.
#include "fuzz/fuzz_support.h"
#include "platform/image/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs without a GIF signature stop here and never reach the decoder.
    if (!platform::GifDecoder::is_gif(data, size))
        return 0;
    std::string error;
    auto image = platform::GifDecoder::decode(data, size, &error);
    if (!image)
        return 0;
    for (const auto& frame : image->frames) {
        // Width and height are widened to size_t before they are multiplied, so large dimensions
        // do not overflow.
        const auto pixels = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
        if (frame.pixels.size() != pixels || frame.opaque.size() != pixels)
            fuzz::fail("a GIF frame holds another number of pixels than its size");
    }
    const auto shown = platform::GifDecoder::compose(*image, image->background, &error);
    // An empty composition is accepted; any other result must show exactly one frame per decoded
    // frame.
    if (!shown.empty() && shown.size() != image->frames.size())
        fuzz::fail("a composed GIF has another number of frames than the file");
    return 0;
}
