// The frames-and-cells navigator: its lists, its queries about cells, the
// frame entries filled from it, cell names and loads, and the bars in step.
#include "panels_test_support.h"

#include "aik_image.h"
#include "auto_width_combo.h"
#include "cell.h"
#include "doc_image_stats.h"
#include "frame_list.h"
#include "icon_button.h"
#include "rollover_state.h"

#include <QImage>

#include <filesystem>
#include <QLineEdit>
#include <QListWidget>

namespace qlm::test {
namespace {

// Adds picture files and cell names to the shared panel fixture, whose Grid call lays out a page
// by width, height, rows and columns, and optionally a work mode. Tests act on the navigator's
// controls and then check the document, the other bar and the calls recorded by the host.
class CellNavigator : public PanelFixture {
protected:
    std::string Png(const std::string& name, int width, int height) {
        QImage pixels(width, height, QImage::Format_RGB888);
        pixels.fill(QColor(10, 200, 30));
        const std::string path = env.WorkDir() + "/" + name;
        // The folder must exist before the save, because QImage does not create it.
        std::filesystem::create_directories(env.WorkDir());
        EXPECT_TRUE(pixels.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    std::string Name(int cell) {
        std::string name;
        doc.GetCell(cell)->GetFileName(&name, FALSE);
        return name;
    }
};

TEST_F(CellNavigator, FrameAndCellLists) {
    CAutoWidthCombo* frames = navigator->FrameCombo();
    navigator->FillFrameList(1, 0);
    ASSERT_EQ(frames->count(), 1);
    EXPECT_EQ(frames->itemText(0), QStringLiteral("Frame1"));
    // An empty list disables the combo and leaves no selection, rather than keeping the frame from
    // the fill before.
    navigator->FillFrameList(0, 0);
    EXPECT_FALSE(frames->isEnabled());
    EXPECT_EQ(frames->currentIndex(), -1);

    auto* previous = static_cast<CIconButton*>(navigator->Control(8003));
    auto* next = static_cast<CIconButton*>(navigator->Control(8002));
    navigator->FillFrameList(3, 0);
    // With three frames the ends matter: frame 0 has nothing before it, frame 2 nothing after it,
    // and frame 1 enables both buttons.
    const struct {
        int frame;
        bool previous, next;
    } steps[] = {{0, false, true}, {1, true, true}, {2, true, false}};
    for (const auto& s : steps) {
        navigator->SelectFrame(s.frame);
        EXPECT_EQ(previous->IsOwnEnabled() != 0, s.previous) << s.frame;
        EXPECT_EQ(next->IsOwnEnabled() != 0, s.next) << s.frame;
    }

    Grid(90, 30, 1, 3);
    QListWidget* cells = navigator->CellList();
    ASSERT_EQ(cells->count(), 3);
    EXPECT_EQ(cells->item(0)->text(), QStringLiteral("Row_1 x Col_1"));
    EXPECT_EQ(cells->item(2)->text(), QStringLiteral("Row_1 x Col_3"));
}

TEST_F(CellNavigator, OptimiserOffersTheCellsImageTypes) {
    Grid(60, 30, 1, 2, kWorkModeOptimizer);
    navigator->SelectCell(1);
    ASSERT_EQ(navigator->TypeCombo()->count(), 1);
    EXPECT_EQ(navigator->TypeCombo()->itemText(0), QStringLiteral("单元格图像"));
    doc.TableBackground().m_enabled = 1;
    doc.TableBackground().m_isFile = 1;
    // Selecting a cell works out the offered types again, so the table background enabled above
    // now appears as a second entry.
    navigator->SelectCell(0);
    ASSERT_EQ(navigator->TypeCombo()->count(), 2);
    EXPECT_EQ(navigator->TypeCombo()->itemText(1), QStringLiteral("表格背景图像"));
}

TEST_F(CellNavigator, QueriesAboutEmptyMissingAndSharedCells) {
    Grid(60, 40, 2, 2);
    doc.GetCell(1)->SetKind(kCellNoImage);
    // Earlier calls may have left an error recorded. Resetting first makes the check below speak
    // for these two queries alone: a cell without an image is an ordinary answer, not an error.
    c32ResetDLLErrInfo();
    EXPECT_TRUE(navigator->IsEmptyCell(1));
    EXPECT_EQ(navigator->GetSourceImage(1), nullptr);
    EXPECT_FALSE(ErrorRecorded());
    navigator->SelectCell(1);
    EXPECT_TRUE(navigator->NameEdit()->text().isEmpty());
    EXPECT_FALSE(navigator->NameEdit()->isEnabled());

    RECT rect{1, 2, 3, 4};
    // Four cells are numbered 0 to 3, so 4 is just past the end. The rectangle starts with
    // non-zero sides to show that the failing call clears it, and the OR is 0 only if all four
    // sides are.
    navigator->GetCellRect(&rect, 4);
    EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0);
    const DllErrInfo recorded = c32GetDLLErrInfo();
    EXPECT_EQ(recorded.id, 1001u);
    EXPECT_EQ(recorded.module, 9999);
    EXPECT_EQ(recorded.sub, 1550);
    EXPECT_EQ(recorded.step, 10);

    // The rollover image in multiple-cell scope is cut from one page image.
    doc.SetWorkModeValue(kWorkModeOptimizer);
    doc.SetMultiCellRollover(TRUE);
    navigator->TypeCombo()->addItem(QStringLiteral("翻转图像"));
    navigator->TypeCombo()->setCurrentIndex(navigator->TypeCombo()->count() - 1);
    // The handler is called directly so that the choice is taken up whether or not changing the
    // row already did so.
    navigator->OnTypeChosen();
    ASSERT_EQ(navigator->GetImageType(), kSourceRollover);
    EXPECT_TRUE(navigator->UsesDocumentImage(0));
    EXPECT_TRUE(navigator->IsSharedRolloverSource());
    // Starting from 0 shows that the call writes the colour. COLORREF(-1) cannot be mistaken for a
    // real colour, since RGB() leaves the top byte zero.
    COLORREF colour = 0;
    EXPECT_TRUE(navigator->GetTransparentColor(0, &colour));
    EXPECT_EQ(colour, COLORREF(-1));
}

// Index 0 of the arrays holds the answers of the first query and index 1 those of the second.
TEST_F(CellNavigator, SecondSetQueryReturnsTheHeldObjects) {
    Grid(60, 40, 1, 2);
    CCellOpti* settings[2] = {};
    CCellImageHolder* file[2] = {};
    COwnedPtr* source[2] = {};
    COwnedPtr* backdrop[2] = {};
    CLMEArea* area[2] = {};
    ASSERT_TRUE(navigator->GetSourceImageSet(1, &settings[0], &file[0], &source[0], &backdrop[0],
                                             &area[0]));
    EXPECT_EQ(settings[0], &doc.GetCell(1)->Opti());
    EXPECT_FALSE(source[0]->IsEmpty());
    // An opaque cell's backdrop waits for the frame list to ask for it.
    EXPECT_TRUE(backdrop[0]->IsEmpty());
    // Counted after the first query, which may cut and make images. Equal counters afterwards show
    // that the second one reused the contents, which equal holder pointers alone would not prove.
    const qlm::DocImageStats before = qlm::DocImageCounters();
    ASSERT_TRUE(navigator->GetSourceImageSet(1, &settings[1], &file[1], &source[1], &backdrop[1],
                                             &area[1]));
    EXPECT_EQ(source[1], source[0]);
    EXPECT_EQ(backdrop[1], backdrop[0]);
    EXPECT_EQ(file[1], file[0]);
    EXPECT_EQ(qlm::DocImageCounters().cellSourcesCut, before.cellSourcesCut);
    EXPECT_EQ(qlm::DocImageCounters().cellImagesMade, before.cellImagesMade);
    EXPECT_EQ(navigator->GetSourceImage(1), navigator->GetSourceImage(1));
}

TEST_F(CellNavigator, FrameEntryFilledFromTheBar) {
    Grid(64, 48, 2, 2);
    CFrameItem item;
    // A 64 x 48 page in two rows and two columns has cells of 32 x 24, so cell 3, the bottom right
    // one, spans (32, 24) to (64, 48). The original size is that of the cell, not of the page.
    ASSERT_TRUE(item.InitFromBar(navigator, 3));
    EXPECT_FALSE(item.IsIncomplete());
    EXPECT_TRUE(item.IsInPlace());
    RECT r;
    item.GetSourceRect(&r);
    EXPECT_EQ(r.left, 32);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(r.bottom, 48);
    int width = 0, height = 0;
    ASSERT_TRUE(item.GetOriginalSize(&width, &height));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
}

TEST_F(CellNavigator, NamesLoadsAndSnap) {
    Grid(64, 48, 2, 2);
    // Loads here do not snap: snapping derives the cells anew.
    PreferFlags &= ~kPreferSnapToImage;
    navigator->SelectCell(0);
    const std::string old = Name(0);
    QLineEdit* edit = navigator->NameEdit();
    // An emptied name keeps the old one; another cell's name is refused.
    const struct {
        // The rows run in order on one cell, and a refused name must also be put back in the edit
        // field. The last row is accepted, so the cell is called "front" from then on.
        std::string typed;
        std::string kept;
    } edits[] = {{"", old}, {Name(1), old}, {"a/b", old}, {"front", "front"}};
    for (const auto& e : edits) {
        edit->setText(QString::fromStdString(e.typed));
        navigator->OnNameEditDone();
        EXPECT_EQ(Name(0), e.kept) << e.typed;
        EXPECT_EQ(edit->text().toStdString(), e.kept) << e.typed;
    }
    // Three names are refused but two messages appear: the empty one is restored silently, while
    // the duplicate and the one with a slash are reported.
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_NE(prompts.boxes[0].text.find("此名称已经存在!"), std::string::npos);

    // A file named ".png" loads but leaves the name.
    prompts.fileAnswers = {Png(".png", 10, 8)};
    navigator->OnLoadImage();
    EXPECT_EQ(doc.GetCell(0)->GetKind(), kCellExternalImage);
    EXPECT_EQ(Name(0), "front");

    // A load names the cell after the file and copies its settings.
    prompts.fileAnswers = {Png("logo.png", 20, 12)};
    navigator->OnLoadImage();
    EXPECT_EQ(Name(0), "logo");
    const CCellImageSource* external = doc.GetCell(0)->GetExternalSource();
    ASSERT_NE(external, nullptr);
    // The cell takes over the loaded picture's format, so its settings agree with the file.
    EXPECT_EQ(doc.GetCell(0)->Opti().format, external->GetSettings()->format);
    EXPECT_EQ(navigator->Control(1359)->property("text").toString(), QStringLiteral("20x12"));

    // Snapping on request works although the preference is off: the cell shrinks from 32 x 24 to
    // the picture's 20 x 12. It comes last because it derives the cells anew.
    navigator->OnSnap();
    const RECT r = doc.GetCell(0)->GetRect();
    EXPECT_EQ(r.right - r.left, 20);
    EXPECT_EQ(r.bottom - r.top, 12);
}

TEST_F(CellNavigator, BarsStayOnOneCell) {
    Grid(60, 40, 2, 2);
    // Building the grid may already have called the host; clearing the record ties the calls below
    // to the row change.
    host.calls.clear();
    navigator->CellList()->setCurrentRow(3);
    EXPECT_EQ(doc.GetCurrentCell(), 3);
    EXPECT_TRUE(host.Called("InvertCellFrame"));
    EXPECT_EQ(rollover->CellCombo()->currentIndex(), 3);
    // The other direction: a cell chosen in the rollover bar must move both the document and the
    // navigator's list.
    rollover->CellCombo()->setCurrentIndex(1);
    EXPECT_EQ(doc.GetCurrentCell(), 1);
    EXPECT_EQ(navigator->CellList()->currentRow(), 1);
}

// In the optimiser mode a cell chosen after entering it re-runs the pane
// first; choosing the image type again rebuilds the frames and re-runs it.
TEST_F(CellNavigator, OptimiserModeRefreshes) {
    Grid(60, 40, 1, 2, kWorkModeOptimizer);
    // The pending mark works once: the next cell choice re-runs the pane and clears it.
    navigator->SetRefreshPending(TRUE);
    host.calls.clear();
    navigator->CellList()->setCurrentRow(1);
    ASSERT_FALSE(host.calls.empty());
    // The first call is checked here, since the re-run must come before the rest of the selection
    // work. After a type choice below it is the last call that counts, because the frames are
    // rebuilt before it.
    EXPECT_EQ(host.calls.front(), "OptimizerRefresh 1");
    EXPECT_FALSE(navigator->IsRefreshPending());
    EXPECT_EQ(doc.GetCurrentCell(), 1);

    host.calls.clear();
    navigator->TypeCombo()->setCurrentIndex(0);
    // Row 0 may already be current, and Qt signals no change then, so the handler is called
    // directly.
    navigator->OnTypeChosen();
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), "OptimizerRefresh 1");
    EXPECT_EQ(navigator->GetImageType(), kSourceCellImage);
    EXPECT_EQ(navigator->FrameCombo()->count(), doc.GetFrameCount());
}

} // namespace
} // namespace qlm::test

