// The program's command line:
//
//     Rovana [FOLDER | FILE] [--tour DIR] [--ready-file FILE]
//     Rovana --help
//
// FOLDER or FILE is opened once the main view exists, as if dropped on it.
// --tour runs the built-in tour, saving a screenshot after each step into DIR.
// --ready-file FILE is written once the first paint has reached the display.
// Any other word that starts with '-' is an unknown option, never a path
// (a folder whose name starts with '-' is given as ./-name).
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kUsage = "usage: Rovana [FOLDER | FILE] [--tour DIR] [--ready-file FILE]";

struct CommandLine {
    std::string path; // as given; empty: none
    bool tour = false;
    std::string tour_dir;
    std::string ready_file;
    bool help = false; // -h or --help: the usage on stdout, nothing else
    // What makes the line unusable, naming the word ("unknown option --bogus"); empty when it is good.
    std::string mistake;
};

CommandLine parse_command_line(const std::vector<std::string>& args);
