// The defog filter on a 1920x1080 frame at level 8 against the floor OpenCV
// sets for it in the same run: the three widest blurs (289x289, sigma 144),
// one per colour plane, run one after the other. The filter cannot beat the
// work it has to do serially unless its planes run side by side.
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "tools/DefogFilter.h"

#include <array>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {

// OpenCV's own worker threads, fixed for every figure so that the floor and
// the filter get the same help inside each blur.
constexpr int kOpenCvThreads = 1;

} // namespace

int main()
{
    bench::announce_smoke("bench_defog");
    const int width = bench::measured_or_smoke(1920, 320);
    const int height = bench::measured_or_smoke(1080, 180);
    const int repetitions = bench::measured_or_smoke(5, 1);
    cv::setNumThreads(kOpenCvThreads);

    cv::Mat frame(height, width, CV_8UC4);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(frame, frame, cv::Size(9, 9), 3); // a camera's frame is smooth, not noise
    std::vector<cv::Mat> planes;
    cv::split(frame, planes);
    for (int c = 0; c < 3; ++c) {
        planes[c].convertTo(planes[c], CV_32F);
        planes[c] = (planes[c] + 1.0) / 256.0;
    }
    planes.resize(3);
    const std::array<int, 3> radii = DefogFilter::BlurRadii(width);

    auto blurs = [&](const std::vector<int>& which) {
        cv::Mat out;
        for (const cv::Mat& plane : planes)
            for (int i : which) {
                const int side = 2 * radii[i] + 1;
                cv::GaussianBlur(plane, out, cv::Size(side, side), radii[i], radii[i]);
            }
    };
    const double floor = bench::median_ms(repetitions, [&] { blurs({ 2 }); });
    const double nine = bench::median_ms(repetitions, [&] { blurs({ 0, 1, 2 }); });
    const DefogFilter filter;
    const double threaded = bench::median_ms(repetitions, [&] { filter.DefogImage(frame, 8.0); });
    const double serial
        = bench::median_ms(repetitions, [&] { filter.DefogImage(frame, 8.0, DefogThreads::Serial); });

    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string widest = std::to_string(2 * radii[2] + 1);
    bench::Table table;
    table.add("DefogImage " + size + " level 8, ms", threaded, floor, "ratio <= 1.2");
    table.add("DefogImage serial, ms", serial, floor, "");
    table.add("nine blurs serially, ms", nine, floor, "");
    table.note("peer: three " + widest + "x" + widest + " blurs, one per float plane, serially (OpenCV's floor)");
    table.note("OpenCV threads: " + std::to_string(kOpenCvThreads) + "; median of " + std::to_string(repetitions)
        + " runs after one warm-up");
    table.print();
    return 0;
}