namespace qlm::test {
namespace {

// Records the navigator's type, target and frame count at each re-run.
class RefreshRecorder final : public IDocHost {
public:
    bool HasView() override { return true; }
    void OptimizerRefresh(BOOL optimise) override {
        // Re-runs that arrive before the navigator is set are ignored.
        if (!navigator) return;
        runs.push_back({optimise, navigator->GetImageType(), navigator->GetRolloverTarget(),
                        navigator->FrameCombo()->count()});
    }
    struct Run {
        BOOL optimise;
        int type, target, frames;
    };
    std::vector<Run> runs;
    CCellNavigator* navigator = nullptr;
};

TEST_F(CellNavigator, ChoosingARolloverTargetRebuildsThenReRuns) {
    Grid(60, 40, 1, 2, kWorkModeOptimizer);
    doc.SetMultiCellRollover(FALSE);
    const int event = doc.GetRolloverState();
    CRolloverState& entry = doc.GetCell(0)->Java().Entry(event);
    // The target table is sized to the cell count first, so that the entry for cell 1 exists when
    // its flag and picture are set.
    ASSERT_TRUE(entry.ResetTargets(doc.GetCellCount(), 0));
    auto picture = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(picture->LoadFile(Png("over.png", 30, 40).c_str()));
    entry.SetTargetFlag(1, 1);
    // Ownership of the picture moves to the rollover entry; the local pointer is empty afterwards.
    ASSERT_TRUE(entry.SetTargetImage(1, std::move(picture)));
    // Selecting the cell after its target has a picture is what brings the rollover type into the
    // list, as the second entry.
    navigator->SelectCell(0);
    ASSERT_EQ(navigator->TypeCombo()->count(), 2);

    RefreshRecorder recorder;
    recorder.navigator = navigator;
    // Declared after the recorder, so it is destroyed first and the host is not left pointing at a
    // dead object.
    ScopedDocHost use(&recorder);
    navigator->TypeCombo()->setCurrentIndex(1);
    navigator->OnTypeChosen();
    ASSERT_EQ(navigator->GetImageType(), kSourceRollover);
    ASSERT_EQ(navigator->TargetList()->count(), 1);
    // The result is the number of the target cell, not of the list row: the list has a single row,
    // 0, and it stands for cell 1.
    EXPECT_EQ(navigator->GetRolloverTarget(), 1);
    ASSERT_FALSE(recorder.runs.empty());
    // The last run counts: by then the type, the target and the frame list must all describe the
    // rollover picture, whose plain PNG gives one frame.
    const RefreshRecorder::Run last = recorder.runs.back();
    EXPECT_TRUE(last.optimise);
    EXPECT_EQ(last.type, kSourceRollover);
    EXPECT_EQ(last.target, 1);
    EXPECT_EQ(last.frames, 1);
    // The set query now answers from the target's picture.
    SIZE size{};
    navigator->GetSourceSize(&size, 1);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(size.cy, 40);
}

} // namespace
} // namespace qlm::test
