/*
 * Turns a bitmap into a one-page PDF with cairo and either keeps it as a numbered file in the
 * print folder or sends it to a print server through CUPS. PrintBitmap drives a job: it finds the
 * bitmap object behind the handle, stamps the time, and shows the print dialog with the printer
 * list and the file name the PDF printer would use. print_job then measures the page with page_of,
 * renders it with render_pdf_page and hands it to the file or the server. Failures set the last
 * error and are shown through the installed failure report or a message box; that report is the
 * only state kept between calls.
 */
#include "platform/window/print.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/cbitmap.h"
#include "platform/gdi/gdi_object.h"
#include "platform/image/jpeg_writer.h"
#include "platform/system/files.h"
#include "platform/system/user_interaction.h"
#include "platform/window/cwnd.h"
#include "platform/window/dialog_texts.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace platform {

namespace {

// Letter landscape at 600 dpi: the page the "PDF file" printer gives.
constexpr double kLetterLongPt = 792;
// 792 x 612 points is 11 x 8.5 inches.
constexpr double kLetterShortPt = 612;
// At 600 dpi the Letter page is 6600 x 5100 device pixels.
constexpr int kPrintDpi = 600;
// CUPS sizes are in hundredths of a millimetre.
constexpr double kHundredthsMmPerInch = 2540;
// How many RUD-...-<n>.pdf names one second may take before giving up.
constexpr int kMaxPrintFilesPerSecond = 9999;
// The picture's quality in the page: the capture's own.
constexpr int kPrintJpegQuality = 95;

PrintFailureReport& failure_report()
{
    // A function-local static, so set_print_failure_report and report_failure share one report.
    static PrintFailureReport report;
    return report;
}

// Sets the last error and returns FALSE in one statement; also used where bool is returned, FALSE
// reading as false.
BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// $ROVANA_PRINT_DIR; null when unset or empty.
const char* chosen_print_folder()
{
    // An empty value counts as unset, so print_folder falls back to the documents folder.
    const char* folder = std::getenv("ROVANA_PRINT_DIR");
    return folder && *folder ? folder : nullptr;
}

// RUD-<date>-<time>-<n>.pdf in `folder`, the date and time `when`'s, local.
std::wstring print_file_path(const std::wstring& folder, std::time_t when, int n)
{
    std::tm local {};
    // localtime_r fills a caller-owned struct rather than shared static storage.
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The stamp takes 15 characters of the 32; n is unpadded, so -10 sorts before -2 by name.
    return path_join(folder, from_utf8("RUD-" + std::string(stamp) + "-" + std::to_string(n) + ".pdf"));
}

// ---- Print server -------------------------------------------------------------

// The server's printers, its default first; none when no server answers.
std::vector<std::wstring> server_printers()
{
    cups_dest_t* dests = nullptr;
    // Without an answering server the count is 0 and the list stays empty.
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance)
            continue; // instances are option sets of a printer listed already
        const std::wstring name = from_utf8(dests[i].name);
        // The default goes to the front; among several marked default, the last seen ends up
        // first.
        if (dests[i].is_default)
            names.insert(names.begin(), name);
        else
            names.push_back(name);
    }
    // Names are copied out before the destinations are freed.
    cupsFreeDests(count, dests);
    return names;
}

