// The capture menu's work on two 1920x1080 pictures, headless:
// - capture to file: from the save dialog's answer to both files written
//   (bitmaps made from the capture buffers, the channel names, JPEG at
//   quality 95 through an exclusive temp file and a rename), against
//   cv::imwrite of the same two pictures at the same quality;
// - print to the PDF file: one picture's page, from the print dialog's
//   answer to RUD-...pdf written; no peer;
// - the copy and the password check (CopyRows, capture_copy_files.cpp).
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/gdi/cbitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/owned_bitmap.h"
#include "platform/image/image_save.h"
#include "platform/system/files.h"
#include "platform/testing/fake_user.h"
#include "platform/testing/headless.h"
#include "platform/window/print.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A camera's frame is smooth, not noise: random pixels blurred, BGRX rows.
cv::Mat camera_frame(int width, int height, int seed)
{
    cv::Mat frame(height, width, CV_8UC4);
    cv::setRNGSeed(seed);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(frame, frame, cv::Size(9, 9), 3);
    return frame;
}

HBITMAP bitmap_of(const cv::Mat& frame)
{
    BITMAPINFO info {};
    info.bmiHeader.biWidth = frame.cols;
    info.bmiHeader.biHeight = -frame.rows;
    info.bmiHeader.biBitCount = 32;
    return CreateDIBSectionFromBits(&info, frame.data);
}

void clear_folder(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
}

} // namespace

void CaptureRows(bench::Table& table)
{
    const int width = bench::measured_or_smoke(1920, 320);
    const int height = bench::measured_or_smoke(1080, 180);
    const int repetitions = bench::measured_or_smoke(9, 1);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    platform::headless::Session session;
    const fs::path folder = fs::path(platform::to_utf8(platform::temp_folder())) / ("bench_capture_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const cv::Mat frames[2] = { camera_frame(width, height, 1), camera_frame(width, height, 2) };

    const std::wstring chosen = platform::from_native(folder / "shot.jpg");
    const double ours = bench::median_ms(repetitions, [&] {
        clear_folder(folder);
        for (int channel = 0; channel < 2; ++channel) {
            const platform::OwnedBitmap bitmap(bitmap_of(frames[channel]));
            if (!platform::SaveBitmapImage(platform::ChannelImagePath(chosen, channel), bitmap.get()))
                std::fprintf(stderr, "capture to file failed\n");
        }
    });
    const double peer = bench::median_ms(repetitions, [&] {
        clear_folder(folder);
        for (int channel = 0; channel < 2; ++channel) {
            cv::Mat bgr;
            cv::cvtColor(frames[channel], bgr, cv::COLOR_BGRA2BGR);
            cv::imwrite((folder / ("peer-CH" + std::to_string(channel + 1) + ".jpg")).string(), bgr,
                { cv::IMWRITE_JPEG_QUALITY, 95 });
        }
    });
    table.add("capture to file, two " + size + " JPEG, ms", ours, peer, "ratio <= 1.15");

    setenv("ROVANA_PRINT_DIR", folder.c_str(), 1);
    const platform::OwnedBitmap picture(bitmap_of(frames[0]));
    const double print = bench::median_ms(repetitions, [&] {
        clear_folder(folder);
        platform::FakeUser user;
        user.expect_print_dialog().answer_print({ platform::kPdfFilePrinter, true });
        platform::ScopedFakeUser installed(user);
        CBitmap bitmap;
        bitmap.Attach(picture.get());
        BITMAP info {};
        bitmap.GetBitmap(&info);
        if (!PrintBitmap(nullptr, &bitmap, &info))
            std::fprintf(stderr, "print failed\n");
        bitmap.Detach();
    });
    unsetenv("ROVANA_PRINT_DIR");
    table.add("print to the PDF file, one " + size + " page, ms", print, NAN, "< 150 ms");
    table.note("capture peer: cv::imwrite of the same two pictures (BGR, JPEG quality 95); ours adds making the bitmaps, the temp file and the rename");
    table.note("median of " + std::to_string(repetitions) + " runs after one warm-up, files in " + folder.string());
    fs::remove_all(folder);
}

// The copy and password rows (capture_copy_files.cpp).
void CopyRows(bench::Table& table);

int main()
{
    bench::announce_smoke("bench_capture_copy");
    bench::Table table;
    CaptureRows(table);
    CopyRows(table);
    table.print();
    return 0;
}
