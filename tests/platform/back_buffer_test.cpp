// The back buffer keeps its pixels across resizes whether they live in
// ordinary memory or in blocks the display hands out, and lets go of the
// display's blocks it no longer uses.
#include "platform/display/back_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::BackBuffer;
using platform::PixelBlock;

// Display memory as a test sees it: counts the blocks alive.
class CountedBlock final : public PixelBlock {
public:
    CountedBlock(int width, int height, int* alive)
        : m_words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0)
        , m_alive(alive)
    {
        ++*m_alive;
    }
    ~CountedBlock() override { --*m_alive; }
    std::uint32_t* data() override { return m_words.data(); }

private:
    std::vector<std::uint32_t> m_words;
    int* m_alive;
};

TEST(BackBuffer, ResizeKeepsPixelsInEitherMemory)
{
    const struct {
        const char* name;
        bool has_allocator;
        bool display_gives; // the allocator returns blocks rather than nullptr
    } cases[] = {
        { "no allocator", false, false },
        { "display refuses", true, false },
        { "display blocks", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int alive = 0;
        int asked = 0;
        std::uint32_t* last = nullptr; // the pixels of the latest block given
        platform::PixelAllocator allocator;
        if (c.has_allocator)
            allocator = [&, gives = c.display_gives](int width, int height) -> std::unique_ptr<PixelBlock> {
                ++asked;
                if (!gives)
                    return nullptr;
                auto block = std::make_unique<CountedBlock>(width, height, &alive);
                last = block->data();
                return block;
            };
        {
            BackBuffer buffer(allocator);
            buffer.resize(4, 3);
            buffer.fill(RECT { 0, 0, 2, 2 }, 0x123456);
            buffer.resize(6, 2);
            EXPECT_EQ(buffer.width(), 6);
            EXPECT_EQ(buffer.pixel(1, 1), 0x123456u) << "kept where old and new overlap";
            EXPECT_EQ(buffer.pixel(5, 1), 0u) << "new pixels are black";
            EXPECT_EQ(buffer.pixel(1, 2), 0u) << "outside";
            EXPECT_EQ(buffer.block() != nullptr, c.display_gives);
            if (c.display_gives) {
                EXPECT_EQ(buffer.data(), last) << "drawing goes straight into the display's block";
            }
            EXPECT_EQ(alive, c.display_gives ? 1 : 0) << "the replaced block is freed";
            buffer.resize(0, 5);
            EXPECT_EQ(buffer.width(), 0);
            EXPECT_EQ(buffer.block(), nullptr) << "no block for an empty buffer";
            EXPECT_EQ(alive, 0);
            buffer.resize(2, 2);
            EXPECT_EQ(buffer.pixel(0, 0), 0u);
        }
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(asked, c.has_allocator ? 3 : 0) << "asked only for sizes with pixels";
    }
}

} // namespace