// These deleters let unique_ptr free the CUPS objects on every return path of server_page.
struct DestDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct DestInfoDeleter {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

bool server_page(const std::wstring& printer, bool landscape, PrintPage* page)
{
    const std::string name = to_utf8(printer);
    std::unique_ptr<cups_dest_t, DestDeleter> dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr));
    if (!dest) {
        trace(L"print: no printer " + printer + L": " + from_utf8(cupsLastErrorString()));
        return false;
    }
    std::unique_ptr<cups_dinfo_t, DestInfoDeleter> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    cups_size_t size {};
    // 21590 x 27940 hundredths of a millimetre is 8.5 x 11 inches.
    if (!info || !cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), 0, &size)
        || size.width <= 0 || size.length <= 0) {
        // A printer that says nothing of its paper gets Letter without margins.
        size = cups_size_t {};
        size.width = 21590;
        size.length = 27940;
    }
    // Margins come in the same hundredths of a millimetre.
    int width = size.width, height = size.length;
    int left = size.left, right = size.right, top = size.top, bottom = size.bottom;
    // Example: portrait margins left 300, right 400, top 500, bottom 600 become landscape left
    // 600, right 500, top 300, bottom 400.
    if (landscape) {
        // Turned a quarter anticlockwise: the bottom margin comes to the left.
        std::swap(width, height);
        const int l = bottom, r = top, t = left, b = right;
        left = l, right = r, top = t, bottom = b;
    }
    // Example: a width of 21590 gives 21590*72/2540 = 612 points and 21590*600/2540 = 5100 pixels,
    // the pixel count truncated.
    const auto pt = [](int hmm) { return hmm * 72.0 / kHundredthsMmPerInch; };
    const auto px = [](int hmm) { return static_cast<int>(hmm * static_cast<double>(kPrintDpi) / kHundredthsMmPerInch); };
    page->width_pt = pt(width);
    page->height_pt = pt(height);
    page->dpi = kPrintDpi;
    // Kept at least 1 so a page whose margins cover it still passes render_pdf_page's checks.
    page->horzres = std::max(1, px(width - left - right));
    page->vertres = std::max(1, px(height - top - bottom));
    page->left_pt = pt(left);
    page->top_pt = pt(top);
    return true;
}

bool print_on_server(const std::wstring& printer, const std::string& pdf)
{
    // cupsPrintFile2 takes a file path, so the PDF goes to a temporary file first.
    std::optional<TempFile> temp = create_temp_file(temp_folder(), L"rovana-print-", L".pdf");
    if (!temp)
        return false;
    const std::string file = native_path(temp->path).string();
    // reset closes the descriptor; a failed write or close removes the file and maps errno to the
    // last error.
    if (!write_all(temp->fd.get(), pdf) || !temp->fd.reset()) {
        const int err = errno;
        ::unlink(file.c_str());
        return fail(win32_error_from_errno(err));
    }
    cups_option_t* options = nullptr;
    // The options array is built for this one call and freed right after.
    int count = cupsAddOption("orientation-requested", "4", 0, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, to_utf8(printer).c_str(), file.c_str(), "RUD", count, options);
    cupsFreeOptions(count, options);
    ::unlink(file.c_str());
    // A job id of 0 means CUPS refused the job; its reason is traced.
    if (job == 0) {
        trace(L"print: " + printer + L": " + from_utf8(cupsLastErrorString()));
        return fail(ERROR_WRITE_FAULT);
    }
    return true;
}

// ---- The job ------------------------------------------------------------------

std::wstring default_printer()
{
    // The server's first listed printer, its default when it has one; the PDF file printer without
    // a server.
    const std::vector<std::wstring> server = server_printers();
    return server.empty() ? kPdfFilePrinter : server.front();
}

