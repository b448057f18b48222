// Running another program and waiting for it, always without a shell: the
// arguments go to the program as they are, whatever characters they hold.
//
// Any thread; the caller's thread waits for the program. Paths here are the
// file names' own bytes (platform::to_utf8 of the program's wide text).
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace platform {

struct RunOptions {
    // argv[0] is looked up in PATH; false runs exactly the file named (a
    // program shipped beside ours must never be confused with one on PATH).
    bool search_path = true;
    // When not empty, standard output and error go to this file (created or
    // emptied, mode 0600); else output goes to /dev/null (or the string).
    std::string output_file;
    // When not empty, the program starts in this folder.
    std::string working_folder;
    // 0: wait as long as it runs. Else, after this long it gets SIGTERM, and
    // SIGKILL when it has not ended 2 s later; it is reaped either way.
    std::chrono::milliseconds timeout { 0 };
    // When set (from any thread), the program is stopped as on a time-out;
    // looked at every 100 ms. The flag outlives the call.
    const std::atomic<bool>* cancel = nullptr;
};

struct RunResult {
    bool started = false;
    bool timed_out = false;
    // Stopped because the cancel flag was set.
    bool cancelled = false;
    // The exit code, or -1 when it did not start or ended by a signal.
    int exit_code = -1;
    // The signal that ended it, else 0.
    int signal = 0;
};

// Runs argv with standard input on /dev/null. `output`, when given, receives
// standard output (error still goes to /dev/null or the output file).
// The program gets SIGKILL when the calling thread ends (PR_SET_PDEATHSIG):
// a program of ours killed while it waits leaves no program of its running.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options, std::string* output = nullptr);

// Runs argv[0] (looked up in PATH) with standard input and error on
// /dev/null; its standard output goes to `output` when given, else to
// /dev/null. The exit code, or -1 when it could not start or ended by a signal.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether run_program would find `program` in PATH.
bool program_available(const std::string& program);

} // namespace platform
