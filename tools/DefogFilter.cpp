#include "tools/DefogFilter.h"

#include "platform/base/trace.h"

#include <cmath>
#include <exception>
#include <opencv2/imgproc.hpp>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

constexpr std::array<double, 3> kBlurScales { 0.01, 0.1, 0.3 };

// A green illumination mean this close to 1 is pure white within the float
// rounding of the blurs: its logarithm is noise, and the gamma it gives (up to
// infinite) would turn white grey or into NaN. Such a frame keeps its
// illumination (gamma 1). 64 float steps below 1.
constexpr double kWhiteMean = 1.0 - 64 * 1.1920928955078125e-7;

// What one colour plane goes through; each stage touches only its own plane,
// so the planes can run on threads of their own.
struct Plane {
    cv::Mat channel; // the 8-bit plane, then (v + 1) / 256 as float
    cv::Mat illumination; // L: the mean of the three blurs
    cv::Mat result; // D
    std::exception_ptr failure;
};

void Illuminate(Plane& plane, const std::array<int, 3>& radii)
{
    plane.channel.convertTo(plane.channel, CV_32F, 1.0, 0.0);
    plane.channel += cv::Scalar(1.0);
    plane.channel *= 1.0 / 256.0;
    std::array<cv::Mat, 3> blurs;
    for (size_t i = 0; i < radii.size(); ++i) {
        const int side = 2 * radii[i] + 1;
        blurs[i].create(plane.channel.size(), plane.channel.type());
        cv::GaussianBlur(plane.channel, blurs[i], cv::Size(side, side), radii[i], radii[i], cv::BORDER_DEFAULT);
    }
    plane.illumination = (blurs[0] + blurs[1] + blurs[2]) / 3.0;
}

void Reflect(Plane& plane, double level, double gamma)
{
    cv::Mat ratio(plane.channel.size(), CV_32F);
    cv::divide(plane.channel, plane.illumination, ratio, 1.0);
    cv::pow(ratio, level, ratio);
    cv::pow(plane.illumination, gamma, plane.illumination);
    cv::multiply(ratio, plane.illumination, plane.result, 1.0);
}

// Runs `stage` on each plane, on three threads or in order on this one. A
// failure stays with its plane; nothing is thrown across a thread's entry.
template <class Stage>
void ForEachPlane(std::array<Plane, 3>& planes, DefogThreads threads, const Stage& stage)
{
    auto guarded = [&stage](Plane& plane) {
        try {
            stage(plane);
        } catch (...) {
            plane.failure = std::current_exception();
        }
    };
    if (threads == DefogThreads::Serial) {
        for (Plane& plane : planes)
            guarded(plane);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(planes.size());
    try {
        for (Plane& plane : planes) {
            workers.emplace_back(guarded, std::ref(plane));
            pthread_setname_np(workers.back().native_handle(), "defog");
        }
    } catch (const std::system_error&) {
        // No thread to be had: the planes not started run here.
        for (size_t i = workers.size(); i < planes.size(); ++i)
            guarded(planes[i]);
    }
    for (std::thread& worker : workers)
        worker.join();
}

void RethrowFailure(const std::array<Plane, 3>& planes)
{
    for (const Plane& plane : planes)
        if (plane.failure)
            std::rethrow_exception(plane.failure);
}

} // namespace

std::array<int, 3> DefogFilter::BlurRadii(int width)
{
    std::array<int, 3> radii {};
    for (size_t i = 0; i < radii.size(); ++i)
        radii[i] = static_cast<int>(std::ceil((width * kBlurScales[i] - 1.0) / 4.0));
    return radii;
}

cv::Mat DefogFilter::DefogImage(cv::Mat source, double level, DefogThreads threads) const
{
    if (source.empty() || source.depth() != CV_8U || source.channels() < 3 || source.dims != 2)
        return {};
    try {
        const std::array<int, 3> radii = BlurRadii(source.cols);
        std::vector<cv::Mat> split;
        cv::split(source, split);
        source.release();
        std::array<Plane, 3> planes;
        for (size_t c = 0; c < planes.size(); ++c)
            planes[c].channel = std::move(split[c]);
        split.clear(); // a fourth plane goes no further

        ForEachPlane(planes, threads, [&radii](Plane& plane) { Illuminate(plane, radii); });
        RethrowFailure(planes);

        const double mean = cv::mean(planes[1].illumination)[0];
        double gamma = std::log(0.5) / std::log(mean);
        if (mean >= kWhiteMean || !std::isfinite(gamma))
            gamma = 1.0;

        ForEachPlane(planes, threads, [level, gamma](Plane& plane) { Reflect(plane, level, gamma); });
        RethrowFailure(planes);

        cv::Mat result;
        cv::merge(std::vector<cv::Mat> { planes[0].result, planes[1].result, planes[2].result }, result);
        return result;
    } catch (const std::exception& e) {
        // OpenCV's errors, memory, threads: the viewer keeps its frame unfiltered.
        platform::trace(std::string("DefogImage failed: ") + e.what());
    }
    return {};
}
