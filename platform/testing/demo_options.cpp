/*
 * Walks the command line once from argv[1], taking each option together with the word after it and
 * keeping the last value given when an option repeats; --help or any refusal ends the walk at once
 * with nullopt and exit_code set.
 */
#include "platform/testing/demo_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform::demo {

std::optional<Options> parse_options(const char* name, int argc, char** argv, int& exit_code)
{
    const std::string usage = std::string("usage: ") + name + " [--seconds N] [--screenshot FILE.png] [--ready-file FILE]\n";
    // Every refusal goes through here, so each one names the mistake, repeats the usage on
    // standard error and sets exit code 2.
    const auto refuse = [&](const std::string& mistake) {
        std::fprintf(stderr, "%s: %s\n%s", name, mistake.c_str(), usage.c_str());
        exit_code = 2;
        return std::nullopt;
    };
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage.c_str(), stdout);
            exit_code = 0;
            return std::nullopt;
        }
        // Each accepted word takes a value, so anything else is refused here; a leading '-'
        // decides whether it is reported as an unknown option or as a stray argument.
        if (arg != "--seconds" && arg != "--screenshot" && arg != "--ready-file")
            return refuse((arg.starts_with('-') ? "unknown option " : "unexpected argument ") + std::string(arg));
        // An option that is the last word has no value to take, so the check comes before ++i.
        if (i + 1 >= argc)
            return refuse(std::string(arg) + " needs a value");
        const char* value = argv[++i];
        if (arg == "--seconds") {
            char* end = nullptr;
            const long seconds = std::strtol(value, &end, 10);
            // strtol leaves end on the first character it could not read, so an empty value,
            // trailing text such as "5s", or a number outside 1 to 86400 ("0" included) is
            // refused.
            if (!*value || *end || seconds < 1 || seconds > 86400)
                return refuse("--seconds takes 1 to 86400, not \"" + std::string(value) + "\"");
            options.seconds = static_cast<int>(seconds);
        } else if (arg == "--screenshot") {
            options.screenshot = value;
        } else {
            options.ready_file = value;
        }
    }
    return options;
}

} // namespace platform::demo
