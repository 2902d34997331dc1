/*
 * Holds one table cell: its settings, properties, rollover images and optional external and
 * background images. Init either resets these settings or takes over another cell's contents, and
 * Serialize stores them with the image sources as mere references. The file name is made on demand
 * from the kind, the active owner and the cell's position, and then kept. Naming and the fallback
 * in Init depend on the owner that is active at the time of the call.
 */
#include "cell.h"

#include "archive.h"
#include "cell_owner.h"
#include "codepage.h"
#include "files.h"
#include "message.h"

#include <new>

QLM_IMPLEMENT_SERIAL(CCell, CObject, 40)

namespace {
constexpr int kModule = 7001;
constexpr UINT kNoMemory = 1001; // common library
} // namespace

CCell::CCell() = default;

// The sources go first, as their owner promises; the members follow in
// reverse order of construction.
CCell::~CCell() {
    m_external.reset();
    m_background.reset();
}

void CCell::SetExternalSource(std::unique_ptr<CCellImageSource> source) {
    m_external = std::move(source);
    m_secondCache.Reset();
}

void CCell::SetBackgroundSource(std::unique_ptr<CCellImageSource> source) {
    m_background = std::move(source);
}

// Returns null after showing the memory message; the two step numbers only tell there whether the
// allocation or the copying failed. A half-made copy is freed on return.
std::unique_ptr<CCellImageSource> CCell::CopySource(const CCellImageSource* source, int allocStep,
                                                    int copyStep) {
    std::unique_ptr<CCellImageSource> copy(new (std::nothrow) CCellImageSource);
    int step = 0;
    if (!copy)
        step = allocStep;
    else if (!copy->CopyFrom(source))
        step = copyStep;
    if (step) {
        ShowMessageBox(nullptr, kNoMemory, 0, 0, kModule, 101, step, FALSE);
        return nullptr;
    }
    return copy;
}

// Taking over is not plain copying: this cell gets the original image sources and the other cell
// is left with duplicates. Without another cell, or when given itself, the cell gets default
// settings and an empty name.
void CCell::Init(int row, int column, const RECT* rect, CCell* from) {
    m_row = row;
    m_column = column;
    m_rect = rect ? *rect : RECT{};
    m_java.ResetImages();
    if (!from || from == this) {
        m_opti.SetDefaults();
        m_prop.SetDefaults();
        m_holder.Clear(TRUE);
        m_name.clear();
        return;
    }
    m_opti.CopyFrom(&from->m_opti);
    m_prop.Assign(&from->m_prop);
    m_holder.TakeFrom(&from->m_holder);
    m_kind = from->m_kind;
    m_name.clear();

    if (m_kind == kCellExternalImage && from->m_external) {
        // The copy is made before the original moves, but the move happens either way. If copying
        // fails, this cell still has the image and the other one falls back to a kind that needs
        // no external source; its background then stays where it is.
        std::unique_ptr<CCellImageSource> copy = CopySource(from->m_external.get(), 10, 20);
        m_external = std::move(from->m_external);
        if (!copy) {
            const ICellOwner* owner = qlm::GetActiveCellOwner();
            from->m_kind = owner && owner->IsBlankTable() ? kCellNoImage : kCellDocumentImage;
            return;
        }
        from->m_external = std::move(copy);
    }
    if (from->m_background) {
        std::unique_ptr<CCellImageSource> copy = CopySource(from->m_background.get(), 30, 40);
        m_background = std::move(from->m_background);
        // A failed copy leaves the other cell without a background, while this cell keeps the
        // original.
        from->m_background = std::move(copy);
    }
}

// Counts from one, row first: row 0, column 2 gives "1x3".
void CCell::GetSizeText(std::string* out) const {
    *out = std::to_string(m_row + 1) + "x" + std::to_string(m_column + 1);
}

// Leaves the text empty when no owner is active. Otherwise it ends in a dot, ready for an
// extension: base "page" at row 1, column 0 with the size gives "page2x1.".
void CCell::GetFileTitle(std::string* out, const std::string& base, BOOL addSize) const {
    out->clear();
    if (!qlm::GetActiveCellOwner())
        return;
    *out = base;
    if (addSize) {
        std::string size;
        GetSizeText(&size);
        *out += size;
    }
    *out += ".";
}

