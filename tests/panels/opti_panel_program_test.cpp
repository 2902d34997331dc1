// The optimisation panel in the running program on a photo: the JPEG page
// drives the real pane, and the panel's pages are photographed for a person
// to look at.
#include "../app/app_test_support.h"
#include "cell_opti.h"
#include "command_ids.h"
#include "commit_timer.h"
#include "control_command.h"
#include "dlg_optimizer.h"
#include "indexed_option_page.h"
#include "main_frame.h"
#include "opti_panel.h"
#include "option_page.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"
#include "ui_settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace qlm::test {
namespace {

// A 320 x 200 JPEG with smooth shading and fine texture, so quality matters.
std::string MakeJpegPhoto(const std::string& folder) {
    std::filesystem::create_directories(folder);
    QImage pixels(320, 200, QImage::Format_RGB888);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            // The texture runs from -40 to 40 and is added to red and blue but taken from green.
            // At x = 160 red is 127 plus texture, so at most 167; near the edges the sum can leave
            // 0 to 255, hence the clamps.
            const int texture = int(40 * std::sin(x * 0.7) * std::cos(y * 0.9));
            pixels.setPixelColor(x, y,
                                 QColor(std::clamp(x * 255 / 320 + texture, 0, 255),
                                        std::clamp(y * 255 / 200 - texture, 0, 255),
                                        std::clamp(128 + texture, 0, 255)));
        }
    const std::string path = folder + "/photo.jpg";
    // An empty path reports a failed save, which StartInOptimizerMode turns into its own message.
    return pixels.save(QString::fromStdString(path), "JPEG", 90) ? path : std::string();
}

// Joins all digits of the readout, so separators do not matter: "12,345" gives 12345. Text without
// digits gives 0, which the checks for a size above 0 catch.
long long Bytes(const QString& readout) {
    QString digits;
    for (QChar c : readout)
        if (c.isDigit()) digits += c;
    return digits.toLongLong();
}

void Shoot(QWidget* widget, const char* name) {
    // Lets pending layout and paint work finish, so the picture shows the settled state.
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(QLM_SCREENSHOT_DIR));
    widget->grab().save(QStringLiteral(QLM_SCREENSHOT_DIR "/") + QString::fromUtf8(name));
}

// The program on the photo in the Optimizer mode, the pages' advanced parts
// hidden.
class OptiPanelProgram : public ::testing::Test {
protected:
    void TearDown() override {
        // The frame is null when the start failed, and then there is nothing to close.
        if (frame) {
            // Clears the changes made by the test, so closing has nothing unsaved to ask about.
            frame->GetSlicerDoc()->SetModifiedFlag(FALSE);
            frame->close();
            app.ExitInstance();
        }
        // The flags are global and the start clears three of them, so the value saved at
        // construction is put back for later tests.
        UiFlags = m_flags;
        SetDisplayDepthOverride(0);
        // Objects given to deleteLater normally go only in an event loop, and none runs after the
        // test, so they are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ::testing::AssertionResult StartInOptimizerMode() {
        // Each step returns its own failure text, so the caller's ASSERT_TRUE stops the test and
        // says how far the start came.
        const std::string photo = MakeJpegPhoto(env.WorkDir());
        if (photo.empty()) return ::testing::AssertionFailure() << "no photo";
        frame = StartShownInSlicerMode(app, photo);
        if (!frame) return ::testing::AssertionFailure() << "no frame";
        // Cleared before the Optimizer mode is entered, so the pages open without their advanced
        // parts whatever the stored settings say.
        UiFlags &= ~(kUiJpegAdvanced | kUiGifAdvanced | kUiPngAdvanced);
        if (!frame->ExecuteCommand(kCmdWorkModeFirst + 3))
            return ::testing::AssertionFailure() << "no Optimizer mode";
        QCoreApplication::processEvents();
        pane = frame->GetSlicerView()->Optimizer();
        panel = GetOptiProp();
        if (!panel || !panel->GetWindow()) return ::testing::AssertionFailure() << "no panel";
        return ::testing::AssertionSuccess();
    }

    // The application exists before the members' widgets.
    struct App {
        App() { TestApplication(); }
    } m_app;
    ScopedTestEnv env;
    ScriptedPrompts prompts;
    ScopedWidgetWindows windows;
    // Read while the fixture is constructed, before a test can change the flags.
    const DWORD m_flags = UiFlags;
    TestSlicerApp app;
    CMainFrame* frame = nullptr;
    CDlgOptimizer* pane = nullptr;
    CDlgOptiProp* panel = nullptr;
};

