#include "cell_image_holder.h"

#include "cell_owner.h"
#include "files.h"
#include "image_probe.h"
#include "temp_files.h"

#include <cstdio>

namespace {

// One image for a held file: animations are flattened to full-canvas frames.
std::unique_ptr<CQAikImage> Flattened(std::unique_ptr<CQAikImage> image) {
    if (image->GetFrameCount() <= 1)
        return image;
    return std::unique_ptr<CQAikImage>(image->CloneFullCanvas());
}

std::unique_ptr<CQAikImage> ReadImage(const char* path) {
    auto image = std::make_unique<CQAikImage>();
    if (image->Load(path, TRUE, TRUE) <= 0)
        return nullptr;
    return Flattened(std::move(image));
}

bool HasKnownHeader(const char* path) {
    for (qlm::ProbeKind kind : {qlm::ProbeKind::Jpeg, qlm::ProbeKind::Png, qlm::ProbeKind::Gif}) {
        const qlm::ImageProbe probe = qlm::ProbeImage(path, kind);
        if (probe.known)
            return probe.width > 0 && probe.height > 0 && probe.frames > 0;
    }
    return false;
}

} // namespace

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
    m_pending = false;
    m_path.clear();
    m_empty = 1;
    m_kept = 1;
    if (!path || !*path || !FileExists(path))
        return;
    m_path = path;
    if (!image) {
        // Most held files are never looked at again: a header the decoder
        // knows is enough to hold one, and the pixels are read on demand.
        if (HasKnownHeader(path)) {
            m_pending = true;
            m_kept = BYTE(kept);
            m_empty = 0;
            return;
        }
        image = ReadImage(path);
        if (!image) {
            m_kept = BYTE(kept);
            return;
        }
    } else if (!(image = Flattened(std::move(image)))) {
        return;
    }
    m_image = std::move(image);
    m_kept = BYTE(kept);
    m_empty = 0;
}

CQAikImage* CCellImageHolder::GetImage(CQAikImage** out) const {
    if (!m_empty && m_pending) {
        m_pending = false;
        m_image = ReadImage(m_path.c_str());
    }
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
    m_pending = false;
}

void CCellImageHolder::TakeFrom(CCellImageHolder* other) {
    if (!other || other == this)
        return;
    if (!m_path.empty()) {
        DeleteFile();
        m_path.clear();
    }
    m_pending = false; // the image read so far stays, as the parts move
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
