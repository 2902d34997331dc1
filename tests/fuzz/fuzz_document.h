// The document of the targets whose input is applied to one: a fresh
// document on a small picture with a line each way and a cell text, a
// snapshot of what an import may change, and the check of the slice lines.
#pragma once

#include "fuzz_application.h"
#include "fuzz_files.h"
#include "fuzz_lines.h"
#include "slicer_doc.h"

#include <QtGui/QImage>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qlm::fuzz {

inline constexpr int kDocumentWidth = 120;
inline constexpr int kDocumentHeight = 60;

// The application (offscreen) and the picture, made at the first call.
inline const std::string& DocumentPicture(const FuzzFiles& files) {
    static const std::string path = [&] {
        StartFuzzApplication();
        const std::string picture = files.folder + "/picture.png";
        QImage image(kDocumentWidth, kDocumentHeight, QImage::Format_RGB32);
        image.fill(QColor(10, 120, 200));
        if (!image.save(QString::fromStdString(picture), "PNG")) std::abort();
        return picture;
    }();
    return path;
}

// A document on the picture with a vertical line at 40 and a horizontal one
// at 20 (four cells), the second cell's text "kept".
inline std::unique_ptr<CQSlicerDoc> OpenFuzzDocument(const FuzzFiles& files) {
    auto doc = std::make_unique<CQSlicerDoc>();
    if (!doc->OnOpenDocument(DocumentPicture(files))) std::abort();
    CSLineMgr* lines = doc->GetLines();
    if (!lines->AddSegment(40, 0, kDocumentHeight, TRUE) ||
        !lines->AddSegment(20, 0, kDocumentWidth, FALSE) || !doc->UpdateCellsFromLines(kCellsFromLines))
        std::abort();
    doc->GetCell(1)->Prop().m_alt = "kept";
    return doc;
}

// What a refused import must leave as it was.
struct DocumentState {
    std::vector<std::array<int, 3>> vertical, horizontal;
    std::vector<std::string> cellTexts;
    std::vector<int> rollovers;
    int areas = 0;
    bool operator==(const DocumentState&) const = default;
};

inline DocumentState Snapshot(const CQSlicerDoc& doc) {
    DocumentState state;
    for (const CSLineSeg& seg : doc.GetLines()->GetSegments(TRUE))
        state.vertical.push_back({seg.m_position, seg.m_start, seg.m_end});
    for (const CSLineSeg& seg : doc.GetLines()->GetSegments(FALSE))
        state.horizontal.push_back({seg.m_position, seg.m_start, seg.m_end});
    for (int i = 0; i < doc.GetCellCount(); ++i) {
        const CCell* cell = doc.GetCell(i);
        state.cellTexts.push_back(cell->Prop().m_alt);
        state.cellTexts.push_back(cell->Prop().GetLink().GetUrl());
        for (int event = 0; event < kRolloverEventCount; ++event) {
            const CRolloverState& entry = cell->Java().Entry(event);
            state.rollovers.push_back(entry.m_chosenTarget);
            state.cellTexts.push_back(entry.GetStateImagePath());
        }
    }
    state.areas = doc.ImageMap().GetCount();
    return state;
}

} // namespace qlm::fuzz
