// The palette bar: what it shows for each kind of palette, the state of its
// buttons, the display orders, palette files, the colour read-out and the
// operations reaching a pane that records them.
#include "palette_bar.h"

#include "aik_image.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "frame_wnd.h"
#include "icon_button.h"
#include "label_check.h"
#include "palette_file.h"
#include "palette_grid.h"
#include "recording_pane.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"
#include "ui_settings.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the palette bar through its calls and control notifications, then checks what it displays
// and what reaches a recording pane. Show hands the bar a colour list, SelectOnly picks cells and
// reports the selection, and UsableButtons reads the button states back. Sort mode and working
// colour live in the global UiSettings, so a test sets them before the Show or the operation that
// has to see them. Operations are judged by the pane's call list, the colours handed to it and the
// rules in its cell. UsableButtons returns ids in the order of this array, so expected lists must
// follow it.
constexpr int kAllButtons[] = {
    CDlgOptPal::kSave,    CDlgOptPal::kLock,   CDlgOptPal::kReplace,  CDlgOptPal::kWebSnap,
    CDlgOptPal::kAdd,     CDlgOptPal::kDelete, CDlgOptPal::kGradient, CDlgOptPal::kSort,
    CDlgOptPal::kLoad,    CDlgOptPal::kRemoveRules};

class PaletteBar : public ::testing::Test {
protected:
    // The application has to exist before the first widget is made. The settings are reset because
    // tests change the global sort mode and working colour, and a value left by one test would
    // reorder the palette of the next.
    void SetUp() override {
        qlm::test::TestApplication();
        SetDefaultUiSettings();
        frame = std::make_unique<CFrameWnd>();
        bar = new CDlgOptPal(frame.get());
        bar->SetPane(&pane);
        ASSERT_TRUE(bar->InitBar());
        // The frame is not shown. Floating makes the bar a window of its own, so show() makes its
        // children visible and the isVisible() checks mean something; docked in a hidden frame
        // they would be false throughout.
        bar->setFloating(true);
        bar->show();
    }
    // An icon button carries an enabled state of its own, so it is asked through IsOwnEnabled;
    // other controls answer through Qt's isEnabled(). An id without a control counts as not
    // usable.
    bool Usable(int id) const {
        QWidget* control = bar->Control(id);
        if (auto* button = qobject_cast<CIconButton*>(control)) return button->IsOwnEnabled();
        return control && control->isEnabled();
    }
    std::vector<int> UsableButtons() const {
        std::vector<int> out;
        for (int id : kAllButtons)
            if (Usable(id)) out.push_back(id);
        return out;
    }
    // The bar is given the address of the member, not of the parameter, so the list is still there
    // after the call and can be compared with the display order later.
    void Show(std::vector<COLORREF> colours, BOOL transparent = FALSE, BOOL fixed = FALSE) {
        entries = std::move(colours);
        bar->SetPalette(&entries, transparent, fixed);
    }
    // Select adds to the selection, so -1 empties it first. The notification comes last, when the
    // selection is complete, because it is what makes the bar work out its button states again.
    void SelectOnly(std::initializer_list<int> indexes) {
        CPaletteGrid* grid = bar->Grid();
        grid->Select(-1);
        for (int i : indexes) grid->Select(i);
        bar->OnControlNotify(CPaletteGrid::kControlId, CPaletteGrid::kSelectionChanged, grid);
    }
    // Entry i has the value 9 * i in each channel, so a test can name an entry by its colour: (18,
    // 18, 18) is entry 2. From entry 29 on the byte wraps: 261 becomes 5.
    static std::vector<COLORREF> Grey(int count) {
        std::vector<COLORREF> out;
        for (int i = 0; i < count; ++i) out.push_back(RGB(BYTE(i * 9), BYTE(i * 9), BYTE(i * 9)));
        return out;
    }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    // Declared before frame and so destroyed after it: the pane outlives the frame and whatever
    // the frame owns.
    qlm::test::RecordingPane pane;
    std::unique_ptr<CFrameWnd> frame;
    CDlgOptPal* bar = nullptr;
    std::vector<COLORREF> entries;
};

// A null list, not an empty one, stands for an image without a palette here.
TEST_F(PaletteBar, WithoutAPaletteOnlyTheNoticeShows) {
    bar->SetPalette(nullptr, FALSE, FALSE);
    EXPECT_FALSE(bar->HasPalette());
    EXPECT_TRUE(bar->Control(CDlgOptPal::kNoPalette)->isVisible());
    EXPECT_EQ(bar->ControlText(CDlgOptPal::kNoPalette), QString::fromUtf8("调色板仅可用于索引色图像"));
    EXPECT_FALSE(bar->Grid()->isVisible());
    EXPECT_TRUE(UsableButtons().empty());
    EXPECT_FALSE(Usable(CDlgOptPal::kWorkColour));
    EXPECT_TRUE(bar->ControlText(CDlgOptPal::kCountText).isEmpty());
}

