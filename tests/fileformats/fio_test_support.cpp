/*
 * Writes test files and runs frame reads whose events are gathered for later checks. ReadFrames
 * hands Collect a Delivery; Collect adds an entry at a frame event and files the rows that follow
 * under the newest one, so a row event needs a frame event before it.
 */
#include "fio_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace qlm::test {

std::string WriteWork(const ScopedTestEnv& env, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(env.WorkDir());
    const std::string path = env.WorkDir() + "/" + name;
    WriteFileBytes(path, bytes);
    return path;
}

namespace {

int Collect(int event, void* data, void* user, int) {
    auto* d = static_cast<Delivery*>(user);
    ++d->calls;
    if (event == kFioEventFrame) {
        DeliveredFrame f;
        f.info = *static_cast<FioFrameInfo*>(data);
        // Clamped, so that a negative height gives no rows instead of a huge size.
        f.rows.resize(std::size_t(std::max(0, f.info.height)));
        d->frames.push_back(f);
    } else if (event == kFioEventRow) {
        const auto* r = static_cast<FioRowRecord*>(data);
        auto& f = d->frames.back();
        f.ys.push_back(r->y);
        f.kinds.push_back(DWORD(r->kind));
        // A row number outside the frame stays in ys, where a test can see it, but its bytes are
        // dropped.
        if (r->y >= 0 && std::size_t(r->y) < f.rows.size())
            f.rows[std::size_t(r->y)].assign(*r->bits, *r->bits + r->rowBytes);
    }
    return 1;
}

} // namespace

Delivery ReadFrames(HGLOBAL fileData, int frame, bool q32File) {
    Delivery d;
    // Cleared first, so the error read below cannot stem from an earlier call.
    c32ResetDLLErrInfo();
    d.result = q32File ? qfFileReadFrame(fileData, Collect, &d, frame)
                       : qfAniFioAction(fileData, kFioActionFrames, Collect, &d, frame);
    d.error = c32GetDLLErrInfo().id;
    return d;
}

HGLOBAL Describe(const std::string& path) {
    // Through q32File, so the description carries its path.
    return qfFileGetFileData(path.c_str(), 0);
}

int AniFormatNumber() {
    for (int f = 1; f <= qfFileGetFileFmtNum(); ++f)
        if (qfFileGetFormatModule(f) == "Q32ANI") return f;
    // Catalogue numbers start at 1, so 0 means not found.
    return 0;
}

} // namespace qlm::test
