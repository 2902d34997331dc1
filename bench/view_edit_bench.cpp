// Times slice-line edits in the slicer view, driven offscreen as a user
// drives it: from the mouse release that ends the drag to the end of the
// repaint it causes. Not run by CI.
//
//   view_edit_bench PHOTO [RUNS]
//
// PHOTO is opened as the document (a 4000 x 3000 photo for the figures of
// bench/README.md); RUNS lines are added and RUNS lines moved (default 7).
// Prints each time and the medians in milliseconds.
#include "q32base.h"
#include "slice_tool.h"
#include "slicer_doc.h"
#include "slicer_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Counts the paints of the view, so that a run that painted nothing is told.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_edit_bench PHOTO [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    qlm::SetUpProcessMemory();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The settings and temporary files of this run stay in a folder of its own.
    char folder[] = "/tmp/qlm_view_bench_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string root = folder;
    setenv("QLM_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("QLM_TEMP_DIR", (root + "/temp").c_str(), 1);

    QApplication app(argc, argv);
    CQSlicerDoc doc;
    QElapsedTimer open;
    open.start();
    if (!doc.LoadImageFile(argv[1])) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    doc.SetWorkModeValue(kWorkModeSlicer);
    if (!doc.SelectFrame(0) || !doc.MakeEvenGrid(1, 1, TRUE)) return 1;
    const int width = doc.WorkImage().Width(), height = doc.WorkImage().Height();
    std::printf("document %d x %d opened in %.0f ms\n", width, height, double(open.elapsed()));

    CQSlicerView view;
    view.resize(1280, 900);
    view.SetDocument(&doc);
    view.ShowModeTabs(TRUE);
    view.show();
    view.RefreshView(TRUE);
    Settle();
    PaintCounter counter;
    view.installEventFilter(&counter);
    for (QObject* child : view.findChildren<QWidget*>()) child->installEventFilter(&counter);

    auto at = [&](int x, int y) { return view.DocumentToWidget(POINT{x, y}); };
    // Times one drag from `from` to `to`: the release and the repaint after it.
    auto timedDrag = [&](POINT from, POINT to) {
        QTest::mousePress(&view, Qt::LeftButton, {}, at(from.x, from.y));
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(&view, at(from.x + (to.x - from.x) * i / 4,
                                       from.y + (to.y - from.y) * i / 4));
        Settle();
        const int paintsBefore = counter.paints;
        QElapsedTimer timer;
        timer.start();
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at(to.x, to.y));
        Settle();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (counter.paints == paintsBefore) std::fprintf(stderr, "warning: no repaint\n");
        return ms;
    };

    // Lines go where the view shows the document.
    const int spanY = std::min(height, 800) - 20;
    std::vector<double> adds, moves;
    std::vector<int> added;
    doc.SetCurrentTool(kToolAddSliceLine);
    for (int i = 0; i < runs; ++i) {
        const int x = 60 + i * 150;
        if (x >= std::min(width, 1200)) break;
        const double ms = timedDrag(POINT{x, 10}, POINT{x, 10 + spanY});
        adds.push_back(ms);
        added.push_back(x);
        std::printf("add line x=%d: %.1f ms, %d cells\n", x, ms, doc.GetCellCount());
    }
    doc.SetCurrentTool(kToolEyedropper);
    for (std::size_t i = 0; i < added.size(); ++i) {
        const int x = added[i];
        const double ms = timedDrag(POINT{x, 400}, POINT{x + 40, 400});
        moves.push_back(ms);
        std::printf("move line x=%d to %d: %.1f ms\n", x, x + 40, ms);
    }
    std::printf("median add: %.1f ms, median move: %.1f ms (%zu runs each)\n", Median(adds),
                Median(moves), adds.size());
    view.SetDocument(nullptr);
    return 0;
}
