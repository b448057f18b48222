// Printing one bitmap as a one-page job: the print dialog picks the printer,
// the page is landscape and the bitmap is stretched over the whole printable
// area (its aspect ratio not kept). The "PDF file" printer is always there;
// print-server printers join when a server answers. No printer state is kept
// between calls.
//
// Every job is one PDF page made with cairo, the picture recorded as one
// image at its own resolution scaled over the printable area (not rasterised
// to the page). The "PDF file" printer keeps that page as
// RUD-<date>-<time>-<n>.pdf in print_folder(), never over another file, the
// name the print dialog was given to show; a print-server printer gets the
// same page through CUPS. User-interface thread.
#pragma once

#include "platform/gdi/gdi.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

class CWnd;
class CBitmap;

// `window` owns the print dialog; `info` gives the bitmap's width and height.
// The bitmap stays the caller's. TRUE when the job was made; FALSE when the
// dialog was cancelled (last error ERROR_CANCELLED, nothing reported) or
// printing failed (the failure is reported).
BOOL PrintBitmap(CWnd* window, CBitmap* bitmap, const BITMAP* info);

namespace platform {

class Bitmap;

// The printer that writes PDF files; listed first, always.
inline constexpr const wchar_t* kPdfFilePrinter = L"PDF file";

// "PDF file", then the print server's printers (its default first) when a server answers.
std::vector<std::wstring> printer_names();

// A printer's name as the user is shown it: the "PDF file" printer's in the
// dialogs' words (dialog_texts.h), a print server's as the server gives it.
std::wstring shown_printer_name(const std::wstring& printer);

// Where the "PDF file" printer writes: $ROVANA_PRINT_DIR when set, else the
// documents folder; the job makes either, with its parents, when missing.
std::wstring print_folder();

// The file the "PDF file" printer would write now in `folder` for a job
// stamped `when` (the first free RUD-<date>-<time>-<n>.pdf); empty when every n is taken.
std::wstring next_print_file(const std::wstring& folder, std::time_t when);

// One page as a printer gives it: its size in points (1/72 inch) and the
// printable area in device pixels (HORZRES x VERTRES) with its offset.
struct PrintPage {
    double width_pt = 792; // Letter landscape
    double height_pt = 612;
    int dpi = 600;
    int horzres = 6600;
    int vertres = 5100;
    double left_pt = 0; // the printable area's offset from the page's corner
    double top_pt = 0;
};

// The page of `printer` (landscape or not); false when the printer is unknown.
bool page_of(const std::wstring& printer, bool landscape, PrintPage* page);

// A one-page PDF titled `title` with the first `width` x `height` pixels of
// `bitmap` stretched over the page's printable area. Empty (error set) on failure.
std::string render_pdf_page(const Bitmap& bitmap, int width, int height, const PrintPage& page,
    const std::string& title, std::string* error = nullptr);

// Writes `pdf` as a new RUD-<date>-<time>-<n>.pdf in `folder`, stamped `when`
// (n from 1 up to the first free name: next_print_file's, unless another file
// took it meanwhile); its path, or empty (last error set) when it cannot.
std::wstring write_print_file(const std::wstring& folder, const std::string& pdf, std::time_t when);

// Who tells the user that a job failed (the program's own words in its own
// language); without one, an English box. `printer` is the chosen printer's
// shown name; `cause`, when known, the folder the page could not go to and
// the system's reason on the next line (empty otherwise).
using PrintFailureReport = std::function<void(HWND owner, const std::wstring& printer, const std::wstring& cause)>;
void set_print_failure_report(PrintFailureReport report);

} // namespace platform
