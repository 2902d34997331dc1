// The program's bitmap resources. They are drawn here at first use (the
// pictures are this program's own); rows of 16 x 16 pictures on the light
// grey 0xC0C0C0 that image lists make transparent.
#pragma once

#include "wintypes.h"

#include <QImage>

namespace qlm {

// The bitmap of the id; a null image for an id the program does not have.
QImage LoadBitmapResource(UINT id);

// Adds a bitmap that another part of the program draws (an id already
// present is replaced).
using BitmapMaker = QImage (*)();
void RegisterBitmapResource(UINT id, BitmapMaker make);

} // namespace qlm
