/*
 * Looks up the words of the platform's own dialogs. The installed source is asked first, and its
 * answer is used unless it is empty. With no source, or an empty answer, the built-in English word
 * is used instead.
 */
#include "platform/window/dialog_texts.h"

namespace platform {

namespace {

DialogTextSource& text_source()
{
    static DialogTextSource source;
    return source;
}

const wchar_t* english(DialogText text)
{
    switch (text) {
    case DialogText::ok:
        return L"OK";
    case DialogText::cancel:
        return L"Cancel";
    case DialogText::yes:
        return L"Yes";
    case DialogText::no:
        return L"No";
    case DialogText::error_caption:
        return L"Error";
    case DialogText::open_caption:
        return L"Open";
    case DialogText::save_as_caption:
        return L"Save As";
    case DialogText::select_folder_caption:
        return L"Select Folder";
    case DialogText::print_caption:
        return L"Print";
    case DialogText::does_not_exist:
        return L"does not exist.";
    case DialogText::not_a_folder:
        return L"is not a folder.";
    case DialogText::pdf_file_printer:
        return L"PDF file";
    case DialogText::landscape:
        return L"Landscape";
    case DialogText::output_file:
        return L"Output file:";
    }
    // Reached only for a value outside the enumerators, which gets an empty text.
    return L"";
}

} // namespace

void set_dialog_text_source(DialogTextSource source) { text_source() = std::move(source); }

std::wstring dialog_text(DialogText text)
{
    // An empty std::function tests false, so a source that was never set, or was cleared, skips
    // the call and gives English.
    if (text_source()) {
        std::wstring own = text_source()(text);
        if (!own.empty())
            return own;
    }
    return english(text);
}

} // namespace platform
