// The Preview mode: the program started on an image with the embedded
// browser made by a fake control (every build), made to fail (no Preview
// mode), and the real web engine control where the build has it.
#include "../app_test_support.h"
#include "cmd_target.h"
#include "command_ids.h"
#include "control_bars.h"
#include "main_frame.h"
#include "owner_draw_tab_ctrl.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"
#include "ui_settings.h"
#include "web_browser.h"
#include "widget_services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#if QLM_HAVE_WEBENGINE
#include <QWebEngineView>
#endif

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

// The control's calls, as "Navigate path" and "Stop" lines.
struct BrowserLog {
    std::vector<std::string> calls;
    // Set by a successful Create and null until then. The control owns the widget; the log only
    // points at it.
    QWidget* window = nullptr;
};

// Takes the place of the web engine: a plain widget receives the geometry the view sets, and page
// loads are only written to the log. The log belongs to the fixture and must outlive the control.
class FakeBrowser final : public IWebBrowser {
public:
    FakeBrowser(BrowserLog* log, bool fail) : m_log(log), m_fail(fail) {}
    // Deleting a child widget also takes it off its parent's list, so the parent does not delete
    // it again. The control therefore has to go before the parent does.
    ~FakeBrowser() override { delete m_window; }
    BOOL Create(QWidget* parent, const RECT& rect, UINT) override {
        // Fails before a widget is made, so Window() stays null and the log stays empty.
        if (m_fail) return FALSE;
        m_window = new QWidget(parent);
        // RECT holds the right and bottom edges, while setGeometry wants a width and a height.
        m_window->setGeometry(int(rect.left), int(rect.top), int(rect.right - rect.left),
                              int(rect.bottom - rect.top));
        m_log->window = m_window;
        return TRUE;
    }
    QWidget* Window() const override { return m_window; }
    void Navigate(const char* url) override { m_log->calls.push_back(std::string("Navigate ") + url); }
    void Stop() override { m_log->calls.push_back("Stop"); }

private:
    BrowserLog* m_log;
    bool m_fail;
    QWidget* m_window = nullptr;
};

