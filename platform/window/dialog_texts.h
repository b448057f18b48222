// The words of the platform's own dialogs: the message box's buttons, the
// file, folder and print dialogs. They are English until the program
// installs a source of its own words in the interface language, as it does
// for tooltips (tooltip.h). User-interface thread.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Numbered from 0 in this order for good: the program keeps its forms by these numbers.
enum class DialogText {
    ok,
    cancel,
    yes,
    no,
    error_caption,         // a message box given no caption
    open_caption,
    save_as_caption,
    select_folder_caption,
    print_caption,         // then " - " and the job's name
    does_not_exist,        // after a quoted path and a space
    not_a_folder,          // after a quoted path and a space
    pdf_file_printer,      // how the "PDF file" printer is listed
    landscape,
    output_file,           // the print dialog's line above the PDF file's path
};
inline constexpr int kDialogTextCount = static_cast<int>(DialogText::output_file) + 1;

// An empty text from the source keeps the English word; none installed
// (or an empty function) gives English throughout.
using DialogTextSource = std::function<std::wstring(DialogText)>;
void set_dialog_text_source(DialogTextSource source);

std::wstring dialog_text(DialogText text);

} // namespace platform
