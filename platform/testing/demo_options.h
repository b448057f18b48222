// The command line the demos share (platform_demo, skin_demo):
//
//     NAME [--seconds N] [--screenshot FILE.png] [--ready-file FILE]
//     NAME --help
//
// --help prints the usage on standard output; an unknown word, an option
// without its value or a value refused is named on standard error before the
// usage. Either way the demo ends before it shows or writes anything.
#pragma once

#include <optional>
#include <string>

namespace platform::demo {

struct Options {
    int seconds = 0; // 0: until closed
    std::string screenshot;
    std::string ready_file;
};

// The options, or nullopt with `exit_code` set (0 after --help, 2 for a bad
// command line) once the usage is printed.
std::optional<Options> parse_options(const char* name, int argc, char** argv, int& exit_code);

} // namespace platform::demo