// A 200 x 100 image, left half red and right half blue.
std::string MakeRedBlue(const std::string& folder) {
    fs::create_directories(folder);
    QImage pixels(200, 100, QImage::Format_RGB888);
    // Column 99 is the last red one and 100 the first blue one, so a cut at x = 100 gives two
    // cells of one colour each.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            pixels.setPixelColor(x, y, x < 100 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    const std::string path = folder + "/redblue.png";
    // An empty path reports a failed save, which Start checks for.
    return pixels.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

// The program started on the red and blue image with the browser the
// factory makes.
class BrowserPreviewFixture : public ::testing::Test {
protected:
    void Start(WebBrowserFactory factory) {
        TestApplication();
        // The view makes its browser while the program starts, so the factory has to be in place
        // before StartInSlicerMode.
        SetWebBrowserFactory(std::move(factory));
        const std::string image = MakeRedBlue(m_env.WorkDir());
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(StartInSlicerMode(m_app, image));
        m_frame = m_app.GetMainFrame();
        ASSERT_NE(m_frame, nullptr);
        // A normal window of known size, with its events handled, gives the view a settled client
        // area before geometries are compared.
        m_frame->showNormal();
        m_frame->resize(900, 600);
        QCoreApplication::processEvents();
        m_doc = m_frame->GetSlicerDoc();
        m_view = m_frame->GetSlicerView();
        ASSERT_NE(m_doc, nullptr);
        ASSERT_NE(m_view, nullptr);
        ASSERT_TRUE(m_doc->HasImage());
    }
    void TearDown() override {
        if (m_frame) {
            // The opened image has no written page yet, so closing would ask about saving;
            // clearing the flag avoids the question.
            m_doc->SetModifiedFlag(FALSE);
            m_frame->close();
            m_app.ExitInstance();
        }
        SetDisplayDepthOverride(0);
        // Objects left to deleteLater are destroyed now, while the log and the application still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The test factories capture the fixture, so none may stay installed after it is gone.
        SetWebBrowserFactory(nullptr);
    }
    bool Enabled(UINT id) { return QueryCommandUi(*m_view, id).IsEnabled() != 0; }
    std::string PreviewPage() {
        std::string page;
        // The page path stays empty if nothing was written. While the document is unchanged, the
        // path matches the one the view navigated to, and the tests rely on this.
        m_doc->WritePreviewPage(&page, kHtmlPreview);
        return page;
    }

    // Members are destroyed in reverse order, so the environment and the prompts outlive the
    // application that uses them.
    ScopedTestEnv m_env;
    ScriptedPrompts m_prompts;
    ScopedWidgetWindows m_windows;
    TestSlicerApp m_app;
    CMainFrame* m_frame = nullptr;
    CQSlicerDoc* m_doc = nullptr;
    CQSlicerView* m_view = nullptr;
    BrowserLog m_log;
};

using BrowserPreviewFake = BrowserPreviewFixture;

// The cell and cursor panes go blank and disabled in the Preview mode and
// come back with the Slicer.
TEST_F(BrowserPreviewFake, StatusPanesAreDisabledInThePreview) {
    Start([this] { return std::make_unique<FakeBrowser>(&m_log, false); });
    CStatusBar* status = m_frame->GetStatusBar();
    // Moving over the image fills the panes. Without text in them first, the blank check below
    // would prove nothing.
    QTest::mouseMove(m_view, m_view->DocumentToWidget(POINT{5, 5}));
    ASSERT_FALSE(status->GetPaneText(1).empty());
    ASSERT_FALSE(status->GetPaneText(2).empty());
    m_view->SetWorkMode(kWorkModePreview);
    for (int pane : {1, 2}) {
        EXPECT_FALSE(status->IsPaneEnabled(pane)) << pane;
        EXPECT_EQ(status->GetPaneText(pane), "") << pane;
    }
    m_view->SetWorkMode(kWorkModeSlicer);
    EXPECT_TRUE(status->IsPaneEnabled(1));
    EXPECT_FALSE(status->GetPaneText(1).empty());
}

// Follows one control through its life in the view. The log is cleared before the later steps, so
// each comparison sees only the calls of its own step.
TEST_F(BrowserPreviewFake, EnteringResizingAndLeavingThePreviewMode) {
    Start([this] { return std::make_unique<FakeBrowser>(&m_log, false); });
    ASSERT_TRUE(m_view->HasBrowser());
    EXPECT_EQ(m_view->ModeTabs()->count(), 5);
    EXPECT_TRUE(Enabled(kCmdWorkModeLast));
    // Made at (-10, -10), 5 x 5, and shrunk away in the Slicer mode.
    ASSERT_NE(m_log.window, nullptr);
    EXPECT_EQ(m_log.window->size(), QSize(0, 0));

    m_view->SetWorkMode(kWorkModePreview);
    ASSERT_EQ(m_doc->GetWorkMode(), kWorkModePreview);
    const std::string page = PreviewPage();
    ASSERT_FALSE(page.empty());
    // The first entry navigates without a Stop before it, unlike the later page changes.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"Navigate " + page}));
    EXPECT_EQ(m_log.window->geometry(), m_view->ClientArea());
    // Resizing the view itself must move the control along, with no change of mode.
    m_view->resize(m_view->width() - 50, m_view->height() - 30);
    EXPECT_EQ(m_log.window->geometry(), m_view->ClientArea());

    // A page change in the mode: stop, then the new page.
    m_log.calls.clear();
    m_frame->ExecuteCommand(32987);
    ASSERT_EQ(m_log.calls.size(), 2u);
    EXPECT_EQ(m_log.calls[0], "Stop");
    EXPECT_EQ(m_log.calls[1], "Navigate " + PreviewPage());

    m_log.calls.clear();
    m_view->SetWorkMode(kWorkModeSlicer);
    ASSERT_TRUE(EnsureBlankPageFile());
    // Leaving the mode stops the page and loads the blank one, so the old page does not stay
    // loaded in the shrunken control.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"Stop", "Navigate " + BlankPagePath}));
    EXPECT_EQ(fs::path(BlankPagePath).filename(), "null.htm");
    EXPECT_EQ(m_log.window->geometry(), QRect(0, 0, 0, 0));

    m_view->ResetForEmptyDocument();
    // Back to the geometry it was made with: 5 pixels from -10 reach only to -6, outside the
    // view's visible area.
    EXPECT_EQ(m_log.window->geometry(), QRect(-10, -10, 5, 5));
}

// When Create fails, the view has no browser: its tab is missing, the command is disabled and a
// direct request for the mode leaves the document in the Slicer.
TEST_F(BrowserPreviewFake, WithoutTheControlThereIsNoPreviewMode) {
    Start([this] { return std::make_unique<FakeBrowser>(&m_log, true); });
    EXPECT_FALSE(m_view->HasBrowser());
    EXPECT_EQ(m_view->ModeTabs()->count(), 4);
    EXPECT_FALSE(Enabled(kCmdWorkModeLast));
    m_view->SetWorkMode(kWorkModePreview);
    EXPECT_EQ(m_doc->GetWorkMode(), kWorkModeSlicer);
    m_view->SetWorkMode(kWorkModeOptimizer);
    // The Optimizer is the last tab here, so the next one wraps round to the Slicer instead of
    // reaching a Preview.
    m_view->SelectNextModeTab();
    EXPECT_EQ(m_doc->GetWorkMode(), kWorkModeSlicer);
    EXPECT_TRUE(m_log.calls.empty());
}

TEST(BrowserPreviewBuild, ControlExistsExactlyWhenTheBuildHasTheEngine) {
    TestApplication();
    if (WebBrowserBuilt()) GTEST_SKIP() << "this build embeds Qt WebEngine";
    QWidget parent;
    // Made directly and not through the factory, so the result depends on the build alone.
    CWebBrowser browser;
    EXPECT_FALSE(browser.Create(&parent, RECT{-10, -10, 5, 5}, kCtrlBrowser));
    EXPECT_EQ(browser.Window(), nullptr);
}

#if QLM_HAVE_WEBENGINE

// The real control: Chromium refuses to run as root with its sandbox.
class BrowserPreviewReal : public BrowserPreviewFixture {
protected:
    // The engine reads this from the environment when it starts, so it has to be set before Start
    // runs.
    void SetUp() override { setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1); }

    QWebEngineView* Engine() const {
        // Null if the view has no browser, or if its window is some other kind of widget.
        return m_view->Browser() ? qobject_cast<QWebEngineView*>(m_view->Browser()->Window())
                                 : nullptr;
    }
    // Runs the step and lets the engine load what it asked for.
    template <typename Step> bool LoadAfter(QWebEngineView* engine, Step step) {
        // The spy is connected before the step, so a load that ends quickly is not missed.
        QSignalSpy loaded(engine, &QWebEngineView::loadFinished);
        step();
        // Gives up after 30 seconds and returns false. The signal also comes after a failed load,
        // so callers check the address separately.
        return QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000);
    }
};

