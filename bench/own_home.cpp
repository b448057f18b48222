// Every benchmark program runs in a home of its own (linked into each
// bench_* program by bench/CMakeLists.txt): its settings, the peers it starts
// (mpv, ffplay, Rovana itself) and their caches never touch the user's files,
// and the folder goes when the program ends. Made before main, so before any
// thread or child exists.
#include "tests/support/private_home.h"

namespace {

const rovana::test::PrivateHome g_home("rovana-b");

} // namespace
