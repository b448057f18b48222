/*
 * Writes a BenchLog as one text line per record: each line starts with its kind and is followed by
 * space-separated fields. Reads such a file back into a BenchLog, so write and read must list each
 * kind's fields in the same order.
 */
#include "playback/demo/BenchLog.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

bool BenchLog::write(const fs::path& file) const
{
    // The log is written beside the target and renamed over it only when it is complete, so a
    // reader never sees a half-written file; on a failure the .partial file stays and the target
    // is untouched.
    fs::path partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial);
        if (!out)
            return false;
        // Seventeen significant digits let every double read back exactly.
        out.precision(17);
        out << "opened " << opened << "\n";
        for (const Phase& p : phases)
            out << "phase " << p.name << " " << p.start << "\n";
        for (const PresentRecord& r : presents)
            out << "present " << r.channel << " " << r.pts << " " << r.due << " " << r.handed << " " << r.step << "\n";
        for (const AudioCallbackRecord& r : audio)
            out << "audio " << r.channel << " " << r.time << " " << r.device_pts << " " << r.bytes_requested << " "
                << r.bytes_sound << "\n";
        for (const SeekRequest& s : seek_requests)
            out << "seek_request " << s.asked << " " << s.fraction << "\n";
        for (const Seek& s : seeks)
            out << "seek " << s.record.channel << " " << s.record.target_us << " " << s.record.first_pts << " " << s.at
                << "\n";
        out << "cpu_per_second " << cpu_per_second << "\n";
        // An empty phase is written as "-", because an empty token would leave the line one field
        // short and read would skip it; read gives back "-", not an empty string.
        out << "longest_stall " << longest_stall_ms << " " << (longest_stall_phase.empty() ? "-" : longest_stall_phase)
            << "\n";
        out << "peak_rss_mb " << peak_rss_mb << "\n";
        out << "queue_peak_mb " << queue_peak_mb[0] << " " << queue_peak_mb[1] << "\n";
        out.flush();
        // Checking after the flush catches write errors that the stream reports only once buffered
        // data goes out to the file.
        if (!out)
            return false;
    }
    std::error_code ec;
    // The error_code overload reports a failed rename through ec instead of throwing.
    fs::rename(partial, file, ec);
    return !ec;
}

std::optional<BenchLog> BenchLog::read(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    BenchLog log;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        // A blank line leaves kind empty, matches no branch and keeps ok true, so it is skipped
        // without a message, like any unknown kind.
        fields >> kind;
        bool ok = true;
        if (kind == "opened") {
            ok = static_cast<bool>(fields >> log.opened);
        } else if (kind == "phase") {
            Phase p;
            if ((ok = static_cast<bool>(fields >> p.name >> p.start)))
                log.phases.push_back(p);
        } else if (kind == "present") {
            PresentRecord r;
            if ((ok = static_cast<bool>(fields >> r.channel >> r.pts >> r.due >> r.handed >> r.step)))
                log.presents.push_back(r);
        } else if (kind == "audio") {
            AudioCallbackRecord r;
            if ((ok = static_cast<bool>(fields >> r.channel >> r.time >> r.device_pts >> r.bytes_requested >> r.bytes_sound)))
                log.audio.push_back(r);
        } else if (kind == "seek_request") {
            SeekRequest s;
            if ((ok = static_cast<bool>(fields >> s.asked >> s.fraction)))
                log.seek_requests.push_back(s);
        } else if (kind == "seek") {
            Seek s;
            if ((ok = static_cast<bool>(fields >> s.record.channel >> s.record.target_us >> s.record.first_pts >> s.at)))
                log.seeks.push_back(s);
        } else if (kind == "cpu_per_second") {
            ok = static_cast<bool>(fields >> log.cpu_per_second);
        } else if (kind == "longest_stall") {
            ok = static_cast<bool>(fields >> log.longest_stall_ms >> log.longest_stall_phase);
        } else if (kind == "peak_rss_mb") {
            ok = static_cast<bool>(fields >> log.peak_rss_mb);
        } else if (kind == "queue_peak_mb") {
            ok = static_cast<bool>(fields >> log.queue_peak_mb[0] >> log.queue_peak_mb[1]);
        }
        // Only a known kind with missing or unparsable fields is reported; for the single-value
        // kinds a later line overwrites an earlier one.
        if (!ok)
            std::fprintf(stderr, "bench log: skipped a damaged line: %s\n", line.c_str());
    }
    return log;
}