// `cause` gets what the user needs to mend a failure when it is known: the
// folder the page could not go to and the system's reason.
bool print_job(const std::wstring& printer, bool landscape, const Bitmap& bitmap, int width, int height, std::time_t when,
    std::wstring* cause)
{
    PrintPage page;
    // page_of fails only for a server printer it cannot find.
    if (!page_of(printer, landscape, &page))
        return fail(ERROR_INVALID_PARAMETER);
    std::string error;
    const std::string pdf = render_pdf_page(bitmap, width, height, page, "RUD", &error);
    // An empty result is reported as out of memory.
    if (pdf.empty()) {
        trace(L"print: " + from_utf8(error));
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Server failures leave `cause` empty, so the report names only the printer.
    if (printer != kPdfFilePrinter)
        return print_on_server(printer, pdf);
    // The folder is made with its parents when missing, as a desktop makes
    // the documents folder on first use: a fresh account may not have it yet.
    const std::wstring folder = print_folder();
    // The written name can differ from the one the dialog showed if another file took it
    // meanwhile.
    if (ensure_folder(folder, 0755) && !write_print_file(folder, pdf, when).empty())
        return true;
    // errno is read at once; write_print_file restores it after its own calls.
    const int err = errno;
    *cause = folder + L"\n" + errno_text(err);
    return fail(win32_error_from_errno(err));
}

void report_failure(HWND owner, const std::wstring& chosen, const std::wstring& cause)
{
    // The report always gets the shown name, not the internal one.
    const std::wstring printer = shown_printer_name(chosen);
    if (failure_report())
        failure_report()(owner, printer, cause);
    else
        MessageBox(owner, L"Printing failed.\n" + printer + (cause.empty() ? L"" : L"\n" + cause), L"Rovana",
            MB_OK | MB_ICONERROR);
}

// cairo's write callback: each chunk of PDF output is appended to the string passed as the
// closure, and writing never fails.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::vector<std::wstring> printer_names()
{
    // The PDF file printer comes first with or without a server.
    std::vector<std::wstring> names { kPdfFilePrinter };
    for (std::wstring& name : server_printers())
        names.push_back(std::move(name));
    return names;
}

std::wstring shown_printer_name(const std::wstring& printer)
{
    return printer == kPdfFilePrinter ? dialog_text(DialogText::pdf_file_printer) : printer;
}

std::wstring print_folder()
{
    const char* chosen = chosen_print_folder();
    return chosen ? from_utf8(chosen) : documents_folder();
}

std::wstring next_print_file(const std::wstring& folder, std::time_t when)
{
    struct stat st {};
    // lstat, so a dangling link counts as taken; any failure other than ENOENT also counts as
    // taken and the next n is tried, so only a name known to be free is returned.
    for (int n = 1; n <= kMaxPrintFilesPerSecond; ++n) {
        const std::wstring path = print_file_path(folder, when, n);
        if (::lstat(native_path(path).c_str(), &st) != 0 && errno == ENOENT)
            return path;
    }
    return {};
}

bool page_of(const std::wstring& printer, bool landscape, PrintPage* page)
{
    if (printer != kPdfFilePrinter)
        return server_page(printer, landscape, page);
    *page = PrintPage {};
    page->width_pt = landscape ? kLetterLongPt : kLetterShortPt;
    page->height_pt = landscape ? kLetterShortPt : kLetterLongPt;
    page->dpi = kPrintDpi;
    // 792*600/72 = 6600 and 612*600/72 = 5100 in landscape; the two swap in portrait.
    page->horzres = static_cast<int>(page->width_pt * kPrintDpi / 72);
    page->vertres = static_cast<int>(page->height_pt * kPrintDpi / 72);
    return true;
}

std::string render_pdf_page(const Bitmap& bitmap, int width, int height, const PrintPage& page, const std::string& title,
    std::string* error)
{
    // The requested size is cut to the bitmap's own.
    width = std::min<int>(width, static_cast<int>(bitmap.width()));
    height = std::min<int>(height, static_cast<int>(bitmap.height()));
    if (width <= 0 || height <= 0 || page.horzres <= 0 || page.vertres <= 0 || page.dpi <= 0) {
        if (error)
            *error = "nothing to print";
        return {};
    }
    // The pixel words (0x00RRGGBB) are cairo's RGB24: rows of a top-down bitmap
    // with cairo's stride are read where they lie, others are copied once.
    const int cairo_stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    cairo_surface_t* image = nullptr;
    // stride() is in 32-bit words; RGB24 rows take 4 bytes a pixel, so a top-down bitmap whose
    // rows match is borrowed, not copied. The bitmap must then outlive the surface, which is
    // destroyed before this function returns.
    if (!bitmap.bottom_up() && bitmap.stride() * 4 == cairo_stride) {
        image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.row(0))), CAIRO_FORMAT_RGB24, width, height,
            cairo_stride);
    } else {
        // Bottom-up or differently padded bitmaps are copied a row at a time.
        image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
            // Flush before and mark_dirty after writing pixels directly, as cairo asks for direct
            // access.
            cairo_surface_flush(image);
            unsigned char* data = cairo_image_surface_get_data(image);
            const int stride = cairo_image_surface_get_stride(image);
            for (int y = 0; y < height; ++y)
                std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, bitmap.row(y), static_cast<std::size_t>(width) * 4);
            cairo_surface_mark_dirty(image);
        }
    }
    // The picture goes into the page as JPEG (quality 95): cairo then embeds
    // those bytes as they are instead of deflating every pixel, which for a
    // 1080p picture takes several times as long.
    std::vector<std::uint8_t> jpeg;
    // Encoding is skipped when the image surface failed.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        std::string jpeg_error;
        jpeg = JpegWriter::encode(bitmap, width, height, kPrintJpegQuality, &jpeg_error);
        // The page is still made, its picture deflated instead.
        if (jpeg.empty())
            trace(L"print: JPEG: " + from_utf8(jpeg_error));
    }
    if (!jpeg.empty()) {
        // Ownership passes to the surface: cairo calls the destroy function when it drops the mime
        // data, freeing the heap vector.
        auto* kept = new std::vector<std::uint8_t>(std::move(jpeg));
        cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, kept->data(), kept->size(),
            [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, kept);
    }
    std::string pdf;
    // All PDF output is appended to `pdf` through append_bytes.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&append_bytes, &pdf, page.width_pt, page.height_pt);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Rovana");
    cairo_t* cr = cairo_create(surface);
    // The printable area in points, the picture stretched over it: one image, its own pixels.
    const double area_width = page.horzres * 72.0 / page.dpi;
    const double area_height = page.vertres * 72.0 / page.dpi;
    // Translated before scaling, so the offset stays in points.
    cairo_translate(cr, page.left_pt, page.top_pt);
    cairo_scale(cr, area_width / width, area_height / height);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    // Read before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF; `pdf` is complete only after it.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(image);
    // The image is destroyed after the PDF surface is finished, since that surface may still refer
    // to it.
    cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = cairo_status_to_string(status);
        return {};
    }
    return pdf;
}

