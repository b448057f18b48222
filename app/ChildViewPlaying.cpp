// The main view's one way into the player: a playlist row's recording checked,
// its G-sensor samples and GPS records loaded, its front and rear files
// opened, the progress timer started; a recording without video frames is
// offered for repair.
#include "app/CChildView.h"

BOOL CChildView::PlayRecFile(int index)
{
    m_log.push_back("PlayRecFile(" + std::to_string(index) + ")");
    return FALSE;
}

double CChildView::ReadRearCamSync() { return 0.0; }
