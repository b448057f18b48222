/*
 * Collects a benchmark's rows and notes. add stamps each row with the current load average and
 * prints it at once; note prints its line at once too. print then writes a header, every row again
 * and every note, so the full table shows up together after any progress lines.
 */
#include "bench/table.h"

#include "bench/timing.h"

#include <cstdio>

namespace bench {

void Table::add(std::string figure, double ours, double peer, std::string target)
{
    m_rows.push_back({ std::move(figure), ours, peer, std::move(target), load_average() });
    print_row(m_rows.back());
    std::fflush(stdout);
}

void Table::note(std::string text)
{
    std::printf("  %s\n", text.c_str());
    m_notes.push_back(std::move(text));
}

void Table::print_row(const Row& row)
{
    auto number = [](double v) {
        char text[32] = "-";
        if (!std::isnan(v))
            std::snprintf(text, sizeof text, "%.3g", v);
        return std::string(text);
    };
    // The ratio shows "-" when either figure is NaN or the peer is zero, so there is never a
    // division by zero. number also prints "-" for NaN and otherwise three significant digits, for
    // example 0.012345 as "0.0123" and 1234.5 as "1.23e+03".
    std::string ratio = std::isnan(row.ours) || std::isnan(row.peer) || row.peer == 0 ? "-" : number(row.ours / row.peer);
    std::printf("%-46s %10s %10s %7s %5s   %s\n", row.figure.c_str(), number(row.ours).c_str(), number(row.peer).c_str(),
        ratio.c_str(), number(row.load).c_str(), row.target.c_str());
}

void Table::print() const
{
    std::printf("\n%-46s %10s %10s %7s %5s   %s\n", "figure", "ours", "peer", "ratio", "load", "target");
    for (const Row& row : m_rows)
        print_row(row);
    for (const std::string& text : m_notes)
        std::printf("  %s\n", text.c_str());
}

} // namespace bench
