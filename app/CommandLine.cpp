#include "app/CommandLine.h"

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args)
{
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size() && !args[i + 1].empty();
        if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "--tour" || arg == "--ready-file") {
            if (!has_value)
                return std::nullopt;
            (arg == "--tour" ? line.tour_dir : line.ready_file) = args[++i];
            line.tour = line.tour || arg == "--tour";
        } else if (arg.empty() || arg.starts_with("-") || !line.path.empty()) {
            return std::nullopt;
        } else {
            line.path = arg;
        }
    }
    return line;
}
