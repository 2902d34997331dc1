/*
 * Keeps what a cell does on each mouse event: the cells that change, their images, a state image
 * path and a sound, and carries this through snapshots. Images are stored as ids, not as pictures,
 * so a load leaves numbers in m_ownRef and m_targetRefs, and ResolveReferences has to run
 * afterwards to turn them into live images. An entry's target flags and target images are lists
 * indexed by cell. Which image an entry offers depends on the scope the active cell owner reports,
 * while the current event and the enable flags are program-wide and not held per cell.
 */
#include "cell_java.h"

#include "archive.h"
#include "cell_owner.h"
#include "codepage.h"
#include "prefer_settings.h"

#include <algorithm>
#include <cstring>
#include <new>

QLM_IMPLEMENT_SERIAL(CCellJava, CObject, 40)

namespace {

bool SingleCellScope() {
    const ICellOwner* owner = qlm::GetActiveCellOwner();
    return !owner || owner->IsSingleCellRollover();
}

// The length is measured in GB18030, the stored form, not in the UTF-8 of the field. A path of 259
// stored bytes passes and one of 260 is refused, because the last byte of the stored field is kept
// for the terminating zero.
BOOL SetPathField(std::string& field, const std::string& path) {
    if (qlm::Gb18030Length(path) > std::size_t(CRolloverState::kPathBytes - 1))
        return FALSE;
    field = path;
    return TRUE;
}

// The array starts zeroed and at most 259 bytes are copied in, so the field has a terminator and a
// fixed length whatever the path. The path is shortened before it is converted.
void WritePathField(CArchive& ar, const std::string& path) {
    BYTE bytes[CRolloverState::kPathBytes] = {};
    const std::string gb = qlm::Utf8ToGb18030(qlm::CutToGb18030Bytes(path, sizeof(bytes) - 1));
    std::memcpy(bytes, gb.data(), std::min(gb.size(), sizeof(bytes) - 1));
    ar.Write(bytes, sizeof(bytes));
}

// The field may come from anywhere: it ends at its first zero byte, and at
// byte 259 when it has none.
std::string ReadPathField(CArchive& ar) {
    char bytes[CRolloverState::kPathBytes];
    ar.Read(bytes, sizeof(bytes));
    bytes[sizeof(bytes) - 1] = 0;
    return qlm::Gb18030ToUtf8(std::string_view(bytes, std::strlen(bytes)));
}

} // namespace

DWORD SourceReference(const CCellImageSource* source) {
    return source ? source->GetId() : 0;
}

// CRolloverState --------------------------------------------------------------

CRolloverState::CRolloverState() = default;
CRolloverState::~CRolloverState() = default;

// In the all-cells scope neither the flags nor cellCount matter here, unlike in FindNextTarget,
// which wants a set flag as well as the own image.
CCellImageSource* CRolloverState::GetFirstTarget(int cellCount) const {
    if (!SingleCellScope())
        return m_ownImage.get();
    const int index = FindFirstTarget(cellCount);
    return index >= 0 ? GetTargetImage(index) : nullptr;
}

int CRolloverState::FindFirstTarget(int cellCount) const {
    return FindNextTarget(cellCount, -1);
}

// Starts at after + 1 but not below 0, so -1 begins a search and passing the last result continues
// it. With flags {0, 1, 1}, an image at index 2 only and the rollover-cells scope, a search after
// -1 skips 0 for its flag and 1 for its missing image and returns 2.
int CRolloverState::FindNextTarget(int cellCount, int after) const {
    const bool single = SingleCellScope();
    const int end = std::min(cellCount, GetTargetCount());
    for (int i = std::max(after + 1, 0); i < end; ++i) {
        if (!m_targetFlags[std::size_t(i)])
            continue;
        if (single ? GetTargetImage(i) != nullptr : m_ownImage != nullptr)
            return i;
    }
    return -1;
}

// Pending references go with the images, so a later ResolveReferences cannot refill an entry that
// was reset. As the image list is now empty while the flags keep their length, SetTargetImage
// refuses every index until the list is sized again.
void CRolloverState::ResetImages() {
    m_targetImages.clear();
    m_ownImage.reset();
    m_targetRefs.clear();
    m_ownRef = 0;
    ClearReleased();
}

BOOL CRolloverState::ResetTargets(int cellCount, int self) {
    ResetImages();
    m_targetFlags.clear();
    if (cellCount < 0)
        return FALSE;
    try {
        m_targetFlags.assign(std::size_t(cellCount), 0);
        m_targetImages.resize(std::size_t(cellCount));
    } catch (const std::bad_alloc&) {
        // The flags may have been sized before the images ran out of memory, so both are emptied
        // to keep the two lists the same length.
        m_targetFlags.clear();
        m_targetImages.clear();
        return FALSE;
    }
    if (self >= 0 && self < cellCount)
        m_targetFlags[std::size_t(self)] = 1;
    // A self outside the list sets no flag but is still stored, so m_chosenTarget is not always a
    // valid index.
    m_chosenTarget = self;
    return TRUE;
}