// A refused name leaves the old one in place.
BOOL CCell::SetName(const std::string& name) {
    if (!qlm::IsSafeOutputName(name))
        return FALSE;
    m_name = name;
    return TRUE;
}

// Kind 0 is named after the page (the table key), kind 1 after its external
// image; "-" and the size text follow when the table has more than one cell.
// What a file name may not hold ("..", separators) is replaced, so every
// cell gets a name of its own.
void CCell::GetFileName(std::string* out, BOOL withExtension) {
    const ICellOwner* owner = qlm::GetActiveCellOwner();
    if (m_kind == kCellNoImage) {
        m_name.clear();
    } else if (m_name.empty()) {
        std::string base;
        if (m_kind == kCellExternalImage)
            base = m_external ? GetFileTitlePart(m_external->GetPath()) : std::string();
        else if (owner)
            base = owner->GetTableKey();
        std::string size;
        if (!base.empty() && owner && owner->GetCellCount() > 1) {
            // With the key "page" and four cells, row 0, column 1 becomes "page-1x2".
            GetSizeText(&size);
            size.insert(0, "-");
        }
        // The size text and a three-letter extension must still fit into
        // the 255 bytes of a file name.
        if (!base.empty()) {
            // Only the base is cut, so the position that tells the cells apart survives. With
            // "-1x2" the base may have 255 - 4 - 4 = 247 bytes.
            base = qlm::CutToUtf8Bytes(qlm::MakeSafeOutputName(base), 255 - 4 - size.size());
            SetName(base + size);
        }
    }
    *out = m_name;
    if (!withExtension)
        return;
    const CCellOpti* settings = &m_opti;
    // An external image's own settings decide the extension when it has them, otherwise the cell's
    // do.
    if (m_kind == kCellExternalImage && m_external && m_external->GetSettings())
        settings = m_external->GetSettings();
    const char* extension = settings->GetExtension();
    *out += ".";
    if (extension)
        *out += extension;
}

void CCell::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The order of writing is the format: kind, two references, then properties, settings and
        // rollovers, and loading must read them the same way. Position, rectangle and name are not
        // stored.
        ar << std::int32_t(m_kind) << std::uint32_t(SourceReference(m_external.get()))
           << std::uint32_t(SourceReference(m_background.get()));
        ar.WriteObject(&m_prop);
        ar.WriteObject(&m_opti);
        ar.WriteObject(&m_java);
        return;
    }
    std::int32_t kind = 0;
    std::uint32_t externalRef = 0, backgroundRef = 0;
    ar >> kind >> externalRef >> backgroundRef;
    if (kind < kCellDocumentImage || kind > kCellNoImage)
        qlm::ThrowArchiveException();
    // All three objects are read into temporaries before a member changes, so a damaged archive
    // throws with the cell still intact and the temporaries are freed.
    std::unique_ptr<CCellProp> prop = ar.ReadOwnedObject<CCellProp>();
    if (!prop)
        qlm::ThrowArchiveException();
    std::unique_ptr<CCellOpti> opti = ar.ReadOwnedObject<CCellOpti>();
    if (!opti)
        qlm::ThrowArchiveException();
    std::unique_ptr<CCellJava> java = ar.ReadOwnedObject<CCellJava>();
    if (!java)
        qlm::ThrowArchiveException();

    m_holder.Clear(FALSE);
    m_prop.Assign(prop.get());
    m_opti.CopyFrom(opti.get());
    // Checked only now because the whole record has to be read to leave the archive at its end.
    // Kind, references and rollovers then keep their present values.
    if (m_propertiesOnly)
        return;

    // The sources and rollover images named by the snapshot are resolved by
    // the undo items; the cell keeps the kind with the references.
    m_kind = kind;
    m_loadedExternalRef = externalRef;
    m_loadedBackgroundRef = backgroundRef;
    qlm::NormaliseRolloverFlags();
    for (int e = 0; e < kRolloverEventCount; ++e)
        m_java.Entry(e).TakeLoaded(java->Entry(e));
}
