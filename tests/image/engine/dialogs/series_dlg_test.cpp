/*
 * Opens the engine's Qt dialogs, works them as a user would and checks what the engine calls
 * return. A modal dialog blocks its caller, so a test first queues its clicks with WhenModal and
 * then makes the blocking engine call, whose event loop runs them. Controls are looked up by
 * numeric id. Message boxes raised on the way land in the fixture's scripted prompts, where the
 * tests read their text. The progress dialog needs no queued callback: the tests construct and
 * drive it directly.
 */
#include "series_dlg.h"
#include "trial_progress_dlg.h"

#include "cell_opti.h"
#include "control_command.h"
#include "scripted_prompts.h"
#include "series_dialogs.h"
#include "test_application.h"
#include "test_env.h"
#include "test_series.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// Returns the first match in the whole widget tree, so nesting in group boxes does not matter, or
// nullptr if the id is not found. The type narrows the search, so T has to be the control's class
// or a base of it.
template <typename T> T* Control(QWidget& dialog, int id) {
    for (T* child : dialog.findChildren<T*>())
        if (qlm::GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

// The ASSERT leaves only this helper: without a button box the test is marked failed but the
// caller goes on. The click is delivered synchronously, so on return the dialog has already
// accepted or refused it.
void Press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Runs `drive` once the modal loop of the active dialog is running.
void WhenModal(std::function<void(QDialog&)> drive) {
    // The zero timer fires only once an event loop runs, here the dialog's own. The lambda copies
    // drive because the parameter is gone by then.
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(*dialog);
    });
}

struct EngineDialogs : ::testing::Test {
    void SetUp() override {
        // Qt needs its application object before the first widget is created, so this call stays
        // first.
        qlm::test::TestApplication();
        qlm::InstallSeriesDialogs();
    }
    void TearDown() override {
        // Both registrations are undone, so they do not carry over into the next test of the same
        // process.
        qlm::SetSeriesDialog(nullptr);
        qlm::SetCompressBySizeDialog(nullptr);
    }
    qlm::test::ScriptedPrompts prompts;
};

// Message boxes go to the script; the series and compress-by-size questions
// go to the registered widgets.
class WidgetPrompts final : public qlm::IPromptService {
public:
    // Installs itself for its lifetime and hands the service back to the script when destroyed.
    // The script must outlive it, which holds because the script is a fixture member and this
    // object a local of the test body.
    explicit WidgetPrompts(qlm::test::ScriptedPrompts& script) : m_script(script) {
        qlm::SetPromptService(this);
    }
    ~WidgetPrompts() override { qlm::SetPromptService(&m_script); }
    int MessageBox(const qlm::MessageBoxCall& call) override { return m_script.MessageBox(call); }
    std::string FileDialog(qlm::FileDialogRequest& r) override { return m_script.FileDialog(r); }

private:
    qlm::test::ScriptedPrompts& m_script;
};

TEST_F(EngineDialogs, SeriesDialogRefusesMinimumNotBelowMaximumThenFillsTheSeries) {
    WidgetPrompts widgets(prompts);
    qlm::engine::CTestSeries series;
    bool refusedOnce = false;
    WhenModal([&](QDialog& d) {
        auto* minimum = Control<QSpinBox>(d, CSeriesDlg::kMinimumId);
        auto* maximum = Control<QSpinBox>(d, CSeriesDlg::kMaximumId);
        ASSERT_TRUE(minimum && maximum);
        EXPECT_EQ(minimum->minimum(), 4);
        EXPECT_EQ(maximum->maximum(), 256);
        // Equal values already count as a bad range: 200 and 200 must raise the box and keep the
        // dialog open.
        minimum->setValue(200);
        maximum->setValue(200);
        Press(d, QDialogButtonBox::Ok);
        refusedOnce = d.isVisible() && prompts.boxes.size() == 1 &&
                      prompts.boxes[0].text.find("最多颜色数") != std::string::npos;
        // With 200 to 256 the range is valid, so the second OK closes the dialog and the engine
        // call below returns true.
        maximum->setValue(256);
        Control<QSpinBox>(d, CSeriesDlg::kCountId)->setValue(4);
        Press(d, QDialogButtonBox::Ok);
    });
    // Blocks until the dialog closes; the callback above runs inside this call, so refusedOnce has
    // its value only afterwards.
    ASSERT_TRUE(qlm::engine::RunColorTestDialog(&series, nullptr));
    EXPECT_TRUE(refusedOnce);
    CCellOpti gif;
    gif.format = 1;
    series.Bind(&gif);
    EXPECT_EQ(series.GetCount(), 4); // 200, 218, 236, 256
}

