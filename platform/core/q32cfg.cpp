/*
 * Writes the texts of one constant product record into a caller's block, each converted to GB18030
 * and cut to its field.
 */
#include "q32cfg.h"

#include "codepage.h"

#include <cstring>
#include <string>

namespace {

struct ProductInfo {
    const char* name;
    const char* secondName;
    const char* version;
    const char* line;
};

constexpr ProductInfo kProduct = {
    "Quenra Lumivo Pro",
    "Quenra",
    "3.0",
    "本程序依 GNU 通用公共许可证第 3 版或更高版本发布。",
};

// Writes no terminator: at most room - 1 bytes are copied, and the zero after them comes from the
// memset done beforehand.
void PutText(BYTE* block, int offset, int room, const char* utf8) {
    const std::string gb = qlm::Utf8ToGb18030(qlm::CutToGb18030Bytes(utf8, size_t(room - 1)));
    std::memcpy(block + offset, gb.data(), gb.size());
}

} // namespace

int q32CfgGetProductInfo(HINSTANCE module, HINSTANCE resources, int size, BYTE* block) {
    (void)module;
    (void)resources;
    if (!block || size < kProductBlockSize)
        return 0;
    std::memset(block, 0, size_t(kProductBlockSize));
    PutText(block, kProductNameOffset, 64, kProduct.name);
    PutText(block, kProductSecondNameOffset, 64, kProduct.secondName);
    PutText(block, kProductVersionOffset, kProductTextRoom, kProduct.version);
    // The field runs to the end of the block: 160 + 640 = 800.
    PutText(block, kProductLineOffset, 640, kProduct.line);
    return 1;
}