BOOL CRolloverState::SetStateImagePath(const std::string& path) {
    return SetPathField(m_stateImagePath, path);
}

BOOL CRolloverState::SetSoundPath(const std::string& path) {
    return SetPathField(m_soundPath, path);
}

int CRolloverState::GetTargetFlag(int cell) const {
    return cell >= 0 && cell < GetTargetCount() ? m_targetFlags[std::size_t(cell)] : 0;
}

void CRolloverState::SetTargetFlag(int cell, int value) {
    if (cell >= 0 && cell < GetTargetCount())
        m_targetFlags[std::size_t(cell)] = value;
}

CCellImageSource* CRolloverState::GetTargetImage(int cell) const {
    return cell >= 0 && std::size_t(cell) < m_targetImages.size()
               ? m_targetImages[std::size_t(cell)].get()
               : nullptr;
}

BOOL CRolloverState::SetTargetImage(int cell, std::unique_ptr<CCellImageSource> image) {
    if (cell < 0 || std::size_t(cell) >= m_targetImages.size())
        return FALSE;
    m_targetImages[std::size_t(cell)] = std::move(image);
    return TRUE;
}

void CRolloverState::SetOwnImage(std::unique_ptr<CCellImageSource> image) {
    m_ownImage = std::move(image);
}

// Matches the held images with the loaded references slot by slot, which leaves ResolveReferences
// only the rest to fill. With held ids {5, 7} and loaded references {5, 9}, image 5 stays in slot
// 0 and its reference becomes 0, image 7 goes to the pool, and slot 1 stays empty with reference 9
// pending.
void CRolloverState::TakeLoaded(CRolloverState& loaded) {
    m_stateImagePath = loaded.m_stateImagePath;
    m_soundPath = loaded.m_soundPath;
    // A held image named by the snapshot stays where it is; any other waits
    // in the released pool, since the undo item may still ask for it.
    if (loaded.m_ownRef) {
        if (SourceReference(m_ownImage.get()) == loaded.m_ownRef) {
            m_ownRef = 0;
        } else {
            if (m_ownImage)
                m_released.push_back(std::move(m_ownImage));
            m_ownRef = loaded.m_ownRef;
        }
    }
    std::vector<std::unique_ptr<CCellImageSource>> images(loaded.m_targetRefs.size());
    std::vector<DWORD> refs(loaded.m_targetRefs.size(), 0);
    for (std::size_t i = 0; i < m_targetImages.size(); ++i) {
        if (!m_targetImages[i])
            continue;
        const DWORD id = SourceReference(m_targetImages[i].get());
        // Only the same slot counts as a match. An image that the snapshot puts in another slot
        // goes to the pool, where TakeReleased finds it by its id. The bound is tested first
        // because the held list may be longer than the loaded one.
        if (i < images.size() && loaded.m_targetRefs[i] == id)
            images[i] = std::move(m_targetImages[i]);
        else
            m_released.push_back(std::move(m_targetImages[i]));
    }
    // A kept image has to have reference 0, since ResolveReferences replaces the image of each
    // slot whose reference is not 0.
    for (std::size_t i = 0; i < refs.size(); ++i)
        if (!images[i])
            refs[i] = loaded.m_targetRefs[i];
    m_targetImages = std::move(images);
    m_targetRefs = std::move(refs);
    m_targetFlags = loaded.m_targetFlags;
    loaded.m_targetImages.clear();
    loaded.m_targetRefs.clear();
    m_soundFlag = loaded.m_soundFlag;
    m_chosenTarget = loaded.m_chosenTarget;
}

// The image leaves the pool when it is handed out, so a second reference with the same id gets
// null here and goes on to the caller's resolver.
std::unique_ptr<CCellImageSource> CRolloverState::TakeReleased(DWORD ref) {
    for (auto it = m_released.begin(); it != m_released.end(); ++it) {
        if (SourceReference(it->get()) == ref) {
            std::unique_ptr<CCellImageSource> image = std::move(*it);
            m_released.erase(it);
            return image;
        }
    }
    return nullptr;
}

void CRolloverState::ClearReleased() {
    m_released.clear();
}

// CCellJava -------------------------------------------------------------------

CCellJava::CCellJava() {
    // A current event of 0 or more is left alone, so creating further cells does not change it. A
    // preference outside the range of events gives event 0.
    if (qlm::CurrentRolloverEvent() < 0) {
        int event = 0;
        GetRolloverEvent(&event);
        qlm::SetCurrentRolloverEvent(event >= 0 && event < kRolloverEventCount ? event : 0);
    }
}

CCellJava::~CCellJava() = default;

void CCellJava::ResetImages() {
    for (CRolloverState& entry : m_entries)
        entry.ResetImages();
}

