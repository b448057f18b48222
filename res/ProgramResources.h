// The program's own pictures (bitmaps 314 and 323, the GIF 327, the icon 128),
// compiled in by the build from what the package builder drew. The program,
// its demos and tests call this once at start-up; then FindResource, LoadImage
// and LoadBitmap on AfxGetResourceHandle() find them.
#pragma once

void InstallProgramResources();