TEST_F(PaletteBar, AFixedGreyPaletteLeavesSaveSortWellAndGrid) {
    Show(Grey(16), FALSE, TRUE);
    // Three of sixteen entries are selected on purpose. In an editable palette this would allow
    // Lock, Delete and Gradient, so their being off comes from the fixed flag and not from an
    // unsuitable selection.
    SelectOnly({2, 3, 4});
    EXPECT_TRUE(bar->HasPalette());
    EXPECT_FALSE(bar->Control(CDlgOptPal::kNoPalette)->isVisible());
    EXPECT_EQ(UsableButtons(), (std::vector<int>{CDlgOptPal::kSave, CDlgOptPal::kSort}));
    EXPECT_TRUE(Usable(CDlgOptPal::kWorkColour));
    EXPECT_TRUE(bar->Grid()->isEnabled());
    EXPECT_EQ(bar->ControlText(CDlgOptPal::kCountText), "16");
}

TEST_F(PaletteBar, ButtonsFollowTheSelection) {
    // The greys are 0, 9, 18, 27 and 36. With nothing selected, the buttons that act on the
    // palette as a whole stay on, and so does Add, since the default working colour is none of the
    // five.
    Show(Grey(5));
    EXPECT_EQ(UsableButtons(), (std::vector<int>{CDlgOptPal::kSave, CDlgOptPal::kAdd,
                                                 CDlgOptPal::kSort, CDlgOptPal::kLoad}));
    SelectOnly({0, 1});
    EXPECT_TRUE(Usable(CDlgOptPal::kDelete)); // 3 remain
    SelectOnly({0, 1, 2});
    EXPECT_FALSE(Usable(CDlgOptPal::kDelete)); // 2 would remain
    EXPECT_TRUE(Usable(CDlgOptPal::kGradient));
    EXPECT_TRUE(Usable(CDlgOptPal::kLock));
    // The working colour already in the palette cannot be added.
    UiSettings.paletteWorkColor = LONG(RGB(9, 9, 9));
    // SelectIndex is given a colour value here, not a position. It becomes the working colour and
    // Add is decided again: (9, 9, 9) is entry 1, so Add goes off, while (1, 2, 3) is no entry and
    // turns it on.
    bar->SelectIndex(int(RGB(9, 9, 9)), 0);
    EXPECT_FALSE(Usable(CDlgOptPal::kAdd));
    bar->SelectIndex(int(RGB(1, 2, 3)), 0);
    EXPECT_TRUE(Usable(CDlgOptPal::kAdd));
    EXPECT_EQ(UiSettings.paletteWorkColor, LONG(RGB(1, 2, 3)));
}

TEST_F(PaletteBar, TransparentEntryStaysLastAndCannotBeEdited) {
    // White is the transparent entry because it is last in the source. It has the highest red,
    // green, blue and brightness, so a descending sort that did not hold it back would move it to
    // the front and fail the loop below.
    std::vector<COLORREF> colours = {RGB(10, 200, 30), RGB(250, 5, 5),   RGB(5, 5, 250),
                                     RGB(128, 128, 128), RGB(0, 0, 0), RGB(255, 255, 255)};
    for (int mode = kSortNone; mode <= kSortPopularity; ++mode) {
        UiSettings.paletteSortMode = mode;
        Show(colours, TRUE);
        ASSERT_EQ(bar->DisplayEntries().size(), colours.size());
        EXPECT_EQ(bar->DisplayEntries().back(), RGB(255, 255, 255)) << mode;
        EXPECT_EQ(bar->TransparentIndex(), 5);
    }
    // Entry 5 is the transparent one. Its presence in the selection switches the editing buttons
    // off; the same selection without it gets Gradient back.
    SelectOnly({1, 2, 3, 5});
    for (int id : {CDlgOptPal::kLock, CDlgOptPal::kReplace, CDlgOptPal::kWebSnap,
                   CDlgOptPal::kDelete, CDlgOptPal::kGradient})
        EXPECT_FALSE(Usable(id)) << id;
    SelectOnly({1, 2, 3});
    EXPECT_TRUE(Usable(CDlgOptPal::kGradient));
}

