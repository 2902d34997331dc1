// Output names of cells: no two cells may have the same one, since both
// would be written to one file.
#include "slicer_doc.h"

#include "cell_owner.h"
#include "files.h"

namespace {

constexpr UINT kNameRefused = 61309;
constexpr UINT kNameTaken = 20109;

// The file name without folder and extension; "" for ".png" (where
// GetFileTitlePart keeps the whole name).
std::string FileTitleOf(const std::string& path) {
    std::string name = GetFileNamePart(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

} // namespace

BOOL CQSlicerDoc::IsCellNameTaken(int cell, const std::string& name) const {
    for (int i = 0; i < GetCellCount(); ++i) {
        if (i == cell) continue;
        std::string other;
        m_cells[std::size_t(i)]->GetFileName(&other, FALSE);
        if (other == name) return TRUE;
    }
    return FALSE;
}

UINT CQSlicerDoc::CheckCellName(int cell, const std::string& name) const {
    if (!qlm::IsSafeOutputName(name)) return kNameRefused;
    return IsCellNameTaken(cell, name) ? kNameTaken : 0;
}

UINT CQSlicerDoc::RenameCell(int cell, const std::string& name) {
    CCell* c = GetCell(cell);
    if (!c) return kNameRefused;
    const UINT check = CheckCellName(cell, name);
    if (check) return check;
    return c->SetName(name) ? 0 : kNameRefused;
}

void CQSlicerDoc::NameCellAfterFile(int cell, const std::string& path) {
    CCell* c = GetCell(cell);
    const std::string title = FileTitleOf(path);
    if (!c || title.empty() || !qlm::IsSafeOutputName(title)) return;
    std::string name = title;
    for (int n = 2; IsCellNameTaken(cell, name); ++n) name = title + "-" + std::to_string(n);
    c->SetName(name);
}
