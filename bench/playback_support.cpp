#include "bench/playback_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

int env_int(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

double cpu_seconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

bool make_fixture(const fs::path& path, bool front, int seconds)
{
    if (fs::exists(path))
        return true;
    std::string d = std::to_string(seconds);
    std::string video = "testsrc2=s=1920x1080:r=30:d=" + d + (front ? "" : ",hflip")
        + ",noise=alls=12:allf=t+u,drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.03)'";
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"" + video + "\"";
    if (front)
        cmd += " -f lavfi -i \"aevalsrc=exprs='if(lt(mod(t\\,1)\\,0.05)\\,sin(2*PI*1000*t)\\,0)|if(lt(mod(t\\,1)\\,0.05)\\,sin(2*PI*1000*t)\\,0)':s=48000:d="
            + d + "\" -c:a aac";
    cmd += " -c:v libx264 -profile:v high -pix_fmt yuv420p -preset medium -bf 2 -g 30 -b:v 12M -maxrate 12M -bufsize 24M ";
    fs::path partial = path;
    partial += ".partial.mp4";
    cmd += "\"" + partial.string() + "\"";
    std::printf("making %s ...\n", path.filename().c_str());
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0)
        return false;
    fs::rename(partial, path);
    return true;
}

// Two ffplay processes for `seconds`; their CPU seconds per wall second.
double ffplay_cpu(const fs::path& front, const fs::path& rear, int seconds)
{
    double start_cpu = cpu_seconds(RUSAGE_CHILDREN);
    double start = wall();
    std::vector<pid_t> pids;
    for (const fs::path& file : { front, rear }) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            std::string t = std::to_string(seconds);
            int null_fd = ::open("/dev/null", 1);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            execlp("ffplay", "ffplay", "-v", "quiet", "-autoexit", "-an", "-t", t.c_str(), file.c_str(), nullptr);
            _exit(127);
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    int failures = 0;
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    if (pids.size() != 2 || failures)
        return NAN;
    return (cpu_seconds(RUSAGE_CHILDREN) - start_cpu) / (wall() - start);
}

bool wait_for(const std::function<bool()>& done, double timeout)
{
    double end = wall() + timeout;
    while (!done()) {
        if (wall() > end)
            return false;
        sleep_s(0.001);
    }
    return true;
}

void Table::add(std::string figure, double ours, double peer, std::string target)
{
    m_rows.push_back({ std::move(figure), ours, peer, std::move(target) });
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
    std::string ratio = std::isnan(row.ours) || std::isnan(row.peer) || row.peer == 0 ? "-" : number(row.ours / row.peer);
    std::printf("%-46s %10s %10s %7s   %s\n", row.figure.c_str(), number(row.ours).c_str(), number(row.peer).c_str(),
        ratio.c_str(), row.target.c_str());
}

void Table::print() const
{
    std::printf("\n%-46s %10s %10s %7s   %s\n", "figure", "ours", "peer", "ratio", "target");
    for (const Row& row : m_rows)
        print_row(row);
    for (const std::string& text : m_notes)
        std::printf("  %s\n", text.c_str());
}

} // namespace bench
