// Where the resource store sends its progress texts while it loads: the main
// view implements it (its SetLoadingText forwards to the loading dialog);
// tests pass a recorder. The text is only borrowed for the call.
#pragma once

class LoadingTextSink {
public:
    virtual ~LoadingTextSink() = default;
    virtual void SetLoadingText(const wchar_t* text) = 0;
    // The package cannot be loaded and a box is about to say so: the view
    // takes its loading window away first, so the box is not hidden behind it.
    virtual void BeforeLoadFailureBox() { }
};
