#include "cell_image_holder.h"

#include "cell_owner.h"
#include "files.h"
#include "temp_files.h"

#include <cstdio>

CCellImageHolder::CCellImageHolder(bool marksDocument) : m_marksDocument(marksDocument) {}

CCellImageHolder::~CCellImageHolder() {
    DeleteFile();
}

void CCellImageHolder::MarkModified() const {
    if (!m_marksDocument)
        return;
    if (ICellOwner* owner = qlm::GetActiveCellOwner())
        owner->SetModifiedFlag(TRUE);
}

// Held files are the writer's temporary files; a path that somehow names a
// file outside the temporary root is never deleted.
void CCellImageHolder::DeleteFile() const {
    if (m_path.empty() || !FileExists(m_path))
        return;
    if (qlm::IsInsideTempRoot(m_path))
        std::remove(m_path.c_str());
}

void CCellImageHolder::Clear(BOOL freeParts) {
    MarkModified();
    if (freeParts)
        m_parts.clear();
    if (!m_empty) {
        DeleteFile();
        m_path.clear();
        m_empty = 1;
    }
}

void CCellImageHolder::Load(const char* path, int kept, std::unique_ptr<CQAikImage> image) {
    // Paths are compared exactly: on this platform names differing in case
    // are different files.
    if (path && !m_path.empty() && m_path == path && FileExists(m_path)) {
        m_kept = BYTE(kept);
        m_empty = 0;
        return;
    }
    MarkModified();
    DeleteFile();
    m_image.reset();
    m_path.clear();
    m_empty = 1;
    m_kept = 1;
    if (!path || !*path || !FileExists(path))
        return;
    m_path = path;
    if (!image) {
        image = std::make_unique<CQAikImage>();
        if (image->Load(path, TRUE, TRUE) <= 0) {
            m_kept = BYTE(kept);
            return;
        }
    }
    if (image->GetFrameCount() > 1) {
        std::unique_ptr<CQAikImage> flat(image->CloneFullCanvas());
        if (!flat)
            return;
        image = std::move(flat);
    }
    m_image = std::move(image);
    m_kept = BYTE(kept);
    m_empty = 0;
}

CQAikImage* CCellImageHolder::GetImage(CQAikImage** out) const {
    CQAikImage* image = m_empty ? nullptr : m_image.get();
    if (out)
        *out = image;
    return image;
}

void CCellImageHolder::Release() {
    if (m_empty)
        return;
    m_empty = 1;
    DeleteFile();
    m_path.clear();
    m_image.reset();
}

void CCellImageHolder::TakeFrom(CCellImageHolder* other) {
    if (!other || other == this)
        return;
    if (!m_path.empty()) {
        DeleteFile();
        m_path.clear();
    }
    m_kept = other->m_kept;
    m_empty = other->m_empty;
    m_path = other->m_path;
    m_parts = std::move(other->m_parts);
    other->m_parts.clear();
    if (m_empty) {
        m_path.clear();
        m_kept = 1;
    } else if (FileExists(m_path)) {
        other->m_empty = 1;
        other->m_path.clear();
        m_kept = 1;
    } else {
        m_path.clear();
        m_empty = 1;
        m_kept = 1;
        other->Clear(TRUE);
    }
}