// Sorting is descending by the chosen channel. In the green order two entries tie at 255 and
// near-white precedes pure green although it follows it in the source, so source order does not
// settle that tie. In the brightness order pure red precedes the mid grey; a weighted luminance,
// about 76 against 128, would reverse them.
TEST_F(PaletteBar, SortOrders) {
    const std::vector<COLORREF> colours = {RGB(0, 255, 0), RGB(254, 255, 255), RGB(255, 0, 0),
                                           RGB(128, 128, 128)};
    struct Case {
        int mode;
        std::vector<COLORREF> expected;
    };
    const Case cases[] = {
        {kSortNone, colours},
        {kSortRed, {RGB(255, 0, 0), RGB(254, 255, 255), RGB(128, 128, 128), RGB(0, 255, 0)}},
        {kSortGreen, {RGB(254, 255, 255), RGB(0, 255, 0), RGB(128, 128, 128), RGB(255, 0, 0)}},
        // Hue: cyan 180, green 120, then red 0 before the grey (undefined
        // counts as 0) by saturation.
        {kSortHue, {RGB(254, 255, 255), RGB(0, 255, 0), RGB(255, 0, 0), RGB(128, 128, 128)}},
        {kSortBrightness, {RGB(254, 255, 255), RGB(0, 255, 0), RGB(255, 0, 0), RGB(128, 128, 128)}},
    };
    for (const Case& c : cases) {
        // The sort works in place, so each case starts from a fresh copy of the source order.
        std::vector<COLORREF> sorted = colours;
        SortPaletteEntries(&sorted, c.mode, false);
        EXPECT_EQ(sorted, c.expected) << c.mode;
    }
    LONG hsv[3];
    // A grey has no hue, and the conversion reports this with a marker value; the hue order above
    // has to treat that marker as 0.
    ConvertColorSpace(hsv, RGB(128, 128, 128));
    EXPECT_EQ(hsv[0], kHueUndefined);
}

TEST_F(PaletteBar, SortCommandsAndTheirMenuItems) {
    Show({RGB(1, 1, 1)});
    // The command id carries the sort mode as its offset from kCmdPaletteSortFirst. With a single
    // entry there is nothing to order, so the menu item is disabled.
    CCmdUI one(kCmdPaletteSortFirst + 1);
    bar->OnUpdateSortMode(one);
    EXPECT_FALSE(one.IsEnabled());

    Show({RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 0, 255)});
    bar->OnSortMode(kCmdPaletteSortFirst + kSortRed);
    EXPECT_EQ(UiSettings.paletteSortMode, kSortRed);
    EXPECT_EQ(bar->DisplayEntries().front(), RGB(255, 0, 0));
    CCmdUI red(kCmdPaletteSortFirst + kSortRed), blue(kCmdPaletteSortFirst + kSortBlue);
    bar->OnUpdateSortMode(red);
    bar->OnUpdateSortMode(blue);
    EXPECT_TRUE(red.IsEnabled());
    EXPECT_EQ(red.GetCheck(), 1);
    EXPECT_EQ(blue.GetCheck(), 0);
    // The current mode again does nothing: the selection stays.
    SelectOnly({1});
    bar->OnSortMode(kCmdPaletteSortFirst + kSortRed);
    EXPECT_EQ(bar->Grid()->GetSelectedCount(), 1);
    // A real change of mode sorts anew and drops the selection. kSortNone gives the source order
    // back, which is why the display equals entries again.
    bar->OnSortMode(kCmdPaletteSortFirst + kSortNone);
    EXPECT_EQ(bar->DisplayEntries(), entries);
    EXPECT_EQ(bar->Grid()->GetSelectedCount(), 0);
}

TEST_F(PaletteBar, PopularityFollowsTheWrittenFile) {
    // 1 blue, 6 red and 9 green pixels, read back through the loader.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    // The red pixels fill row 0 and the first two of row 1, clear of the blue one at (3, 3), which
    // leaves 16 - 6 - 1 = 9 green. PNG is lossless, so the loader sees exactly these colours.
    for (int i = 0; i < 6; ++i) picture.setPixelColor(i % 4, i / 4, QColor(255, 0, 0));
    picture.setPixelColor(3, 3, QColor(0, 0, 255));
    const std::string path = env.WorkDir() + "/written.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    CQAikImage image;
    ASSERT_GT(image.Load(path.c_str(), TRUE, FALSE), 0);
    pane.fileImage = &image;

    const std::vector<COLORREF> colours = {RGB(0, 0, 255), RGB(255, 0, 0), RGB(0, 255, 0),
                                           RGB(255, 0, 0), RGB(9, 9, 9)};
    // Pixels are credited to the first entry of their colour. The second red therefore counts 0,
    // like (9, 9, 9), which does not occur in the picture.
    EXPECT_EQ(CountEntryUse(&image, colours), (std::vector<unsigned>{1, 6, 9, 0, 0}));
    UiSettings.paletteSortMode = kSortPopularity;
    Show(colours);
    // The counts 9, 6 and 1 come first in falling order. The two entries with 0 keep their source
    // order, the duplicate red before (9, 9, 9).
    EXPECT_EQ(bar->DisplayEntries(), (std::vector<COLORREF>{RGB(0, 255, 0), RGB(255, 0, 0),
                                                            RGB(0, 0, 255), RGB(255, 0, 0),
                                                            RGB(9, 9, 9)}));
    // Without a written file the source order stays.
    pane.fileImage = nullptr;
    Show(colours);
    EXPECT_EQ(bar->DisplayEntries(), colours);
}