TEST_F(OptiPanelProgram, JpegQualityReoptimisesThePhoto) {
    ASSERT_TRUE(StartInOptimizerMode());
    // The photo is a JPEG and opens in format 0, so the JPEG page is the one in use.
    ASSERT_EQ(pane->GetCurrentFormat(), 0);
    CJpegOptionPage* jpeg = panel->JpegPage();
    ASSERT_NE(jpeg->GetWindow(), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(jpeg->Control(9073))->text(),
              QString::number(pane->GetCurrentCellOpti()->jpegOptions.quality));
    Shoot(panel->GetWindow(), "panel-jpeg.png");

    qobject_cast<QLineEdit*>(jpeg->Control(9073))->setText(QStringLiteral("75"));
    // The edit takes effect through a one-shot timer. Firing it here applies the new quality at
    // once, without a wait.
    COneShotTimer::FireAllPending();
    const long long at75 = Bytes(pane->ControlText(kOptOptimizedSize));
    qobject_cast<QLineEdit*>(jpeg->Control(9073))->setText(QStringLiteral("40"));
    COneShotTimer::FireAllPending();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->GetCurrentCellOpti()->jpegOptions.quality, 40);
    const long long at40 = Bytes(pane->ControlText(kOptOptimizedSize));
    EXPECT_GT(at75, 0);
    // The same photo at a lower quality must come out smaller, which proves that the edit reached
    // the encoder and not just the setting.
    EXPECT_LT(at40, at75);

    // Compress to size runs the pane's search for the scripted target; the
    // page then shows the quality the search found.
    prompts.compressBySizeAnswers.push_back(at40 * 3 / 4);
    auto* compress = qobject_cast<QPushButton*>(jpeg->Control(9115));
    ASSERT_NE(compress, nullptr);
    ASSERT_TRUE(compress->isVisibleTo(jpeg->GetWindow()));
    // The target has to be queued before the click, because the prompt is answered during it.
    compress->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.compressBySizeRequests.size(), 1u);
    const int found = pane->GetCurrentCellOpti()->jpegOptions.quality;
    // The target is three quarters of the size at quality 40, so the search has to go below 40.
    EXPECT_LT(found, 40);
    EXPECT_EQ(qobject_cast<QLineEdit*>(jpeg->Control(9073))->text(), QString::number(found));
    const long long compressed = Bytes(pane->ControlText(kOptOptimizedSize));
    EXPECT_GT(compressed, 0);
    // The search moves in whole quality steps and may miss the target a little, so a tenth of the
    // old size is allowed on top. If quality 40 gave 8000 bytes, the target is 6000 and up to 6800
    // passes.
    EXPECT_LE(compressed, at40 * 3 / 4 + at40 / 10);
    EXPECT_TRUE(prompts.boxes.empty());

    qobject_cast<QPushButton*>(jpeg->Control(9117))->click();
    Shoot(panel->GetWindow(), "panel-jpeg-advanced.png");
    // The second click folds the advanced part away again after the picture.
    qobject_cast<QPushButton*>(jpeg->Control(9117))->click();

    // GIF, greyscale.
    SendCommand(panel->GetWindow(), 9052, BN_CLICKED, nullptr);
    ASSERT_EQ(pane->GetCurrentFormat(), 1);
    auto* gifType = qobject_cast<QComboBox*>(panel->GifPage()->Control(1341));
    ASSERT_NE(gifType, nullptr);
    gifType->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, so the user's choice is imitated. The list
    // index is not the stored value: item 1 stores colour type 2.
    emit gifType->activated(1);
    EXPECT_EQ(pane->GetCurrentCellOpti()->gifOptions.colourType, 2);
    Shoot(panel->GetWindow(), "panel-gif-grey.png");

    // PNG, true colour.
    SendCommand(panel->GetWindow(), 9053, BN_CLICKED, nullptr);
    ASSERT_EQ(pane->GetCurrentFormat(), 2);
    auto* pngType = qobject_cast<QComboBox*>(panel->PngPage()->Control(1343));
    pngType->setCurrentIndex(0);
    emit pngType->activated(0);
    EXPECT_EQ(pane->GetCurrentCellOpti()->pngOptions.kind, 0);
    Shoot(panel->GetWindow(), "panel-png-truecolour.png");
}

// Whatever page the panel shows (a format's page, the emphasis area or the
// mask), it keeps its height, so the two image panes above it stay put.
TEST_F(OptiPanelProgram, PagesKeepThePanelsHeightAndThePanesInPlace) {
    ASSERT_TRUE(StartInOptimizerMode());
    struct Layout {
        int panelHeight;
        QRect original, optimized;
        bool operator==(const Layout&) const = default;
    };
    const auto layout = [&] {
        QCoreApplication::processEvents();
        // Positions are taken in window coordinates, so a shift of any parent in between shows up
        // as well.
        const auto place = [](QWidget* w) {
            return QRect(w->mapTo(w->window(), QPoint()), w->size());
        };
        return Layout{panel->GetWindow()->height(), place(pane->OriginalPane()),
                      place(pane->OptimizedPane())};
    };
    const Layout first = layout();
    // Guards against a comparison of empty rectangles, which would pass without proving anything.
    EXPECT_GT(first.original.height(), 0);
    // Visits GIF, PNG, the emphasis area and the mask, then returns to the first tab and to JPEG,
    // so the way back is checked too.
    const std::function<void()> steps[] = {
        [&] { SendCommand(panel->GetWindow(), 9052, BN_CLICKED, nullptr); },
        [&] { SendCommand(panel->GetWindow(), 9053, BN_CLICKED, nullptr); },
        [&] { panel->TabControl()->setCurrentIndex(1); },
        [&] { panel->TabControl()->setCurrentIndex(2); },
        [&] { panel->TabControl()->setCurrentIndex(0); },
        [&] { SendCommand(panel->GetWindow(), 9051, BN_CLICKED, nullptr); },
    };
    int step = 0;
    for (const auto& act : steps) {
        act();
        const Layout now = layout();
        // Each layout is compared with the first one and not with the one before, so small shifts
        // cannot add up unnoticed. The step number tells which action moved something.
        EXPECT_EQ(now.panelHeight, first.panelHeight) << step;
        EXPECT_EQ(now.original, first.original) << step;
        EXPECT_EQ(now.optimized, first.optimized) << step;
        ++step;
    }
    Shoot(frame, "optimizer-panel-pages.png");
}

} // namespace
} // namespace qlm::test
