// Chunk lengths of an outside file checked against the file's size, for
// readers that allocate a chunk's whole length before reading it (libpng
// under Qt's image reader keeps text and profile chunks whole).
#pragma once

#include <string>

namespace qlm {

// False when the file is a PNG with a chunk other than image data (which is
// read in pieces, so a cut file still reads) whose length passes the end of
// the file; true for every other file.
bool PngChunksFitFile(const std::string& path);

} // namespace qlm
