// The result table of the benchmarks. Single-threaded.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace bench {

// A benchmark's one result table: figure, ours, peer, ratio, the load
// average when the row was measured, target. Rows
// are printed as they come (so a long run shows progress) and again together
// at the end.
class Table {
public:
    // `peer` NaN: no peer figure (ratio left empty). `target` is free text,
    // for example "ratio <= 1.0" or "<= 5 ms".
    void add(std::string figure, double ours, double peer, std::string target);
    void note(std::string text); // a line under the table
    void print() const;

private:
    struct Row {
        std::string figure;
        double ours, peer;
        std::string target;
        double load;
    };
    static void print_row(const Row& row);
    std::vector<Row> m_rows;
    std::vector<std::string> m_notes;
};

} // namespace bench
