// app_start_floor: the least a start of the program must do, for
// bench_app_start: map the string library, load the resource package and put
// one window of the main frame's size on the screen, then write the ready file
// (its one argument) and wait to be stopped. Run in the folder of the package.
#include "platform/system/resource_strings.h"
#include "platform/window/cwnd.h"
#include "platform/window/pump.h"
#include "skin/LoadingTextSink.h"
#include "skin/ResStorage.h"

#include <cstdio>
#include <fstream>

namespace {

class Silent : public LoadingTextSink {
public:
    void SetLoadingText(const wchar_t*) override { }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !platform::open_string_library())
        return 1;
    Silent sink;
    ResStorage store;
    if (!store.Load(L"ResStorage.dat", &sink))
        return 1;
    CWnd frame;
    if (!frame.CreateEx(0, nullptr, L"Rovana", WS_POPUP | WS_VISIBLE, 0, 0, 975, 490, nullptr, nullptr))
        return 1;
    frame.UpdateWindow();
    platform::run_until_idle();
    std::ofstream(argv[1]).put('\n');
    return platform::run_message_loop();
}
