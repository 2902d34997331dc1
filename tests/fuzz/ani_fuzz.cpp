// Feeds arbitrary bytes to the cursor plug-in: the description, the first
// frame and the frame action.
#include "ani.h"
#include "fuzz_files.h"
#include "global_memory.h"

#include <cstring>

namespace {

// Puts the input in the memory file, has the plug-in build a data block from it, then hands that
// block to the row reader and the frame action. Both callbacks fold the bytes they get into a
// volatile, so the reads cannot be optimised away.
int Rows(QfReadRequest*, int, int, int width, int, BYTE** rows, DWORD, int, int) {
    volatile BYTE sink = 0;
    // Rounds up to whole bytes at one bit a pixel: width 9 reads 2 bytes.
    for (int x = 0; x < (width + 7) / 8; ++x) sink = sink ^ rows[0][x];
    return 1;
}

int Frames(int event, void* data, void*, int) {
    if (event == kFioEventRow) {
        const auto* row = static_cast<FioRowRecord*>(data);
        volatile BYTE sink = 0;
        for (int x = 0; x < row->rowBytes; ++x) sink = sink ^ (*row->bits)[x];
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& files = qlm::fuzz::SetUpFuzzFiles("ani_fuzz", "out.ani");
    static const int attached = qfAttach();
    (void)attached;
    // Emptying the file first keeps the tail of a longer earlier input out of this one.
    if (ftruncate(files.fd, 0) != 0 || pwrite(files.fd, data, size, 0) != ssize_t(size)) return 0;
    const HGLOBAL block = qfAniGetFileData(files.fd, files.input.c_str(), 0, 0);
    if (block == 0 || block == kFioFileDataFailed) return 0;
    {
        qlm::GlobalLockGuard lock(block);
        std::memcpy(lock.Data() + fio::kPath, files.input.c_str(), files.input.size() + 1);
    }
    QfReadRequest request;
    qfAniFileRead(files.fd, files.input.c_str(), block, &request, Rows, 0);
    qfAniFioAction(block, kFioActionFrames, Frames, nullptr, -1);
    q32FileFreeFileData(block);
    return 0;
}
