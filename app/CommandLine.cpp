/*
 * Turns the argument words into a CommandLine by scanning them left to right, and stops at the
 * first mistake, so only the first unusable word is named.
 */
#include "app/CommandLine.h"

CommandLine parse_command_line(const std::vector<std::string>& args)
{
    CommandLine line;
    for (std::size_t i = 0; i < args.size() && line.mistake.empty(); ++i) {
        const std::string& arg = args[i];
        // An option's value is the next word and must not be empty: "--tour" followed by "" gives
        // "--tour needs a folder" instead of a tour folder of "".
        const bool has_value = i + 1 < args.size() && !args[i + 1].empty();
        if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "--tour" || arg == "--ready-file") {
            if (!has_value)
                line.mistake = arg + (arg == "--tour" ? " needs a folder" : " needs a file");
            else
                (arg == "--tour" ? line.tour_dir : line.ready_file) = args[++i];
            // The tour flag is set even when the folder is missing; the mistake set above ends the
            // loop anyway.
            line.tour = line.tour || arg == "--tour";
        } else if (arg.empty()) {
            line.mistake = "an empty word is no folder or file";
        } else if (arg.starts_with("-")) {
            line.mistake = "unknown option " + arg;
        } else if (!line.path.empty()) {
            line.mistake = "one folder or file only, not both " + line.path + " and " + arg;
        } else {
            line.path = arg;
        }
    }
    return line;
}
