// Feeds arbitrary bytes to the slice-table file reader, then imports them into
// a document as the import command does. The lines an accepted file gives lie
// strictly inside the table with each start below its end; a file refused
// before the document changes leaves its lines, cells, rollovers and areas as
// they were.
#include "fuzz_document.h"
#include "slice_data_file.h"

#include <cstdint>
#include <vector>

namespace {

const qlm::fuzz::FuzzFiles& Files() { return qlm::fuzz::SetUpFuzzFiles("qvs_fuzz", "out.qvs"); }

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
    const std::vector<BYTE> bytes(data, data + size);
    qlm::SliceFileContents contents;
    bool accepted = qlm::ParseSliceFile(bytes, &contents);
    if (accepted) {
        const std::unique_ptr<CSLineMgr> lines = doc->GetLines()->BuildFromBlock(contents.lineBlock);
        accepted = lines != nullptr;
        if (lines) qlm::fuzz::CheckLines(*lines);
    }
    if (!qlm::fuzz::WriteFuzzInput(files, data, size)) return 0;
    const qlm::fuzz::DocumentState before = qlm::fuzz::Snapshot(*doc);
    const BOOL imported = doc->ImportSliceTable(files.input.c_str(), BOOL(size & 1));
    if (!accepted && (imported || !(qlm::fuzz::Snapshot(*doc) == before))) __builtin_trap();
    qlm::fuzz::CheckLines(*doc->GetLines());
    return 0;
}
