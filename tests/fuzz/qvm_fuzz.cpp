// Feeds arbitrary bytes to the image-map stream import, then to a document's
// image-map import from a file. A refused stream leaves the map given to it
// and the document's lines, cells, rollovers and areas as they were; an
// accepted one keeps only areas that meet the image.
#include "fuzz_document.h"
#include "image_map_stream.h"

#include <cstdint>
#include <span>

namespace {

const qlm::fuzz::FuzzFiles& Files() { return qlm::fuzz::SetUpFuzzFiles("qvm_fuzz", "out.qvm"); }

} // namespace

// The application and a first document are made before the first input,
// outside its time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qlm::fuzz::OpenFuzzDocument(Files());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& files = Files();
    std::unique_ptr<CQSlicerDoc> doc = qlm::fuzz::OpenFuzzDocument(files);
    const std::span<const BYTE> bytes(data, size);
    CQImageMap map;
    const ImageMapStreamResult result = ImportImageMapStream(
        bytes, qlm::fuzz::kDocumentWidth, qlm::fuzz::kDocumentHeight, &map);
    const bool accepted = result == ImageMapStreamResult::kOk;
    if (accepted ? map.GetCount() == 0 : map.GetCount() != 0) __builtin_trap();
    if (accepted) {
        // What was read is written back as a block and reads back alike.
        const std::vector<BYTE> block = ImageMapToBlock(map);
        CQImageMap again;
        if (block.empty() ||
            ImportImageMapStream(block, qlm::fuzz::kDocumentWidth, qlm::fuzz::kDocumentHeight,
                                 &again) != ImageMapStreamResult::kOk ||
            again.GetCount() != map.GetCount())
            __builtin_trap();
    }
    if (!qlm::fuzz::WriteFuzzInput(files, data, size)) return 0;
    const qlm::fuzz::DocumentState before = qlm::fuzz::Snapshot(*doc);
    const BOOL imported = doc->ImportImageMap(files.input.c_str());
    if (bool(imported) != accepted) __builtin_trap();
    if (!accepted && !(qlm::fuzz::Snapshot(*doc) == before)) __builtin_trap();
    if (accepted && doc->ImageMap().GetCount() != map.GetCount()) __builtin_trap();
    return 0;
}
