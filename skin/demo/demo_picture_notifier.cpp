/*
 * Creates the demo's animated picture and its taskbar notifier over the frame, both owned by the
 * returned object. The notifier is created hidden, then skinned, styled and shown.
 */
#include "skin/demo/demo_picture_notifier.h"

#include "platform/framework/main_view.h"
#include "platform/image/resources.h"
#include "skin/PictureEx.h"
#include "skin/TaskbarNotifier.h"

DemoPictureNotifier::DemoPictureNotifier() = default;

DemoPictureNotifier::~DemoPictureNotifier() = default;

std::unique_ptr<DemoPictureNotifier> ShowPictureAndNotifier(CWnd& frame)
{
    auto demo = std::make_unique<DemoPictureNotifier>();
    demo->picture = std::make_unique<CPictureEx>();
    demo->picture->Create(L"", WS_CHILD | WS_VISIBLE,
        CRect(DEMO_PICTURE_X, DEMO_PICTURE_Y, DEMO_PICTURE_X + 100, DEMO_PICTURE_Y + 100), &frame, 700);
    // The picture is drawn only when the GIF resource loads; otherwise it stays blank.
    if (demo->picture->Load(MAKEINTRESOURCE(327), L"GIF"))
        demo->picture->Draw();
    // The notifier finds the taskbar against the screen's size, as the program records it at start-up.
    StoreScreenMetrics();
    demo->notifier = std::make_unique<CTaskbarNotifier>();
    demo->notifier->Create(&frame);
    // The skin comes before SetTextRect, since SetSkin resets the text rectangle to the whole
    // skin.
    demo->notifier->SetSkin(314);
    demo->notifier->SetTextFont(L"Arial", 90, 0, 4);
    demo->notifier->SetTextColor(RGB(255, 255, 255), RGB(0, 0, 200));
    demo->notifier->SetTextRect(CRect(10, 15, 190, 58));
    demo->notifier->Show(L"A camera card arrived: click to open it", 500, 15000, 500);
    return demo;
}
