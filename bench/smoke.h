// The benchmarks' smoke mode, ROVANA_BENCH_SMOKE=1: each program runs through
// once on its smallest fixtures, with one repetition, and leaves out a peer
// program that is not installed, so that CI (which runs every program so)
// notices a benchmark that no longer runs. Its figures mean nothing then;
// only scripts/bench measures.
#pragma once

#include "platform/system/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

inline bool smoke()
{
    static const bool on = [] {
        const char* value = std::getenv("ROVANA_BENCH_SMOKE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

// `measured` normally, `smoke_value` in smoke mode: counts, sizes, seconds.
template <class T> T measured_or_smoke(T measured, T smoke_value) { return smoke() ? smoke_value : measured; }

// Whether to run the peer program `name`: always when measuring (a missing
// one then fails where it is used, as a figure without its peer means
// nothing); in smoke mode only when it is installed, saying so otherwise.
inline bool run_peer(const char* name)
{
    if (!smoke() || platform::program_available(name))
        return true;
    std::printf("(smoke run: %s is not installed, its figures are left out)\n", name);
    return false;
}

// The line a smoke run starts with, so that its output is not taken for figures.
inline void announce_smoke(const char* program)
{
    if (smoke())
        std::printf("%s: smoke run (ROVANA_BENCH_SMOKE): smallest fixtures, one repetition; the figures mean nothing\n",
            program);
}

} // namespace bench