TEST_F(EngineDialogs, CompressBySizeDialogValues) {
    WidgetPrompts widgets(prompts);
    // An original of -1 means the size is not known: the ratio option is disabled and another
    // label is shown. Unit index 1 multiplies by 1024, so "20" gives 20480, while index 0 takes
    // 999 as bytes. The ratio case types nothing and gets half of 10000.
    const struct {
        long long original;
        bool ratio;
        const char* entry;
        int unit;
        long long target;
        const char* shown;
    } cases[] = {
        {-1, false, "20", 1, 20480, "不可用"},
        {10000, true, "", 1, 5000, "10,000 字节"},
        {12345, false, "999", 0, 999, "12,345 字节"},
    };
    for (const auto& c : cases) {
        std::string shown;
        bool ratioEnabled = true;
        WhenModal([&](QDialog& d) {
            auto* label = Control<QLabel>(d, c.original > 0 ? CCompressBySizeDlg::kOriginalId
                                                            : CCompressBySizeDlg::kUnavailableId);
            ASSERT_NE(label, nullptr);
            shown = label->text().toStdString();
            ratioEnabled =
                Control<QRadioButton>(d, CCompressBySizeDlg::kRatioOptionId)->isEnabled();
            if (c.ratio) {
                Control<QRadioButton>(d, CCompressBySizeDlg::kRatioOptionId)->setChecked(true);
            } else {
                Control<QLineEdit>(d, CCompressBySizeDlg::kSizeEditId)->setText(c.entry);
                Control<QComboBox>(d, CCompressBySizeDlg::kUnitId)->setCurrentIndex(c.unit);
            }
            Press(d, QDialogButtonBox::Ok);
        });
        EXPECT_EQ(qlm::engine::ShowCompressBySizeDialog(c.original, nullptr), c.target);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(ratioEnabled, c.original > 0);
    }
    // A size above the original is refused with the message; Cancel gives 0.
    WhenModal([&](QDialog& d) {
        // The unit is left as the dialog sets it. The refusal depends on that unit taking 20 above
        // 10000 bytes, as 20 * 1024 = 20480 does.
        Control<QLineEdit>(d, CCompressBySizeDlg::kSizeEditId)->setText("20");
        Press(d, QDialogButtonBox::Ok);
        EXPECT_TRUE(d.isVisible());
        Press(d, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(qlm::engine::ShowCompressBySizeDialog(10000, nullptr), 0);
    // The prompts are shared by the whole test, so a single box also shows that the three table
    // cases raised none.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find("原始文件大小"), std::string::npos);
}

TEST_F(EngineDialogs, StopEndsASizeSearchAndEnablesTheParent) {
    qlm::test::ScopedTestEnv env;
    QWidget parent;
    parent.show();
    CTrialProgressDlg progress;
    progress.ShowSizeSearch(&parent);
    EXPECT_FALSE(parent.isEnabled());
    EXPECT_TRUE(progress.isVisible());
    CCellOpti settings;
    // A recognizable starting value: the search tries other qualities, and after the stop 42 must
    // be back.
    settings.jpegOptions.quality = settings.jpegOptions.secondQuality = 42;
    qlm::engine::CSizeSearch search;
    ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, nullptr, nullptr, &progress));
    int trials = 0;
    // Stands in for the encoder with a file of 100 + 10 * quality bytes. Quality 1 gives 110 bytes
    // and 75 gives 850, so the target of 500 lies between them.
    search.SetWriterForTest([&](const CCellOpti& s, const char* path) {
        if (++trials == 2) // the user presses Stop during the second trial
            QTest::mouseClick(Control<QPushButton>(progress, CTrialProgressDlg::kStopId),
                              Qt::LeftButton);
        std::ofstream(path) << std::string(size_t(100 + s.jpegOptions.quality * 10), 'x');
        return 1;
    });
    search.SetTarget(500); // bracketed by qualities 1 and 75: a third trial would follow
    // The second trial still writes its file and reports success, so it is the Stop click, not a
    // failed write, that ends the search.
    EXPECT_FALSE(qlm::engine::OptimizeToSize(&search));
    EXPECT_EQ(trials, 2);
    EXPECT_EQ(settings.jpegOptions.quality, 42);
    EXPECT_TRUE(progress.IsClosed());
    EXPECT_FALSE(progress.isVisible());
    EXPECT_TRUE(parent.isEnabled());
    progress.Close(); // once only
    EXPECT_TRUE(parent.isEnabled());
}

TEST_F(EngineDialogs, SeriesProgressShowsTheStep) {
    CTrialProgressDlg progress;
    progress.ShowSeries(6, nullptr);
    progress.SetStep(2);
    auto* text = Control<QLabel>(progress, CTrialProgressDlg::kTextId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), "正在处理 2 共 6");
    // Nothing was clicked, so pumping the messages reports no stop.
    EXPECT_FALSE(progress.PumpMessages());
    progress.Close();
}

} // namespace