TEST_F(PaletteBar, PaletteFiles) {
    // A one-colour file is refused with 20022.
    const std::string one = env.WorkDir() + "/one.pal";
    LOGPALETTE single;
    single.palPalEntry = {{1, 2, 3, 0}};
    single.palNumEntries = 1;
    ASSERT_TRUE(WritePaletteFile(one, &single));
    Show(Grey(4));
    // The answer is queued before the load is sent, as the file prompt takes it during the
    // notification.
    prompts.fileAnswers.push_back(one);
    bar->OnControlNotify(CDlgOptPal::kLoad, 0, nullptr);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "调色板文件中的颜色太少。");
    EXPECT_TRUE(pane.calls.empty());

    // A good file goes to the pane with its path.
    const std::string three = env.WorkDir() + "/three.pal";
    LOGPALETTE log;
    log.palPalEntry = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    log.palNumEntries = 3;
    ASSERT_TRUE(WritePaletteFile(three, &log));
    prompts.fileAnswers.push_back(three);
    bar->OnControlNotify(CDlgOptPal::kLoad, 0, nullptr);
    EXPECT_EQ(pane.calls, std::vector<std::string>{"SetPalette"});
    EXPECT_EQ(pane.handed, (std::vector<COLORREF>{RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)}));
    EXPECT_EQ(pane.handedPath, three);

    // Saving writes the display order with the transparent entry last.
    UiSettings.paletteSortMode = kSortBlue;
    // By blue the order is 200, 10; the entry with 255 is transparent and goes last in spite of
    // its higher value.
    Show({RGB(0, 0, 10), RGB(0, 0, 200), RGB(0, 0, 255)}, TRUE);
    const std::string saved = env.WorkDir() + "/saved.pal";
    prompts.fileAnswers.push_back(saved);
    bar->OnControlNotify(CDlgOptPal::kSave, 0, nullptr);
    // Asserted before the bytes are read, because the range starting at offset 22 needs a file at
    // least that long. From there follow a two-byte count and three entries of four bytes: 22 + 2
    // + 12 = 36.
    ASSERT_EQ(std::filesystem::file_size(saved), 36u);
    std::ifstream in(saved, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 22, bytes.end()),
              (std::vector<unsigned char>{3, 0, 0, 0, 200, 0, 0, 0, 10, 0, 0, 0, 255, 0}));
    EXPECT_EQ(bytes.size(), 36u);
}

TEST_F(PaletteBar, ColourReadOut) {
    Show({RGB(0, 0, 0), RGB(250, 120, 0), RGB(255, 255, 255)});
    // A COLORREF holds red in its lowest byte: 0x000080FF is red 255, green 128, blue 0, while the
    // text shows the usual red-first #FF8000. No entry is equal, so the index and the hover mark
    // go to the nearest one, (250, 120, 0).
    bar->ShowColorInfo(LONG(0x000080FF));
    EXPECT_EQ(bar->ControlText(CDlgOptPal::kColourText), "(255, 128, 0) #FF8000");
    EXPECT_EQ(bar->ControlText(CDlgOptPal::kIndexText), "1");
    EXPECT_EQ(bar->Grid()->GetHoverEntry(nullptr), 1);
    bar->ShowColorInfo(-1);
    EXPECT_TRUE(bar->ControlText(CDlgOptPal::kColourText).isEmpty());
    EXPECT_EQ(bar->Grid()->GetHoverEntry(nullptr), -1);
    // Both entries are equally far from (5, 5, 0); the first one wins a tie.
    EXPECT_EQ(NearestEntry({RGB(10, 0, 0), RGB(0, 10, 0)}, RGB(5, 5, 0)), 0);
}