std::wstring write_print_file(const std::wstring& folder, const std::string& pdf, std::time_t when)
{
    // Temporaries left by earlier interrupted writes are removed first.
    remove_stale_temp_files(folder, L".print-", L".tmp");
    // Written under a temporary name and renamed when complete, so a numbered PDF never appears
    // half written.
    std::optional<TempFile> temp = create_temp_file(folder, L".print-", L".tmp");
    if (!temp)
        return {};
    // Sets both the last error and errno, so print_job can read errno after the failure.
    const auto drop = [&](int err) {
        ::unlink(native_path(temp->path).c_str());
        trace(L"print: " + folder + L": " + from_utf8(std::strerror(err)));
        SetLastError(win32_error_from_errno(err));
        errno = err;
        return std::wstring();
    };
    // The mode is set to 0644 before the file takes its final name.
    if (!write_all(temp->fd.get(), pdf) || ::fchmod(temp->fd.get(), 0644) != 0)
        return drop(errno);
    if (!temp->fd.reset())
        return drop(errno);
    // rename_no_replace never overwrites: EEXIST moves on to the next n, any other error gives up.
    for (int n = 1; n <= kMaxPrintFilesPerSecond; ++n) {
        const std::wstring path = print_file_path(folder, when, n);
        if (rename_no_replace(temp->path, path))
            return path;
        if (errno != EEXIST)
            return drop(errno);
    }
    // Every n taken in this second.
    return drop(EEXIST);
}

// An empty function restores the English message box.
void set_print_failure_report(PrintFailureReport report) { failure_report() = std::move(report); }

} // namespace platform

BOOL PrintBitmap(CWnd* window, CBitmap* bitmap, const BITMAP* info)
{
    using namespace platform;
    // The handle is looked up in the GDI handle table; a null CBitmap, an unknown handle or a
    // handle of another kind fails here.
    const auto object = bitmap ? gdi_handles::find_as<BitmapObject>(static_cast<HBITMAP>(*bitmap)) : nullptr;
    if (!object || !object->bitmap || !info || info->bmWidth <= 0 || info->bmHeight <= 0)
        return fail(ERROR_INVALID_PARAMETER);
    const HWND owner = window ? window->m_hWnd : nullptr;
    // The job is stamped when asked for, so the file the dialog names is the one written.
    const std::time_t requested = std::time(nullptr);
    PrintRequest request;
    request.owner = owner;
    request.job_name = L"RUD";
    request.printers = printer_names();
    // The same `requested` stamp reaches print_job, so the name shown is the name written unless
    // it is taken meanwhile.
    request.pdf_file = next_print_file(print_folder(), requested);
    const std::optional<PrintAnswer> answer = user().print_dialog(request);
    if (!answer)
        return fail(ERROR_CANCELLED);
    // An empty choice goes to default_printer.
    const std::wstring printer = answer->printer.empty() ? default_printer() : answer->printer;
    std::wstring cause;
    if (print_job(printer, answer->landscape, *object->bitmap, info->bmWidth, info->bmHeight, requested, &cause))
        return TRUE;
    // Saved around the report, which may show a box that changes the last error.
    const DWORD error = GetLastError();
    report_failure(owner, printer, cause);
    SetLastError(error);
    return FALSE;
}
