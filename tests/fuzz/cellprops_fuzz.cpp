// Puts arbitrary bytes on the platform clipboard as a cell-properties block
// and pastes them into the current cell of a document. A block the paste
// refuses (no undo step recorded) leaves the document's lines, cells,
// rollovers and areas as they were. The block the document itself copies is
// taken; make_seeds.py has it written to QLM_CELLPROPS_SEED as the seed.
#include "clipboard.h"
#include "fuzz_document.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// Copies the cell with a link and text and pastes the copy back.
void CheckOwnCopy(CQSlicerDoc& doc, UINT format) {
    doc.SetCurrentCell(1);
    doc.GetCell(1)->Prop().GetLink().SetStrings("http://a/", "_blank", "alt");
    doc.OnEditCopyCellProps();
    const std::optional<std::vector<BYTE>> block = qlm::GetClipboardData(format);
    if (!block) __builtin_trap();
    const int undo = doc.UndoManager().GetUndoCount();
    doc.OnEditPasteCellProps();
    if (doc.UndoManager().GetUndoCount() == undo) __builtin_trap();
    if (const char* seed = std::getenv("QLM_CELLPROPS_SEED"))
        std::ofstream(seed, std::ios::binary)
            .write(reinterpret_cast<const char*>(block->data()), std::streamsize(block->size()));
}

const qlm::fuzz::FuzzFiles& Files() { return qlm::fuzz::SetUpFuzzFiles("cellprops_fuzz", "out.bin"); }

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
    static const UINT format = [&] {
        const UINT registered = qlm::RegisterCellPropsClipboardFormat();
        CheckOwnCopy(*doc, registered);
        return registered;
    }();
    if (!format || !qlm::SetClipboardData(format, std::vector<BYTE>(data, data + size))) return 0;
    doc->SetCurrentCell(1);
    const qlm::fuzz::DocumentState before = qlm::fuzz::Snapshot(*doc);
    const int undo = doc->UndoManager().GetUndoCount();
    doc->OnEditPasteCellProps();
    if (doc->UndoManager().GetUndoCount() == undo && !(qlm::fuzz::Snapshot(*doc) == before))
        __builtin_trap();
    qlm::fuzz::CheckLines(*doc->GetLines());
    return 0;
}
