// What the fuzz targets share: the entry point libFuzzer (or the replay
// driver) calls, a private scratch folder for targets whose parser reads a
// file by name, and a small reader of the leading option bytes of an input.
//
// A target calls the same entry points the program calls; the scratch folder
// only gives its files a place. Single-threaded: libFuzzer and the replay
// driver call a target from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// The process's scratch folder, made on first use and removed at exit:
// inside $ROVANA_FUZZ_SCRATCH when set (scripts/fuzz points it at a tmpfs),
// else /dev/shm when writable (targets write and sync files on every run),
// else $TMPDIR or /tmp. The first call also points TMPDIR and the settings
// store (ROVANA_CONFIG_HOME) into it, so a target never touches the user's
// own files; call it before anything reads those.
const std::filesystem::path& scratch();

// Writes the bytes to a file in the scratch folder, replacing it; returns its
// path. Aborts when the file cannot be written: a target that cannot give
// its parser the input would only test nothing.
std::filesystem::path write_input(const std::string& name, std::string_view bytes);

// Empties a folder of the scratch folder (made when missing), whatever modes
// an extraction left on what is inside.
void reset_folder(const std::filesystem::path& folder);

// Reports a broken property of the code under test and aborts, which both
// libFuzzer and the replay driver count as a failure.
[[noreturn]] void fail(const std::string& what);

// The input as option bytes followed by the payload: an input too short for
// its options reads zeros for them, and the payload is what remains.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_data(reinterpret_cast<const char*>(data))
        , m_size(size)
    {
    }
    std::uint8_t take_byte()
    {
        if (m_at >= m_size)
            return 0;
        return static_cast<std::uint8_t>(m_data[m_at++]);
    }
    std::string_view rest() const { return { m_data + m_at, m_size - m_at }; }

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace fuzz