TEST_F(BrowserPreviewReal, ThePreviewModeShowsTheWrittenPage) {
    // With no factory set, the view makes the real control.
    Start(nullptr);
    if (!m_view->HasBrowser()) GTEST_SKIP() << "the web engine control cannot be created here";
    EXPECT_EQ(m_view->ModeTabs()->count(), 5);
    EXPECT_TRUE(Enabled(kCmdWorkModeLast));
    QWebEngineView* engine = Engine();
    ASSERT_NE(engine, nullptr);

    // Sliced at x = 100.
    CSLineMgr* lines = m_doc->GetLines();
    ASSERT_TRUE(lines->AddSegment(100, 0, 100, TRUE));
    // The new line alone does not change the cells; they have to be rebuilt from the lines before
    // the page is written.
    ASSERT_TRUE(m_doc->UpdateCellsFromLines(kCellsFromLines));
    ASSERT_TRUE(LoadAfter(engine, [&] { m_view->SetWorkMode(kWorkModePreview); }));
    ASSERT_EQ(m_doc->GetWorkMode(), kWorkModePreview);
    const std::string page = PreviewPage();
    EXPECT_EQ(engine->url(), QUrl::fromLocalFile(QString::fromStdString(page)));
    EXPECT_EQ(engine->geometry(), m_view->ClientArea());
    m_frame->resize(800, 560);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->geometry(), m_view->ClientArea());

    // The page shows the two cells once the engine has drawn it.
    // The cells are coded lossily: near the colours is enough.
    auto near = [engine](int x, int y, QColor want) {
        // Grabs a fresh picture at each call, so the check can be repeated until the page is
        // drawn. A channel may be off by up to 23: a red of 240 passes for 255, while 230 does
        // not.
        const QColor c = engine->grab().toImage().pixelColor(x, y);
        return std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
               std::abs(c.blue() - want.blue()) < 24;
    };
    // The load can end before anything is painted, so the red cell is polled for. Once it shows,
    // the blue one is expected at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(30, 30, QColor(255, 0, 0)); }, 20000));
    EXPECT_TRUE(near(150, 30, QColor(0, 0, 255)));
    const QString shots = QStringLiteral(QLM_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    const QImage shot = m_frame->grab().toImage();
    EXPECT_TRUE(shot.save(shots + "/browser_preview.png"));

    // A page change in the mode writes and shows a new page.
    ASSERT_TRUE(LoadAfter(engine, [&] { m_frame->ExecuteCommand(32987); }));
    EXPECT_EQ(engine->url(), QUrl::fromLocalFile(QString::fromStdString(PreviewPage())));

    // The blank page is loaded by the engine as well, so its address can be checked only after
    // this load has ended.
    ASSERT_TRUE(LoadAfter(engine, [&] { m_view->SetWorkMode(kWorkModeSlicer); }));
    EXPECT_EQ(engine->url().fileName(), "null.htm");
    EXPECT_EQ(engine->size(), QSize(0, 0));

    m_view->ResetForEmptyDocument();
    EXPECT_EQ(engine->geometry(), QRect(-10, -10, 5, 5));
}

#endif

} // namespace
} // namespace qlm::test
