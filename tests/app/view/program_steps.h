// Steps the program tests of the view share: slicing the started photo in
// two and listing the files a frame list holds.
#pragma once

#include "command_ids.h"
#include "frame_list.h"
#include "main_frame.h"
#include "slicer_doc.h"
#include "slicer_view.h"

#include <QTest>

#include <string>
#include <vector>

namespace qlm::test {

// Draws a full-height slice line at x = 100 with the add-line tool; true when
// the document then has two cells.
inline bool SliceInTwoAt100(CMainFrame* frame) {
    CQSlicerView* view = frame->GetSlicerView();
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    if (!view || !doc || !frame->ExecuteCommand(kCmdToolAddLine))
        return false;
    auto at = [view](int x, int y) { return view->DocumentToWidget(POINT{x, y}); };
    QTest::mousePress(view, Qt::LeftButton, {}, at(100, 10));
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, at(100, 10 + 20 * i));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(100, 90));
    return doc->GetCellCount() == 2;
}

inline std::vector<std::string> WrittenPaths(const CFrameList& list) {
    std::vector<std::string> paths;
    for (int i = 0; i < list.GetCount(); ++i) {
        std::string path;
        list.GetItem(i)->GetFilePath(&path);
        paths.push_back(path);
    }
    return paths;
}

} // namespace qlm::test
