// CCellImageHolder: the last written output file of a cell, an optimiser
// entry or an image source, with the image read back from it. The holder
// owns the file: whoever empties or destroys a holder deletes it.
#pragma once

#include "aik_image.h"
#include "object.h"
#include "wintypes.h"

#include <memory>
#include <string>
#include <vector>

class CCellImageHolder {
public:
    // marksDocument: emptying or loading marks the active document
    // modified. Holders of previews pass false, so that a cancelled preview
    // leaves the document as it was.
    explicit CCellImageHolder(bool marksDocument = true);
    ~CCellImageHolder();
    CCellImageHolder(const CCellImageHolder&) = delete;
    CCellImageHolder& operator=(const CCellImageHolder&) = delete;

    // Marks the document modified; drops the parts when asked; deletes the
    // held file. The image stays.
    void Clear(BOOL freeParts);
    // Holds the file at path (the same path still on disk only updates the
    // kept flag). The image, when given, is taken; else the file is read on
    // the first GetImage (its header is checked now). A missing file or an
    // unreadable one leaves the holder empty.
    void Load(const char* path, int kept, std::unique_ptr<CQAikImage> image = nullptr);
    // The held image, decoded from the file when first asked for.
    CQAikImage* GetImage(CQAikImage** out) const;
    // Deletes the file and the image.
    void Release();
    // Takes the other's flags, path and parts; the file moves to this holder
    // when it exists. The file this holder held before is deleted.
    void TakeFrom(CCellImageHolder* other);

    BOOL IsEmpty() const { return m_empty != 0; }
    int GetKept() const { return m_kept; }
    const std::string& GetPath() const { return m_path; }
    std::vector<std::unique_ptr<CObject>>& Parts() { return m_parts; }

private:
    void MarkModified() const;
    void DeleteFile() const;

    BYTE m_kept = 1;
    BYTE m_empty = 1;
    std::string m_path;
    std::vector<std::unique_ptr<CObject>> m_parts;
    mutable std::unique_ptr<CQAikImage> m_image;
    mutable bool m_pending = false; // m_image is still to be read from m_path
    bool m_marksDocument;
};
