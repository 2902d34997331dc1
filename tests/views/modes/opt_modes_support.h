// The optimiser pane over the real frames-and-cells bar and a document with a
// picture, for the emphasis-area and mask modes: a link that answers the
// pane's navigator questions from the bar, a frame that records status texts
// and failures, and mouse input sent to the original pane at image points.
#pragma once

#include "panels_test_support.h"

#include "aik_image.h"
#include "base_image.h"
#include "cell.h"
#include "command_ids.h"
#include "dlg_optimizer.h"
#include "frame_list.h"
#include "image_pane.h"
#include "opt_mode.h"
#include "owned_ptr.h"
#include "q32base.h"
#include "ui_settings.h"
#include "undo_manager.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qlm::test {

// It forwards the pane's questions to the bar, apart from the cell count, which comes from the
// document. Neither pointer is checked for null, so both must be set before the pane gets the
// link.
class NavigatorLink final : public IOptimizerNavigator {
public:
    CCellNavigator* bar = nullptr;
    CQSlicerDoc* doc = nullptr;

    CellImageProvider* Provider() override { return bar; }
    int GetSelectedCell() override { return bar->GetSelectedCell(); }
    int GetImageType() override { return bar->GetImageType(); }
    int GetCellCount() override { return doc->GetCellCount(); }
    BOOL IsRolloverImageChanged() override { return bar->IsRolloverImageChanged(); }
    BOOL IsSharedRolloverSource() override { return bar->IsSharedRolloverSource(); }
    BOOL IsDocumentImageSelected() override { return bar->IsDocumentImageSelected(); }
    void SetOptimizerMode(int mode) override { bar->SetOptimizerMode(mode); }
    void SelectCell(int cell) override { bar->SelectCell(cell); }
    const COriginalFormat* GetOriginalFormat() override { return nullptr; }
    BOOL GetSourceImageAndSettings(CLMBaseImage** image, CLMEArea** area) override {
        return bar->GetSourceImageAndSettings(image, area);
    }
    BOOL GetSourcePart(RECT* part) override { return bar->GetSourcePart(part); }
    // The image comes out of the bar's holder. The result is null when the bar has no images to
    // give, or when the held object is of another type, since the cast then yields null. The
    // backdrop is fetched only because the call returns both.
    CQAikImage* GetDisplayImage() override {
        COwnedPtr* image = nullptr;
        COwnedPtr* backdrop = nullptr;
        if (!bar->GetDisplayImages(&image, &backdrop) || !image) return nullptr;
        CObject* held = nullptr;
        image->Get(&held);
        return dynamic_cast<CQAikImage*>(held);
    }
    int GetSelectedFrame() override { return bar->GetOptimizerFrame(); }
};

// It keeps the latest text for each status pane, but every failure in order of arrival, so a test
// can see repeated reports. Menus, beeps and messages are swallowed so that nothing waits for a
// user.
class StatusFrame final : public IOptimizerFrame {
public:
    CQSlicerDoc* doc = nullptr;
    std::map<int, std::string> status;
    std::vector<std::pair<UINT, int>> failures;
    CQSlicerDoc* Document() override { return doc; }
    void SetStatusText(int pane, const std::string& text) override { status[pane] = text; }
    void PopupMenu(int, const QPoint&, UINT) override {}
    void UpdatePropertyBar() override {}
    void Beep() override {}
    void ReportFailure(UINT message, int sub) override { failures.emplace_back(message, sub); }
    void ShowMessage(UINT) override {}
};

using PixelFn = std::function<COLORREF(int, int)>;

