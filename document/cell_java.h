// The rollover data of a cell: one entry per mouse event, each with the
// cells that event changes and their rollover images, the page-size state
// image of the all-cells scope with this cell's piece of it, and a sound.
#pragma once

#include "cell_image_source.h"
#include "object.h"
#include "rollover_state.h"
#include "wintypes.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CRolloverState {
public:
    // The stored form of a path: 260 bytes, GB18030, zero-terminated.
    static constexpr int kPathBytes = 260;

    CRolloverState();
    ~CRolloverState();
    CRolloverState(const CRolloverState&) = delete;
    CRolloverState& operator=(const CRolloverState&) = delete;

    // All-cells scope: the own image; rollover-cells scope: the image of the
    // first target whose flag is set and that has one; else null. The scope
    // is the active document's (rollover cells when there is none).
    CCellImageSource* GetFirstTarget(int cellCount) const;
    // The first (next after `after`) index below cellCount whose flag is set
    // and that has an image (all-cells scope: this entry's own image); -1.
    int FindFirstTarget(int cellCount) const;
    int FindNextTarget(int cellCount, int after) const;

    // Deletes the target images (the list becomes empty) and the own image;
    // the flags stay.
    void ResetImages();
    // Both lists sized to cellCount: flags 0 except `self`, images null,
    // chosen target self. Old images are deleted. FALSE when memory runs out
    // (the lists are then empty).
    BOOL ResetTargets(int cellCount, int self);

    // Paths are UTF-8 here; a path whose stored form does not fit in 259
    // bytes is refused (FALSE, nothing changed).
    const std::string& GetStateImagePath() const { return m_stateImagePath; }
    BOOL SetStateImagePath(const std::string& path);
    const std::string& GetSoundPath() const { return m_soundPath; }
    BOOL SetSoundPath(const std::string& path);

    int GetTargetCount() const { return int(m_targetFlags.size()); }
    int GetTargetFlag(int cell) const;
    void SetTargetFlag(int cell, int value);
    // The rollover image of a target, or null; SetTargetImage takes ownership
    // and deletes the image it replaces (FALSE for an index outside the list).
    CCellImageSource* GetTargetImage(int cell) const;
    BOOL SetTargetImage(int cell, std::unique_ptr<CCellImageSource> image);
    CCellImageSource* GetOwnImage() const { return m_ownImage.get(); }
    void SetOwnImage(std::unique_ptr<CCellImageSource> image);
    // Take the own image or a target's image out of the entry (null when
    // there is none); the undo items move live sources between cells.
    std::unique_ptr<CCellImageSource> TakeOwnImage() { return std::move(m_ownImage); }
    std::unique_ptr<CCellImageSource> TakeTargetImage(int cell) {
        if (cell < 0 || std::size_t(cell) >= m_targetImages.size())
            return nullptr;
        return std::move(m_targetImages[std::size_t(cell)]);
    }

    int m_soundFlag = 0;
    int m_chosenTarget = 0;

    // After a load: the stored references of the own image and of each
    // target image (0 none), which the undo items resolve against the live
    // sources. Held images whose id equals the loaded reference are kept;
    // the others wait in the released pool until ResolveReferences.
    DWORD m_ownRef = 0;
    std::vector<DWORD> m_targetRefs;

    // Gives each pending reference its image: first one of the released
    // images with that id, else what `resolve` returns (may be null). The
    // released images left over are deleted.
    template <typename Resolver> void ResolveReferences(Resolver&& resolve);

private:
    friend class CCellJava;
    friend class CCell;

    // Moves the other entry's loaded data into this one (paths, flags,
    // references, sound, chosen target).
    void TakeLoaded(CRolloverState& loaded);
    std::unique_ptr<CCellImageSource> TakeReleased(DWORD ref);
    void ClearReleased();

    std::vector<std::unique_ptr<CCellImageSource>> m_targetImages;
    std::string m_stateImagePath;
    std::unique_ptr<CCellImageSource> m_ownImage;
    std::vector<int> m_targetFlags;
    std::string m_soundPath;
    std::vector<std::unique_ptr<CCellImageSource>> m_released;
};

class CCellJava : public CObject {
    QLM_DECLARE_SERIAL(CCellJava)

public:
    // Four empty entries; sets the program-wide current event from the
    // preferences when it is still negative.
    CCellJava();
    ~CCellJava() override;
    CCellJava(const CCellJava&) = delete;
    CCellJava& operator=(const CCellJava&) = delete;

    // Snapshot form (see the definition). Loading checks every count and
    // index against the active document's cell count and the bytes left,
    // and changes nothing (here or in the program-wide state) on failure.
    void Serialize(CArchive& ar) override;
    void ResetImages();

    CRolloverState& Entry(int event) { return m_entries[std::size_t(event)]; }
    const CRolloverState& Entry(int event) const { return m_entries[std::size_t(event)]; }

private:
    std::array<CRolloverState, kRolloverEventCount> m_entries;
};

// An in-process identity of a source: its id, which is never reused within a
// run, so a deleted source is never taken for a live one; 0 for null.
DWORD SourceReference(const CCellImageSource* source);

template <typename Resolver> void CRolloverState::ResolveReferences(Resolver&& resolve) {
    if (m_ownRef) {
        std::unique_ptr<CCellImageSource> image = TakeReleased(m_ownRef);
        if (!image)
            image = resolve(m_ownRef);
        m_ownImage = std::move(image);
        m_ownRef = 0;
    }
    for (std::size_t i = 0; i < m_targetRefs.size() && i < m_targetImages.size(); ++i) {
        const DWORD ref = m_targetRefs[i];
        if (!ref)
            continue;
        std::unique_ptr<CCellImageSource> image = TakeReleased(ref);
        if (!image)
            image = resolve(ref);
        m_targetImages[i] = std::move(image);
    }
    m_targetRefs.clear();
    ClearReleased();
}