// Snapshot form, 32-bit little-endian values: the current event, then per
// entry: enable flag, two reserved zeros, chosen target, state image path
// (260 bytes), sound path (260 bytes), sound flag, own image reference, the
// active document's cell count, the number n of set target flags below that
// count and n pairs (target index, target image reference).
void CCellJava::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        const ICellOwner* owner = qlm::GetActiveCellOwner();
        const int cellCount = owner ? std::max(owner->GetCellCount(), 0) : 0;
        ar << std::int32_t(qlm::CurrentRolloverEvent());
        for (int e = 0; e < kRolloverEventCount; ++e) {
            const CRolloverState& entry = m_entries[std::size_t(e)];
            // An entry takes 552 bytes plus 8 per pair: four values (16), two paths (520) and four
            // more values (16). With two set flags that makes 568 bytes.
            ar << std::int32_t(qlm::RolloverEventEnabled(e)) << std::int32_t(0) << std::int32_t(0)
               << std::int32_t(entry.m_chosenTarget);
            WritePathField(ar, entry.m_stateImagePath);
            WritePathField(ar, entry.m_soundPath);
            ar << std::int32_t(entry.m_soundFlag)
               << std::uint32_t(SourceReference(entry.GetOwnImage())) << std::int32_t(cellCount);
            const int end = std::min(cellCount, entry.GetTargetCount());
            // The pairs are counted beforehand because n is stored ahead of them. Both loops need
            // the same end and the same test, or the loader would read a wrong number of pairs.
            std::int32_t n = 0;
            for (int i = 0; i < end; ++i)
                if (entry.m_targetFlags[std::size_t(i)])
                    ++n;
            ar << n;
            for (int i = 0; i < end; ++i)
                if (entry.m_targetFlags[std::size_t(i)])
                    ar << std::int32_t(i)
                       << std::uint32_t(SourceReference(entry.GetTargetImage(i)));
        }
        return;
    }

    // Everything is read and checked before anything changes.
    const ICellOwner* owner = qlm::GetActiveCellOwner();
    // Without an active document the limit is 0, so a snapshot with any cell count above 0 is
    // refused.
    const int maxCells = owner ? std::max(owner->GetCellCount(), 0) : 0;
    std::int32_t event = 0;
    ar >> event;
    if (event < 0 || event >= kRolloverEventCount)
        qlm::ThrowArchiveException();
    std::array<CRolloverState, kRolloverEventCount> loaded;
    int enabled[kRolloverEventCount] = {};
    for (int e = 0; e < kRolloverEventCount; ++e) {
        CRolloverState& entry = loaded[std::size_t(e)];
        std::int32_t flag = 0, reserved1 = 0, reserved2 = 0, chosen = 0;
        ar >> flag >> reserved1 >> reserved2 >> chosen;
        enabled[e] = flag;
        entry.m_chosenTarget = chosen;
        entry.m_stateImagePath = ReadPathField(ar);
        entry.m_soundPath = ReadPathField(ar);
        std::int32_t soundFlag = 0, cellCount = 0, n = 0;
        std::uint32_t ownRef = 0;
        ar >> soundFlag >> ownRef >> cellCount >> n;
        if (cellCount < 0 || cellCount > maxCells || n < 0 || n > cellCount)
            qlm::ThrowArchiveException();
        // A pair is two 32-bit values, hence 8 bytes: n = 3 needs 24 bytes still to come.
        ar.EnsureAvailable(std::uint64_t(n), 8);
        entry.m_soundFlag = soundFlag;
        entry.m_ownRef = ownRef;
        entry.m_targetFlags.assign(std::size_t(cellCount), 0);
        entry.m_targetRefs.assign(std::size_t(cellCount), 0);
        for (std::int32_t k = 0; k < n; ++k) {
            std::int32_t index = 0;
            std::uint32_t ref = 0;
            ar >> index >> ref;
            // A flag that is already set means the index came earlier in this entry, so repeated
            // targets are refused too. With cellCount 4, each of 0 to 3 is accepted once.
            if (index < 0 || index >= cellCount || entry.m_targetFlags[std::size_t(index)])
                qlm::ThrowArchiveException();
            entry.m_targetFlags[std::size_t(index)] = 1;
            entry.m_targetRefs[std::size_t(index)] = ref;
        }
    }
    qlm::SetCurrentRolloverEvent(event);
    for (int e = 0; e < kRolloverEventCount; ++e) {
        qlm::SetRolloverEventEnabled(e, enabled[e]);
        CRolloverState& entry = m_entries[std::size_t(e)];
        // This has to precede the assignments below, as it clears m_ownRef and m_targetRefs.
        entry.ResetImages();
        CRolloverState& source = loaded[std::size_t(e)];
        entry.m_stateImagePath = std::move(source.m_stateImagePath);
        entry.m_soundPath = std::move(source.m_soundPath);
        entry.m_soundFlag = source.m_soundFlag;
        entry.m_chosenTarget = source.m_chosenTarget;
        entry.m_ownRef = source.m_ownRef;
        entry.m_targetFlags = std::move(source.m_targetFlags);
        entry.m_targetRefs = std::move(source.m_targetRefs);
        // ResolveReferences stops at the shorter of the reference and image lists, so without
        // these null slots no target image would be filled in.
        entry.m_targetImages.resize(entry.m_targetFlags.size());
    }
}
