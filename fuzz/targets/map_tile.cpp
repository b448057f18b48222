// A file of the map's tile folder, or a tile server's answer: a picture is
// decoded only when its header promises a small one, and always comes out
// at the tile size.
#include "app/MapProjection.h"
#include "app/MapTiles.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TileExtension(bytes);
    const std::shared_ptr<const TileImage> tile = DecodeTile(bytes);
    if (tile && (tile->width != kTileSize || tile->height != kTileSize
            || tile->pixels.size() != static_cast<std::size_t>(tile->width) * static_cast<std::size_t>(tile->height)))
        fuzz::fail("a decoded tile's pixels do not match its size");
    return 0;
}