// A picture for the screenshots: a gradient, a uniform disc centred at
// (90, 100) and a yellow bar.
inline COLORREF Photo(int x, int y) {
    const int dx = x - 90, dy = y - 100;
    // The ellipse equation is multiplied out to stay in whole numbers. The half-axes are 60 across
    // and 45 down, so the shape covers x 30..150 and y 55..145.
    if (dx * dx * 45 * 45 + dy * dy * 60 * 60 <= 60 * 60 * 45 * 45) return RGB(30, 80, 160);
    if (x >= 200 && x < 290 && y >= 130 && y < 160) return RGB(240, 200, 40);
    // At 320 x 200 the channels reach at most 199, 209 and 154, so none overflows a byte.
    return RGB(120 + x / 4, 160 + y / 4, 90 + (x + y) / 8);
}

// The settings and flags are global, so the fixture saves them, gives each test the same starting
// values and puts the saved ones back afterwards.
class ModeFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        qlm::SetDisplayDepthOverride(24);
        // The copies must be taken before the assignments below, or TearDown would restore the
        // test's values.
        m_ui = UiSettings;
        m_flags = UiFlags;
        UiFlags &= ~(kUiCellMode | kUiOptimizedOnly | kUiCheckerboard | kUiMaskNearColours);
        UiSettings.emphasisTolerance = 32;
        UiSettings.maskFade = 100;
        UiSettings.maskAdjustment = 0;
        UiSettings.maskNearTolerance = 0;
        // The link and the status frame get their pointers before the pane sees them, because the
        // link uses its own without a check.
        link.bar = navigator;
        link.doc = &doc;
        status.doc = &doc;
        parent.resize(900, 500);
        parent.show();
        pane = new CDlgOptimizer(&parent);
        pane->SetNavigator(&link);
        pane->SetFrame(&status);
        pane->PlaceIn(QRect(0, 0, 900, 500));
    }
    void TearDown() override {
        qlm::SetDisplayDepthOverride(0);
        UiSettings = m_ui;
        UiFlags = m_flags;
    }

    // The document shows the picture, cut evenly into cells, in the
    // Optimizer mode, and the pane is shown.
    void Picture(int width, int height, int rows, int columns, const PixelFn& pixel) {
        ASSERT_EQ(doc.DocImage().CreateBlank(1, width, height, 24), 1);
        // The cast to size_t comes first, so the whole product is computed in the wider type.
        std::vector<BYTE> rgb(std::size_t(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF c = pixel(x, y);
                BYTE* p = &rgb[(std::size_t(y) * width + x) * 3];
                // The bytes go in red, green, blue order, whatever the layout of a COLORREF.
                p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
            }
        // The pixels must be in the frame before the steps below, which build the frame image, the
        // work image and the cells one after another.
        ASSERT_TRUE(buf32MergeMem(doc.DocImage().GetFrame(0)->buffer, 0, 0, rgb.data(), width,
                                  height));
        ASSERT_TRUE(doc.MakeFrameImage());
        doc.SetWorkModeValue(kWorkModeOptimizer);
        ASSERT_TRUE(doc.SelectFrame(0));
        ASSERT_TRUE(doc.BuildWorkImage());
        ASSERT_TRUE(doc.MakeEvenGrid(rows, columns, TRUE));
        Refill();
        pane->ShowPane(TRUE);
    }

    COriginalImagePane* Original() const { return pane->OriginalPane(); }
    // The tool is looked up on each call, so a test gets the current one after a change of mode or
    // tool.
    CPaneTool* Tool() const { return Original()->GetCurrentTool(); }
    void UseTool(UINT id) { doc.SetCurrentTool(int(id)); }

    // The widget point of an image point of the original pane.
    QPoint At(int x, int y) const {
        // The conversion overwrites the point in place. Tests use the result both for mouse events
        // and for reading a grabbed picture, so a click and its check hit the same spot.
        POINT p{x, y};
        Original()->ImagePointToClient(&p);
        return QPoint(int(p.x) + 2, int(p.y) + 2);
    }
    // sendEvent calls the handler directly, so its effects can be checked as soon as this returns.
    // As Qt expects, the button is the one that changed and the held set is the state after the
    // event: a release names the left button but holds none.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QWidget* w = Original();
        QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    void Press(QPoint at) { Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void Release(QPoint at) { Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // Passing false for held sends a plain hover, with no button down.
    void Move(QPoint at, bool held = true) {
        Mouse(QEvent::MouseMove, at, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton);
    }
    // Only the double-click event itself is sent, without the press and release that come before
    // it with a real mouse.
    void DoubleClick(QPoint at) {
        Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    }
    // The stop halfway gives the tool two moves between press and release, not a single jump.
    void Drag(QPoint from, QPoint to) {
        Press(from);
        Move((from + to) / 2);
        Move(to);
        Release(to);
    }
    void Click(QPoint at) {
        Press(at);
        Release(at);
    }
    void Key(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(Original(), &event);
    }

    int UndoCount() { return doc.UndoManager().GetUndoCount(); }
    std::string UndoName() {
        std::string name;
        doc.UndoManager().GetUndoName(&name, 0);
        return name;
    }
    // Notes every item's written file; Rewritten then tells whether every
    // item was written again (each write takes a new file).
    void NoteFiles() {
        m_files = Files();
    }
    bool Rewritten() const {
        const std::vector<std::string> now = Files();
        // An empty list or a changed number of items counts as not rewritten, so the answer can't
        // be true for want of items.
        if (now.empty() || now.size() != m_files.size()) return false;
        // One unchanged item is enough to fail: from {a, b} to {c, b} gives false. A new path must
        // also exist on disk.
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i].empty() || now[i] == m_files[i] || !std::filesystem::exists(now[i]))
                return false;
        return true;
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        CFrameList* list = pane->GetFrameList();
        for (int i = 0; i < list->GetCount(); ++i) {
            std::string path;
            list->GetItem(i)->GetFilePath(&path);
            files.push_back(path);
        }
        return files;
    }
    // A PNG of width x height with its alpha from the function.
    std::string MaskPng(const std::string& name, int width, int height,
                        const std::function<int(int, int)>& alpha) {
        // This format isn't premultiplied and PNG is lossless, so each alpha value reaches the
        // file exactly, even beside a colour of 90.
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(90, 90, 90, alpha(x, y)));
        std::filesystem::create_directories(env.WorkDir());
        const std::string path = env.WorkDir() + "/" + name;
        // EXPECT is used here because ASSERT can't stand in a function that returns a value.
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    // A plain PNG of that size loaded into the cell, which becomes kind 1.
    void LoadIntoCell(int cell, int width, int height) {
        PreferFlags &= ~kPreferSnapToImage;
        QImage picture(width, height, QImage::Format_RGB888);
        picture.fill(QColor(1, 2, 3));
        std::filesystem::create_directories(env.WorkDir());
        const std::string path = env.WorkDir() + "/cell" + std::to_string(cell) + ".png";
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        // The cell is selected and the file answer queued before the load command, which takes its
        // target and its path from them.
        navigator->SelectCell(cell);
        prompts.fileAnswers = {path};
        navigator->OnLoadImage();
        ASSERT_EQ(doc.GetCell(cell)->GetKind(), kCellExternalImage);
    }
    bool BoxShown(const char* text) const {
        for (const auto& box : prompts.boxes)
            if (box.text.find(text) != std::string::npos) return true;
        return false;
    }

    // The application exists before the members' widgets.
    struct App {
        App() { TestApplication(); }
    } m_app;
    NavigatorLink link;
    StatusFrame status;
    // This widget is built together with the fixture, before SetUp runs, and Qt needs an
    // application object first. Members are built in order of declaration, so m_app must stay
    // above it.
    QWidget parent;
    CDlgOptimizer* pane = nullptr;

private:
    UiSettingsData m_ui{};
    DWORD m_flags = 0;
    // It stays empty until NoteFiles is called, and Rewritten returns false as long as it is.
    std::vector<std::string> m_files;
};

} // namespace qlm::test
