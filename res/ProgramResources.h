// The program's own resources: the pictures (bitmaps 314 and 323, the GIF
// 327, the icon 128) compiled in by the build from what the package builder
// drew, and the program's texts (100, 128, 57344) and version resource. The
// program, its demos and tests call InstallProgramResources once at start-up;
// then FindResource, LoadImage, LoadBitmap, load_program_string and
// GetFileVersionInfo find them.
#pragma once

#include "platform/image/resources.h"

#include <vector>

void InstallProgramResources();
// The texts and the version resource (res/program/ProgramTexts.cpp); their bytes live for the whole run.
std::vector<ResourceEntry> ProgramTextEntries();
