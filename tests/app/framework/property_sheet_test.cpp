/*
 * Checks how a property sheet talks to its pages by having each page write its calls to one log.
 * The sheet activates a page, asks it before leaving, and passes OK or Cancel on to it. The tests
 * compare the whole log, so an extra, missing or reordered call fails them.
 */
#include "framework_test_support.h"
#include "property_sheet.h"

#include <gtest/gtest.h>

#include <QTabWidget>

namespace {

class Page final : public CPropertyPage {
public:
    Page(const char* caption, std::vector<std::string>* log)
        : CPropertyPage(100, caption), m_log(log) {}
    bool mayLeave = true;
    BOOL OnSetActive() override {
        m_log->push_back(GetCaption() + " active");
        return TRUE;
    }
    BOOL OnKillActive() override {
        m_log->push_back(GetCaption() + (mayLeave ? " left" : " refused"));
        return mayLeave;
    }
    void OnOK() override { m_log->push_back(GetCaption() + " ok"); }
    void OnCancel() override { m_log->push_back(GetCaption() + " cancel"); }

private:
    std::vector<std::string>* m_log;
};

TEST(PropertySheet, APageThatRefusesKeepsTheSheetOnIt) {
    qlm::test::FrameworkApp();
    std::vector<std::string> log;
    // The pages are declared before the sheet, which keeps only pointers to them, so they are
    // destroyed after it.
    Page general("general", &log), presets("presets", &log), colours("colours", &log);
    CPropertySheet sheet("参数选择");
    sheet.AddPage(&general);
    sheet.AddPage(&presets);
    sheet.AddPage(&colours);
    sheet.show();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);

    general.mayLeave = false;
    // The user clicks the second tab: the first page refuses and stays.
    sheet.findChild<QTabWidget*>()->setCurrentIndex(1);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(sheet.findChild<QTabWidget*>()->currentIndex(), 0);
    // OK also asks the active page to leave, which adds the second "general refused" and keeps the
    // sheet open.
    EXPECT_FALSE(sheet.PressOk());
    EXPECT_TRUE(sheet.isVisible());

    general.mayLeave = true;
    // The switch logs "general left" before "presets active"; PressOk then asks only presets to
    // leave, and calls OnOK in page order.
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // OK reaches only the pages that were shown.
    const std::vector<std::string> expected = {
        "general active", "general refused", "general refused", "general left",
        "presets active", "presets left",    "general ok",      "presets ok"};
    EXPECT_EQ(log, expected);
}

TEST(PropertySheet, CancelReachesTheShownPages) {
    qlm::test::FrameworkApp();
    std::vector<std::string> log;
    Page one("one", &log), two("two", &log);
    {
        CPropertySheet sheet("x");
        sheet.AddPage(&one);
        sheet.AddPage(&two);
        sheet.show();
        sheet.PressCancel();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    // The pages belong to the caller and outlive the sheet.
    EXPECT_EQ(one.GetSheet(), nullptr);
    // Page two was never activated, so it gets no cancel line.
    const std::vector<std::string> expected = {"one active", "one cancel"};
    EXPECT_EQ(log, expected);
}

} // namespace
