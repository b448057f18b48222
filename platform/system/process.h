// Running another program and waiting for it, always without a shell: the
// arguments go to the program as they are, whatever characters they hold.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Runs argv[0] (looked up in PATH) with standard input and error on
// /dev/null; its standard output goes to `output` when given, else to
// /dev/null. The exit code, or -1 when it could not start or ended by a signal.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether run_program would find `program` in PATH.
bool program_available(const std::string& program);

} // namespace platform
