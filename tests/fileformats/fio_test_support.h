// Shared helpers of the format plug-in tests.
#pragma once

#include "ani.h"
#include "ani_files.h"
#include "q32comm.h"
#include "test_env.h"

#include <string>
#include <vector>

namespace qlm::test {

// Writes bytes into the test's work folder; the path.
std::string WriteWork(const ScopedTestEnv& env, const std::string& name, const std::string& bytes);

// Everything the frame action delivered.
struct DeliveredFrame {
    FioFrameInfo info;
    std::vector<int> ys;
    std::vector<DWORD> kinds;
    std::vector<std::vector<BYTE>> rows; // by y, top first
};
struct Delivery {
    std::vector<DeliveredFrame> frames;
    int calls = 0;
    int result = 0;
    UINT error = 0;
};
// Runs the frame action (or, with q32File true, qfFileReadFrame) over a file.
Delivery ReadFrames(HGLOBAL fileData, int frame, bool q32File = false);
// Describes the file through the plug-in directly: its description or 0.
HGLOBAL Describe(const std::string& path);
// The ANI format's catalogue number.
int AniFormatNumber();

} // namespace qlm::test