TEST_F(PaletteBar, ReadOutsShowWholeAtTheNarrowestWidth) {
    Show(Grey(30));
    bar->ShowColorInfo(LONG(RGB(255, 255, 255)));
    ASSERT_EQ(bar->ControlText(CDlgOptPal::kColourText), "(255, 255, 255) #FFFFFF");
    // Entry 28 is (252, 252, 252), the nearest to white. The last entry, 29, has wrapped round to
    // (5, 5, 5).
    ASSERT_EQ(bar->ControlText(CDlgOptPal::kIndexText), "28");
    // Each caption and read-out shows its widest text whole, even at the
    // bar's narrowest.
    bar->resize(bar->minimumSizeHint());
    qlm::test::ExpectLabelsWhole(bar->GetContent());
}

TEST_F(PaletteBar, OperationsReachThePaneWithTheCellsRules) {
    Show(Grey(6));
    // The eyedropper on the optimised image selects with the key flags.
    bar->SelectRange(int(RGB(18, 18, 18)), 0);
    // SelectRange is given colours as well: 18 is entry 2 and 36 is entry 4. The Shift flag
    // extends from the first pick, so entry 3 between them is selected too.
    bar->SelectRange(int(RGB(36, 36, 36)), int(CPaletteGrid::kKeyShift));
    EXPECT_EQ(bar->Grid()->SelectedEntries(), (std::vector<int>{2, 3, 4}));
    // New locks change no colour: the marks are repainted, nothing is
    // optimised again.
    bar->OnControlNotify(CDlgOptPal::kLock, 0, nullptr);
    EXPECT_TRUE(pane.calls.empty());
    EXPECT_EQ(pane.cell.m_palEdits.GetCount(), 3);
    EXPECT_EQ(static_cast<CIconButton*>(bar->Control(CDlgOptPal::kLock))->GetCheck(), 1);
    // The pane hands the palette back: the bar takes the cell's rules.
    Show(Grey(6));
    EXPECT_EQ(bar->Rules().GetCount(), 3);
    EXPECT_TRUE(Usable(CDlgOptPal::kRemoveRules));
    bar->OnControlNotify(CDlgOptPal::kRemoveRules, 0, nullptr);
    EXPECT_EQ(pane.cell.m_palEdits.GetCount(), 0);
    // Delete hands a palette without the selection and without a name.
    SelectOnly({0, 5});
    // Emptied so that the next expectation sees just what Delete sends.
    pane.calls.clear();
    bar->OnControlNotify(CDlgOptPal::kDelete, 0, nullptr);
    EXPECT_EQ(pane.calls, std::vector<std::string>{"SetPalette"});
    EXPECT_EQ(pane.handed.size(), 4u);
    EXPECT_FALSE(pane.handedName);
}

TEST_F(PaletteBar, Screenshots) {
    std::vector<COLORREF> colours;
    // The multipliers scatter the 63 colours over the range, so neighbouring cells can be told
    // apart in the picture.
    for (int i = 0; i < 63; ++i)
        colours.push_back(RGB(BYTE((i * 37) % 256), BYTE((i * 91) % 256), BYTE((i * 53) % 256)));
    // Channels that are multiples of 51 make this entry web-safe, so its mark appears in the
    // picture.
    colours[10] = RGB(51, 102, 255);
    colours.push_back(RGB(255, 255, 255));
    Show(colours, TRUE);
    SelectOnly({3});
    bar->OnControlNotify(CDlgOptPal::kLock, 0, nullptr);
    UiSettings.paletteWorkColor = LONG(RGB(200, 30, 30));
    // Handing the palette over again makes the bar take the lock from the pane's cell before the
    // next edit. The working colour is set by then, and Replace on entry 7 uses it.
    Show(colours, TRUE);
    SelectOnly({7});
    bar->OnControlNotify(CDlgOptPal::kReplace, 0, nullptr);
    Show(colours, TRUE);
    SelectOnly({20, 21, 22});
    bar->ShowColorInfo(LONG(colours[10]));
    // 26 columns of 9 pixels and 8 of margin make 242, the grid width that gives cells of 9; the
    // other 170 are for the read-outs.
    bar->resize(26 * 9 + 8 + 170, 150); // cells of 9 pixels, the read-outs whole
    std::filesystem::create_directories(QLM_SCREENSHOT_DIR);
    EXPECT_TRUE(bar->grab().save(QString(QLM_SCREENSHOT_DIR) + "/palette-bar.png"));
    bar->SetPalette(nullptr, FALSE, FALSE);
    EXPECT_TRUE(bar->grab().save(QString(QLM_SCREENSHOT_DIR) + "/palette-bar-empty.png"));
}

} // namespace
