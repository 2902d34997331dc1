// The property bar's pages driven offscreen on a document: the slicing and
// JavaScript pages with their presets, the image-map page with its tolerance,
// the tolerance and preset-name dialogs, and the pages' context help.
#include "panels_test_support.h"
#include "doc_command_host.h"

#include "auto_width_combo.h"
#include "cell_opti.h"
#include "codepage.h"
#include "control_command.h"
#include "page_controls.h"
#include "byte_order.h"
#include "cell.h"
#include "cell_image_source.h"
#include "dlg_bar_radio.h"
#include "files.h"
#include "help_service.h"
#include "icon_button.h"
#include "num_edit.h"
#include "preset_manager.h"
#include "preset_name_dlg.h"
#include "property_pages.h"
#include "registry.h"
#include "rollover_state.h"
#include "slice_data_file.h"
#include "spin_button_ctrl.h"
#include "tolerance_dlg.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <functional>

namespace qlm::test {
namespace {

// Drives the property bar's pages and their dialogs against a document and a preset manager held
// by the fixture. Grid cuts the document and fills the cell lists; Slicing, Script or Map then
// selects a page and updates it, so state set directly in the document has to be there before that
// call. Commands go in by control id, link text as Qt key events, and answers to prompts are
// queued before the action that asks. Tests of modal dialogs schedule their clicks with WhenModal
// before opening the dialog. A first saved preset gets the id 9471, a second the next one.
constexpr int kFirstUser = 9471;

// Icon buttons keep an enabled state of their own, which is asked instead of Qt's. A null control
// counts as off.
bool On(QWidget* control) {
    if (auto* button = qobject_cast<CIconButton*>(control)) return button->IsOwnEnabled();
    return control && control->isEnabled();
}

// The cast is unchecked: pass a control that is an icon button.
int Checked(QWidget* control) { return static_cast<CIconButton*>(control)->GetCheck(); }

// As by a click: the text is not selected, typing goes on at its end.
void FocusIn(QWidget* widget) {
    // Sent straight to the widget, so the page sees the focus arrive without an active window. It
    // does not make hasFocus() true; tests that need that call setFocus.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(widget, &in);
}

void FocusOut(QWidget* widget) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &out);
}

// Qt emits activated for a choice by the user but not for setCurrentIndex, so the signal is sent
// by hand after the index is in place.
void Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

void SaveShot(const QImage& image, const char* name) {
    const QString folder = QStringLiteral(QLM_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + "/" + name));
}

// Adds the property bar with its three pages and a preset manager to the panel fixture. The suites
// below are aliases of this class, so they share its setup and differ in name alone.
class PageFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The rollover event, the scope and UiFlags are process-wide. They are kept here and put
        // back in TearDown, so one test's choices do not reach the next.
        savedEvent = qlm::CurrentRolloverEvent();
        savedScope = qlm::RolloverScopeCode();
        savedUi = UiFlags;
        // The manager is loaded before it is registered and before the pages are made, so they
        // find filled tables.
        presets.Load();
        SetPresetManager(&presets);
        bar = new CDlgBarRadio(frame.get());
        frame->addDockWidget(Qt::BottomDockWidgetArea, bar);
        // AddPage returns the page's position. The helpers below rely on 0 for slicing, 1 for
        // JavaScript and 2 for the image map, so the order of these three calls is fixed.
        ASSERT_EQ(bar->AddPage(new CDlgSliceProp, 10007), 0);
        ASSERT_EQ(bar->AddPage(new CDlgJavaProp, 10007), 1);
        ASSERT_EQ(bar->AddPage(new CDlgMapProp, 10009), 2);
    }
    // The registered manager is a member of this fixture, so the registration is withdrawn before
    // the member is destroyed.
    void TearDown() override {
        SetPresetManager(nullptr);
        qlm::SetCurrentRolloverEvent(savedEvent);
        qlm::SetRolloverScopeCode(savedScope);
        UiFlags = savedUi;
    }
    // Serves positions 0 and 1, as the JavaScript page is used through the slicing page's type;
    // Map() handles position 2. UpdatePage is called explicitly so that the page shows the
    // document as the test has just left it.
    CDlgSliceProp* Page(int index) {
        bar->SelectPage(index, 0);
        auto* page = static_cast<CDlgSliceProp*>(bar->GetPage(index));
        page->UpdatePage();
        return page;
    }
    CDlgSliceProp* Slicing() { return Page(0); }
    CDlgSliceProp* Script() { return Page(1); }
    CDlgMapProp* Map() {
        bar->SelectPage(2, 0);
        auto* page = static_cast<CDlgMapProp*>(bar->GetPage(2));
        page->UpdatePage();
        return page;
    }
    // Goes into a queue that the name prompt takes from, so it has to be called before the save
    // command.
    void AnswerName(const std::string& name) {
        prompts.presetNameAnswers.push_back(ScriptedPrompts::PresetNameAnswer{name, false});
    }
    // Writes to the cell directly, past the page, and empties the link's other two strings. A page
    // already on display needs UpdatePage to show the change.
    void SetUrl(int cell, const std::string& url) {
        doc.GetCell(cell)->Prop().GetLink().SetStrings(url, "", "");
    }
    std::string Url(int cell) { return doc.GetCell(cell)->Prop().GetLink().GetUrl(); }
    // Makes the folders above the file first and returns the path, so the call can stand inside
    // another. The check is an EXPECT because an ASSERT cannot be used in a function that returns
    // a value.
    std::string WritePng(const std::string& path, int w, int h) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    // Makes the cell show an external image file.
    void External(int cell, const std::string& path) {
        // The cell takes ownership of the source. Its kind is a separate setting, so both are set
        // to make it an external-image cell.
        auto source = std::make_unique<CCellImageSource>();
        ASSERT_TRUE(source->LoadFile(path.c_str()));
        doc.GetCell(cell)->SetExternalSource(std::move(source));
        doc.GetCell(cell)->SetKind(kCellExternalImage);
    }
    int UndoCount() { return doc.UndoManager().GetUndoCount(); }
    // The most recent GIF preset's options with that many colours.
    GifOptions Gif(int colours) {
        GifOptions options{};
        presets.GetGifOptions(0, &options);
        options.SetColours(colours);
        return options;
    }
    // Index 0 is the item that the next undo would take back.
    std::string UndoName() {
        std::string name;
        doc.UndoManager().GetUndoName(&name, 0);
        return name;
    }
    // rfind with position 0 matches at the start of the text alone, so a message that goes on with
    // a path or a detail is still counted.
    int Boxes(const std::string& start) {
        int n = 0;
        for (const MessageBoxCall& box : prompts.boxes)
            if (box.text.rfind(start, 0) == 0) ++n;
        return n;
    }
    // The codes (module, sub code, step) of the first box whose text starts so.
    std::vector<int> Codes(const std::string& start) {
        // Without a matching box the result is an empty list, which makes a comparison with
        // expected codes fail instead of reading past the end.
        for (const MessageBoxCall& box : prompts.boxes)
            if (box.text.rfind(start, 0) == 0) return {box.module, box.sub, box.step};
        return {};
    }
    // Selects the list item of the id; false when it is not listed.
    static bool SelectId(QComboBox* list, int id) {
        // Moves the selection; applying the preset is a separate step that the tests take with
        // ApplyPreset.
        const int index = list->findData(id);
        if (index >= 0) list->setCurrentIndex(index);
        return index >= 0;
    }
    static int SelectedId(QComboBox* list) {
        // No selection gives 0, which cannot be confused with the ids of saved presets, as they
        // start at kFirstUser.
        return list->currentIndex() < 0 ? 0 : list->currentData().toInt();
    }

    CPresetManager presets;
    CDlgBarRadio* bar = nullptr;
    int savedEvent = 0;
    int savedScope = 0;
    DWORD savedUi = 0;
};

using SlicePage = PageFixture;
using JavaScriptPage = PageFixture;
using MapPage = PageFixture;
using ToleranceDialog = PageFixture;
using PresetNameDialog = PageFixture;

// Slicing page ------------------------------------------------------------------------------

TEST_F(SlicePage, OneCellWithoutALinkSelectsNoPreset) {
    // One cell without a link is no layout worth storing, so the save button, 9076, is off and no
    // stored preset is taken as a match.
    Grid(200, 150, 1, 1);
    AnswerName("Two");
    CDlgSliceProp* page = Slicing();
    EXPECT_EQ(page->PresetList()->currentIndex(), -1);
    EXPECT_FALSE(On(page->Control(9076)));
    EXPECT_FALSE(On(page->Control(8108)));
    EXPECT_FALSE(On(page->Control(8109)));
    EXPECT_TRUE(page->IsCreated());
    EXPECT_TRUE(page->IsReady());
}

TEST_F(SlicePage, TypingStoresAtOnceChoosingRecordsAnUndoItem) {
    // The link reaches the cell while it is being typed, before the focus leaves. The undo item is
    // made once for the edit, so eight keystrokes add one item and leaving adds none.
    Grid(200, 150, 1, 2);
    CDlgSliceProp* page = Slicing();
    QComboBox* url = page->LinkField(0);
    const int before = UndoCount();
    FocusIn(url);
    QTest::keyClicks(url->lineEdit(), "http://a");
    EXPECT_EQ(Url(0), "http://a");
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(UndoCount(), before + 1);
    FocusOut(url);
    EXPECT_EQ(UndoCount(), before + 1);
    // The text entered its history on leaving; another one typed after it.
    FocusIn(url);
    // Coming back to the field starts a new edit with its own undo item, though the text is first
    // emptied and then typed.
    url->lineEdit()->clear();
    QTest::keyClicks(url->lineEdit(), "http://b");
    FocusOut(url);
    ASSERT_EQ(Url(0), "http://b");
    EXPECT_EQ(UndoCount(), before + 2);
    const int listed = url->findText(QStringLiteral("http://a"));
    ASSERT_GE(listed, 0);
    // A choice from the list is complete in itself and records its own item, the third in this
    // test.
    Choose(url, listed);
    EXPECT_EQ(Url(0), "http://a");
    EXPECT_EQ(UndoCount(), before + 3);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoCellUrl));
    // Longer than 255 bytes: cut at a character boundary.
    url->lineEdit()->clear();
    // One key event delivers 130 characters of two bytes each in GB18030, 260 in total. A cut at
    // 255 would split a character, so 127 of them stay, which is 254 bytes.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString(130, QChar(0x4E2D)));
    QApplication::sendEvent(url->lineEdit(), &typed);
    EXPECT_EQ(qlm::Gb18030Length(Url(0)), 254u);
}

// A link typed into the bar is one edit from taking the focus to leaving:
// its undo item comes before the first keystroke that changes the text, so
// undo gives the old text back and never reaches past it to an older edit.
TEST_F(SlicePage, TypedLinkEditsAreUndoneOneEditAtATime) {
    struct Case {
        bool area;
        int field;
        int code;
    };
    const Case cases[] = {{false, 0, kUndoCellUrl}, {false, 1, kUndoCellTarget},
                          {false, 2, kUndoCellAlt}, {true, 0, kUndoAreaUrl},
                          {true, 1, kUndoAreaTarget}, {true, 2, kUndoAreaAlt}};
    // Each case types its own texts, so no history entry completes them.
    char letter = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        // Both texts use the same letter, and the increment in the next line moves on for the
        // following case: a1 and a2, then b1 and b2.
        const std::string first = std::string(1, letter) + "1";
        const std::string second = std::string(1, letter++) + "2";
        Grid(200, 150, 1, 2, c.area ? kWorkModeImageMap : kWorkModeSlicer);
        if (c.area) {
            // Emptied first, so the map holds exactly the two areas added here and the count
            // checked at the end is theirs.
            doc.ImageMap().RemoveAll();
            AddArea(doc, {10, 10, 40, 40}, "http://old.example/");
            AddArea(doc, {50, 50, 90, 90}, "http://old.example/");
        }
        // Looks the area or cell up again on each call instead of keeping a pointer, since an undo
        // may put other objects in place. Fields 0, 1 and 2 are the URL, the target and the
        // alternative text, as on the page.
        const auto text = [&]() -> std::string {
            if (c.area) {
                const CQIMArea* area = doc.ImageMap().GetArea(doc.ImageMap().GetCurrent());
                // With no current area the marker text makes the comparison fail, where a null
                // pointer would end the program.
                if (!area) return "<none>";
                return c.field == 0 ? area->GetLink().GetUrl()
                       : c.field == 1 ? area->GetLink().GetTarget()
                                      : area->GetAlt();
            }
            const CCell* cell = doc.GetCell(doc.GetCurrentCell());
            return c.field == 0 ? cell->Prop().GetLink().GetUrl()
                   : c.field == 1 ? cell->Prop().GetLink().GetTarget()
                                  : cell->Prop().m_alt;
        };
        QComboBox* field = c.area ? Map()->LinkField(c.field) : Slicing()->LinkField(c.field);
        const std::string original = text();
        const int areas = doc.ImageMap().GetCount();
        const int before = UndoCount();

        FocusIn(field);
        // Taking the focus is not yet an edit; the item appears with the first change of the text.
        EXPECT_EQ(UndoCount(), before);
        QTest::keyClicks(field->lineEdit(), QString::fromStdString(first));
        EXPECT_EQ(UndoCount(), before + 1);
        EXPECT_EQ(UndoName(), UndoActionName(c.code));
        // Leaving ends the first edit, so the same field entered again gives a second item. The
        // focus arrives as by a click, so the second text is appended: the field then holds the
        // original, first and second in a row.
        FocusOut(field);
        FocusIn(field);
        QTest::keyClicks(field->lineEdit(), QString::fromStdString(second));
        FocusOut(field);
        EXPECT_EQ(UndoCount(), before + 2);
        EXPECT_EQ(text(), original + first + second);

        // Each undo removes one typed text. The area count afterwards shows that the second undo
        // stopped at the typed link and did not reach the addition of an area.
        doc.OnEditUndo();
        EXPECT_EQ(text(), original + first);
        doc.OnEditUndo();
        EXPECT_EQ(text(), original);
        EXPECT_EQ(doc.ImageMap().GetCount(), areas);
    }
}

TEST_F(SlicePage, FormatOfAnExternalImageAndCellsWithoutImage) {
    Grid(200, 150, 1, 2);
    External(0, WritePng(env.WorkDir() + "/ext.png", 40, 30));
    CCellOpti* external = doc.GetCell(0)->GetExternalSource()->GetSettings();
    ASSERT_NE(external, nullptr);
    // The external image has its own settings beside those of the cell. The two formats are made
    // different, 0 and 2, so the checked button tells which of them the page reads.
    external->format = 0;
    doc.GetCell(0)->Opti().format = 2;
    doc.SetCurrentCell(0);
    CDlgSliceProp* page = Slicing();
    EXPECT_EQ(Checked(page->Control(9051)), 1);
    // The flag is cleared so that the next check is about this command. It changes the external
    // settings and marks the document modified, but adds no undo item and leaves the cell's own
    // format at 2.
    doc.SetModifiedFlag(FALSE);
    const int before = UndoCount();
    page->OnCommand(9052);
    EXPECT_EQ(external->format, 1);
    EXPECT_EQ(doc.GetCell(0)->Opti().format, 2);
    EXPECT_EQ(Checked(page->Control(9052)), 1);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(UndoCount(), before);
    // A preset chosen in the optimise list likewise.
    doc.SetModifiedFlag(FALSE);
    CAutoWidthCombo* list = page->OptimiseList();
    ASSERT_GT(list->count(), 1);
    // Picks an index other than the current one, so that there is a change to see: 0 if 1 is
    // selected, otherwise 1, which also covers no selection at all.
    const int other = list->currentIndex() == 1 ? 0 : 1;
    Choose(list, other);
    EXPECT_EQ(external->gifPresetId, list->itemData(other).toInt());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(UndoCount(), before);

    // A cell without an image has no format to show, so the three format buttons are neither
    // checked nor enabled and the preset list is off.
    doc.GetCell(1)->SetKind(kCellNoImage);
    doc.SetCurrentCell(1);
    page->UpdatePage();
    for (int id : {9051, 9052, 9053}) {
        EXPECT_EQ(Checked(page->Control(id)), 0) << id;
        EXPECT_FALSE(On(page->Control(id))) << id;
    }
    EXPECT_FALSE(list->isEnabled());
}

TEST_F(SlicePage, OptimiseListAppliesOnArrowKeysAndWhenTheDroppedListCloses) {
    Grid(200, 150, 1, 1);
    CCellOpti& opti = doc.GetCell(0)->Opti();
    opti.format = 1;
    opti.gifOptions.SetColours(77); // matches no preset
    CDlgSliceProp* page = Slicing();
    CAutoWidthCombo* list = page->OptimiseList();
    // Options that match no preset leave the list without a selection. Its header then shows a
    // text that starts with an asterisk, and the cell's preset id is 0.
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_TRUE(list->GetHeaderText().startsWith(QLatin1Char('*'))) << list->GetHeaderText().toStdString();
    EXPECT_EQ(opti.gifPresetId, 0);

    // From no selection the key goes to item 0 and applies it at once. Both the id and the
    // preset's option bytes have to arrive in the cell.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex(), 0);
    const int first = list->itemData(0).toInt();
    EXPECT_EQ(opti.gifPresetId, first);
    GifOptions stored;
    presets.GetGifOptions(first, &stored);
    EXPECT_EQ(opti.gifOptions.ToBytes(), stored.ToBytes());

    list->showPopup();
    QAbstractItemView* view = list->view();
    // The part below needs a visible drop-down list. Where the platform shows none, the test ends
    // here as skipped, with the arrow-key checks already done.
    if (!view->isVisible()) GTEST_SKIP() << "no drop-down list on this platform";
    // Moving the highlight in the open list is not a choice yet, so the cell keeps the first
    // preset until Enter closes the list.
    view->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_EQ(opti.gifPresetId, first);
    // Enter as the dropped list receives it (the shortcut check comes first).
    QKeyEvent enter(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    ASSERT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(opti.gifPresetId, list->itemData(1).toInt());
}

// Layout presets -------------------------------------------------------------------------------

TEST_F(SlicePage, LayoutSavedAndAppliedToAnotherImage) {
    Grid(200, 150, 2, 2);
    // A different link in each cell shows later that the preset brings back the contents of the
    // cells and their order, not just the cuts.
    for (int i = 0; i < 4; ++i) SetUrl(i, "http://cell" + std::to_string(i) + ".example/");
    CDlgSliceProp* page = Slicing();
    EXPECT_TRUE(On(page->Control(9076)));
    AnswerName("Quarters");
    page->OnCommand(9076);
    ASSERT_EQ(prompts.presetNameRequests.size(), 1u);
    EXPECT_FALSE(prompts.presetNameRequests[0].offerDefault);
    // The layout just saved matches the new preset, so that preset is selected and the save button
    // goes off.
    EXPECT_EQ(SelectedId(page->PresetList()), kFirstUser);
    EXPECT_FALSE(On(page->Control(9076)));

    // An image of another size, in one piece. Applying the preset has to cut it into four cells,
    // and the result has to be recognised as the same preset although its measurements differ from
    // the saved ones.
    Grid(128, 96, 1, 1);
    page->UpdatePage();
    EXPECT_EQ(page->PresetList()->currentIndex(), -1);
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    ASSERT_EQ(doc.GetCellCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Url(i), "http://cell" + std::to_string(i) + ".example/");
    EXPECT_EQ(SelectedId(page->PresetList()), kFirstUser);
    // Applying a layout is undone under the name of a slice-table import.
    EXPECT_EQ(UndoName(), UndoActionName(kUndoImportSliceTable));
}

TEST_F(SlicePage, UserPaletteIsStoredAsOptimisedAndTheLayoutStaysUnsaved) {
    Grid(200, 150, 1, 2);
    CCellOpti& opti = doc.GetCell(0)->Opti();
    opti.format = 1;
    // A palette of this kind is not kept in a layout preset: the stored record gets 0 in its place
    // while the cell keeps 3.
    opti.gifOptions.palette = 3;
    SetUrl(0, "http://pal.example/");
    CDlgSliceProp* page = Slicing();
    AnswerName("Palette");
    page->OnCommand(9076);
    const DocPresetData* data = presets.GetSlicerPreset(kFirstUser);
    ASSERT_NE(data, nullptr);
    SliceCellRecord record;
    // The preset holds its cell records as plain bytes. Copying the first one into a record
    // variable avoids reading the byte buffer through a pointer of another type.
    std::memcpy(&record, data->cells.data(), sizeof record);
    EXPECT_EQ(record.format, 1);
    EXPECT_EQ(record.options[4], 0);
    EXPECT_EQ(opti.gifOptions.palette, 3);
    // The cell still has palette 3 and the preset has 0, so the two do not match. No preset is
    // selected and the save button stays on, right after a save.
    page->SyncPresetSelection();
    EXPECT_TRUE(On(page->Control(9076)));
    EXPECT_EQ(page->PresetList()->currentIndex(), -1);
}

TEST_F(SlicePage, ExternalImagesAreLookedForInTheDefaultFolder) {
    Grid(200, 150, 1, 2);
    const std::string own = WritePng(env.WorkDir() + "/own/ext.png", 40, 30);
    External(0, own);
    SetUrl(1, "http://x.example/");
    CDlgSliceProp* page = Slicing();
    AnswerName("External");
    page->OnCommand(9076);
    ASSERT_NE(presets.GetSlicerPreset(kFirstUser), nullptr);
    // The preset refers to this path. With the file gone, applying it has to look in the default
    // image folder for the same file name.
    std::filesystem::remove(own);
    // The folder is a global preference; its value is kept here and put back at the end of the
    // test.
    const std::string saved = PreferDefaultImageDir;
    PreferDefaultImageDir = env.WorkDir() + "/defaults";
    std::filesystem::create_directories(PreferDefaultImageDir);

    // Cleared before each application, so that the counts below belong to that one alone.
    prompts.boxes.clear();
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    EXPECT_EQ(Boxes("找不到文件"), 1);
    EXPECT_EQ(Codes("找不到文件"), (std::vector<int>{3030, 3000, 10}));
    // The default folder is still empty, so one message is shown and the cell falls back to its
    // part of the document image.
    EXPECT_EQ(doc.GetCell(0)->GetKind(), kCellDocumentImage);
    EXPECT_EQ(doc.GetCell(0)->GetExternalSource(), nullptr);

    // The same file name in the default folder is enough: no message comes, and the cell's source
    // has the path where the file was found.
    const std::string found = WritePng(PreferDefaultImageDir + "/ext.png", 40, 30);
    prompts.boxes.clear();
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    EXPECT_EQ(Boxes("找不到文件"), 0);
    ASSERT_EQ(doc.GetCell(0)->GetKind(), kCellExternalImage);
    EXPECT_EQ(doc.GetCell(0)->GetExternalSource()->GetPath(), found);

    // On a blank table the cell whose image is found nowhere has no image.
    std::filesystem::remove(found);
    // A host for one command: it supplies the size and the 1 by 2 cut for the new table. The
    // fixture's host is put back right after it, so later calls are answered as before.
    CommandDocHost newTable;
    newTable.newTable = NewTableValues{200, 150, 1, 2};
    qlm::SetDocHost(&newTable);
    doc.OnNewTable();
    qlm::SetDocHost(&host);
    ASSERT_TRUE(doc.IsBlankTable());
    Refill();
    page = Slicing();
    prompts.boxes.clear();
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    EXPECT_EQ(Boxes("找不到文件"), 1);
    EXPECT_EQ(Codes("找不到文件"), (std::vector<int>{3030, 3000, 10}));
    ASSERT_EQ(doc.GetCellCount(), 2);
    // A blank table has no picture to fall back to, so the cell ends without an image. The rest of
    // the preset is still applied, as the link of cell 1 shows.
    EXPECT_EQ(doc.GetCell(0)->GetKind(), kCellNoImage);
    EXPECT_EQ(doc.GetCell(0)->GetExternalSource(), nullptr);
    EXPECT_EQ(Url(1), "http://x.example/");
    PreferDefaultImageDir = saved;
}

TEST_F(SlicePage, DamagedPresetsChangeNothingAndSelectNothing) {
    Grid(200, 150, 2, 2);
    SetUrl(0, "http://a.example/");
    AddArea(doc, {10, 10, 40, 40}, "http://area.example/");
    CDlgSliceProp* page = Slicing();
    AnswerName("Grid");
    page->OnCommand(9076);
    CDlgMapProp* map = Map();
    AnswerName("Map");
    map->OnCommand(9076);
    // Written out so that the stored values can be damaged in the registry and read back by the
    // Load below. Slicer and image-map presets are numbered separately, so both have the id
    // kFirstUser.
    ASSERT_TRUE(presets.Save());
    const std::string id = std::to_string(kFirstUser);
    HKEY key = CreateProductKey("Slicer Presets", TRUE);
    std::vector<BYTE> block = presets.GetSlicerPreset(kFirstUser)->lineBlock;
    qlm::PutLe32(block.data() + 12, 5000); // a segment past the stored width
    RegSetValueEx(key, ("Option" + id).c_str(), REG_BINARY, block.data(), DWORD(block.size()));
    RegCloseKey(key);
    const std::vector<BYTE> stream = presets.GetImageMapPreset(kFirstUser)->mapData;
    key = CreateProductKey("ImageMap Presets", TRUE);
    // The size value and the data are both shortened by 6. They agree with each other, so the
    // damage shows up when the map stream itself is read.
    qlm::RegWriteDword(key, ("Size" + id).c_str(), DWORD(stream.size() - 6));
    RegSetValueEx(key, ("Option" + id).c_str(), REG_BINARY, stream.data(),
                  DWORD(stream.size() - 6));
    RegCloseKey(key);
    presets.Load();

    Grid(128, 96, 1, 2);
    // The area and the link give the present document something to lose; both have to survive the
    // two attempts.
    AddArea(doc, {1, 1, 20, 20}, "http://keep.example/");
    SetUrl(1, "http://cell.example/");
    const int undo = UndoCount();
    const int areas = doc.ImageMap().GetCount();
    page = Slicing();
    // The presets were reloaded without the page's doing, so it is told before the id is looked
    // for in its list.
    page->OnSettingsChanged(1, nullptr);
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    // The damaged preset is still listed and can be picked, but applying it clears the selection.
    // The document and the number of undo items stay as they were.
    EXPECT_EQ(page->PresetList()->currentIndex(), -1);
    map = Map();
    map->OnSettingsChanged(1, nullptr);
    ASSERT_TRUE(SelectId(map->PresetList(), kFirstUser));
    map->ApplyPreset();
    EXPECT_EQ(map->PresetList()->currentIndex(), -1);
    ASSERT_EQ(doc.GetCellCount(), 2);
    EXPECT_EQ(Url(1), "http://cell.example/");
    ASSERT_EQ(doc.ImageMap().GetCount(), areas);
    EXPECT_EQ(doc.ImageMap().GetArea(areas - 1)->GetLink().GetUrl(), "http://keep.example/");
    EXPECT_EQ(UndoCount(), undo);
}

// JavaScript page ------------------------------------------------------------------------------

TEST_F(JavaScriptPage, WithoutRolloverImagesNothingIsSavedOrSelected) {
    // Links alone make a layout worth saving on the slicing page. Here the same four links are not
    // enough, so the save button stays off.
    Grid(200, 150, 2, 2, kWorkModeJavaScript);
    for (int i = 0; i < 4; ++i) SetUrl(i, "http://cell" + std::to_string(i) + ".example/");
    CDlgSliceProp* page = Script();
    page->UpdatePage();
    EXPECT_TRUE(page->IsJavaScript());
    EXPECT_FALSE(On(page->Control(9076)));
    EXPECT_FALSE(On(page->Control(8108)));
    EXPECT_EQ(page->PresetList()->currentIndex(), -1);
    EXPECT_EQ(page->Control(8107)->toolTip(), QStringLiteral("引入 JavaScript 数据"));
}

TEST_F(JavaScriptPage, StateWordRestoresScopeAndEventWhateverTheLinesOnlyPreference) {
    Grid(200, 150, 2, 2, kWorkModeJavaScript);
    auto* multiple = static_cast<QRadioButton*>(rollover->Control(8341));
    auto* single = static_cast<QRadioButton*>(rollover->Control(8340));
    rollover->OnScopeChosen(kRolloverScopeAll);
    qlm::SetCurrentRolloverEvent(2);
    // All events but number 3 are enabled, a pattern that can be told from the fully enabled state
    // set before the preset is applied.
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, e != 3);
    CDlgSliceProp* page = Script();
    page->UpdatePage();
    AnswerName("Multiple");
    page->OnCommand(9076);
    const DocPresetData* data = presets.GetJavaScriptPreset(kFirstUser);
    ASSERT_NE(data, nullptr);
    // The word joins scope and event: the tens digit is 2 for all cells and 1 for single cells,
    // the units digit is the event. All cells with event 2 gives 22; the word 12 further down is
    // single cells with event 2.
    EXPECT_EQ(data->stateWord, 22);

    // Scope, event and event switches are now set to other values, so what is found after
    // ApplyPreset comes from the preset.
    rollover->OnScopeChosen(kRolloverScopeCells);
    ASSERT_TRUE(single->isChecked());
    qlm::SetCurrentRolloverEvent(0);
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, 1);
    PreferFlags |= kPreferSliceLinesOnly;
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    EXPECT_EQ(qlm::RolloverScopeCode(), kRolloverScopeAll);
    EXPECT_TRUE(multiple->isChecked());
    EXPECT_EQ(qlm::CurrentRolloverEvent(), 2);
    for (int e = 0; e < kRolloverEventCount; ++e)
        EXPECT_EQ(qlm::RolloverEventEnabled(e), e != 3 ? 1 : 0) << e;

    // A word 12: event 2 in single-cell scope.
    DocPresetData twelve = *data;
    // Starts from the saved data and changes the word to single-cell scope. Saving goes through
    // the manager and not the page, hence the OnSettingsChanged before the new id is looked for.
    twelve.stateWord = 12;
    twelve.enabled[3] = 1; // the word alone does not make another preset
    AnswerName("Twelve");
    ASSERT_EQ(presets.SaveJavaScriptPreset(nullptr, nullptr, twelve, nullptr), 1);
    page->OnSettingsChanged(1, nullptr);
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser + 1));
    page->ApplyPreset();
    EXPECT_EQ(qlm::RolloverScopeCode(), kRolloverScopeCells);
    EXPECT_TRUE(single->isChecked());
    EXPECT_EQ(qlm::CurrentRolloverEvent(), 2);
}

TEST_F(JavaScriptPage, TargetsBeyondTheCellsAreSkippedAndSoundsFoundInTheAudioFolder) {
    Grid(200, 150, 1, 2, kWorkModeJavaScript);
    // The document's own data serves as a valid start; the test then replaces sounds and targets
    // in it.
    DocPresetData data = doc.MakeJavaScriptPresetData();
    ASSERT_EQ(data.cellCount, 2);
    std::vector<RolloverCellRecord> cells(2);
    // The records are kept as bytes, so they are copied out, edited and copied back. The vector of
    // two records matches the cell count asserted above.
    std::memcpy(cells.data(), data.cells.data(), data.cells.size());
    qlm::SetRecordText(cells[0].events[0].soundPath, "/nowhere/beep.wav");
    cells[0].events[0].soundFlag = 1;
    qlm::SetRecordText(cells[1].events[0].soundPath, "/nowhere/gone.wav");
    std::memcpy(data.cells.data(), cells.data(), data.cells.size());
    std::vector<RolloverTargetRecord> targets(3);
    // The first two numbers are source and target cell. With two cells the valid ones are 0 and 1,
    // so this record is applied and the two that name cell 2 are skipped.
    targets[0] = {0, 1, 0, {}};
    targets[1] = {0, 2, 0, {}}; // a target cell the layout lacks
    targets[2] = {2, 0, 0, {}}; // a source cell the layout lacks
    // The count and the byte size of the list have to agree, so both are set for three records.
    data.rolloverCount = 3;
    data.rollovers.resize(3 * sizeof(RolloverTargetRecord));
    std::memcpy(data.rollovers.data(), targets.data(), data.rollovers.size());
    AnswerName("Sounds");
    ASSERT_EQ(presets.SaveJavaScriptPreset(nullptr, nullptr, data, nullptr), 1);

    const std::string savedAudio = PreferDefaultAudioDir;
    PreferDefaultAudioDir = env.WorkDir() + "/audio";
    std::filesystem::create_directories(PreferDefaultAudioDir);
    const std::string beep = PreferDefaultAudioDir + "/beep.wav";
    { std::FILE* f = std::fopen(beep.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("RIFF", f); std::fclose(f); }
    // An older sound in cell 1. The preset names a file that is found nowhere, and afterwards the
    // path is empty: neither the old sound nor the unusable path remains.
    doc.GetCell(1)->Java().Entry(0).SetSoundPath("/old/kept.wav");

    CDlgSliceProp* page = Script();
    page->OnSettingsChanged(1, nullptr);
    prompts.boxes.clear();
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    ASSERT_EQ(doc.GetCellCount(), 2);
    // The stored folder does not exist, so the sound is found by its file name in the default
    // audio folder and the cell gets that path.
    EXPECT_EQ(doc.GetCell(0)->Java().Entry(0).GetSoundPath(), beep);
    EXPECT_EQ(doc.GetCell(1)->Java().Entry(0).GetSoundPath(), "");
    EXPECT_EQ(Boxes("找不到文件“/nowhere/gone.wav”"), 1);
    EXPECT_EQ(Codes("找不到文件“/nowhere/gone.wav”"), (std::vector<int>{4050, 100, 90}));
    EXPECT_EQ(doc.GetCell(0)->Java().Entry(0).GetTargetFlag(1), 1);
    // The count is 2 although one target is set: it equals the number of cells, with a flag for
    // each, and not the number of flags that are on.
    EXPECT_EQ(doc.GetCell(0)->Java().Entry(0).GetTargetCount(), 2);
    PreferDefaultAudioDir = savedAudio;
}

// Image-map page ---------------------------------------------------------------------------------

TEST_F(MapPage, WithoutAreasTheListsAndPresetButtonsAreOff) {
    // Without an area there is no link to edit and nothing to store, so the link fields and the
    // save button are off.
    Grid(200, 150, 1, 1, kWorkModeImageMap);
    CDlgMapProp* page = Map();
    for (int field = 0; field < 3; ++field) EXPECT_FALSE(page->LinkField(field)->isEnabled());
    EXPECT_FALSE(On(page->Control(8204)));
    EXPECT_FALSE(On(page->Control(9076)));
    EXPECT_TRUE(On(page->Control(8203)));
    EXPECT_EQ(page->PresetList()->currentIndex(), -1);
}

TEST_F(MapPage, ToleranceIsCheckedAtTheKeystrokeThatCompletesIt) {
    Grid(200, 150, 1, 1, kWorkModeImageMap);
    // Set before Map(), as the page takes its starting value from the preference.
    PreferSettings.magicWandTolerance = 8;
    frame->show();
    CDlgMapProp* page = Map();
    QLineEdit* edit = page->ToleranceEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("8"));
    // Qt gives a widget the keyboard focus in an active window, so the frame is shown and
    // activated before setFocus.
    QApplication::setActiveWindow(frame.get());
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_TRUE(page->ToleranceTimer()->isActive());
    edit->clear();
    QTest::keyClicks(edit, "30");
    EXPECT_EQ(Boxes("请输入"), 0);
    // 30 was acceptable, and the third digit makes 300, above 255. The message comes at this
    // keystroke; the old value returns, selected so that typing replaces it, and neither the
    // working tolerance nor the preference has changed.
    QTest::keyClick(edit, Qt::Key_0);
    EXPECT_EQ(Boxes("请输入一个 0 至 255 之间的数字。"), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("8"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("8"));
    EXPECT_EQ(page->GetWorkingTolerance(), 8);
    EXPECT_EQ(PreferSettings.magicWandTolerance, 8);
    EXPECT_TRUE(page->ToleranceTimer()->isActive());
    // Nothing left pending that would show it again.
    page->CheckToleranceText();
    EXPECT_EQ(Boxes("请输入"), 1);

    edit->clear();
    // 0 is the lower bound and valid. The working tolerance follows the keystroke, and the
    // preference is found changed once the edit has lost the focus.
    QTest::keyClicks(edit, "0");
    EXPECT_EQ(page->GetWorkingTolerance(), 0);
    FocusOut(edit);
    EXPECT_EQ(PreferSettings.magicWandTolerance, 0);
    EXPECT_EQ(Boxes("请输入"), 1);
}

TEST_F(MapPage, ErasingAreasUndoesAndFailedAdditionsLeaveNoUndoItem) {
    Grid(200, 150, 1, 1, kWorkModeImageMap);
    AddArea(doc, {10, 10, 40, 40}, "http://a.example/");
    AddArea(doc, {50, 50, 90, 90}, "http://b.example/");
    CDlgMapProp* page = Map();
    const int undo = UndoCount();
    // No file answer is queued, which the prompt treats as a cancel.
    page->OnCommand(8208); // the file prompt is cancelled
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    // A mask file that cannot be read: the addition fails with its message.
    const std::string notImage = env.WorkDir() + "/mask.png";
    { std::FILE* f = std::fopen(notImage.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("no image", f); std::fclose(f); }
    // This file exists but holds no image. The addition fails with a message, the two areas stay,
    // and the undo count is the same as before both attempts.
    prompts.fileAnswers.push_back(notImage);
    page->OnCommand(8208);
    EXPECT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(doc.ImageMap().GetCount(), 2);
    EXPECT_EQ(UndoCount(), undo);

    EXPECT_TRUE(On(page->Control(8205)));
    // Both areas go in a single step, so one undo brings the two back.
    page->OnCommand(8205);
    EXPECT_EQ(doc.ImageMap().GetCount(), 0);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoClearMap));
    doc.OnEditUndo();
    EXPECT_EQ(doc.ImageMap().GetCount(), 2);
}

TEST_F(MapPage, ImageMapPresetSavedAndAppliedIsSelected) {
    Grid(200, 150, 1, 1, kWorkModeImageMap);
    AddArea(doc, {10, 10, 40, 40}, "http://a.example/");
    CDlgMapProp* page = Map();
    EXPECT_TRUE(On(page->Control(9076)));
    AnswerName("Spot");
    page->OnCommand(9076);
    EXPECT_EQ(SelectedId(page->PresetList()), kFirstUser);
    // With the map emptied nothing matches the preset, so applying it afterwards has a visible
    // effect: the area returns and the preset is selected again.
    doc.ClearImageMap();
    page->UpdatePage();
    EXPECT_EQ(page->PresetList()->currentIndex(), -1);
    ASSERT_TRUE(SelectId(page->PresetList(), kFirstUser));
    page->ApplyPreset();
    ASSERT_EQ(doc.ImageMap().GetCount(), 1);
    EXPECT_EQ(SelectedId(page->PresetList()), kFirstUser);
    EXPECT_FALSE(On(page->Control(9076)));
}

// Tolerance dialog ---------------------------------------------------------------------------------

// Runs drive once a dialog of that class is the active modal window.
template <typename Dialog> void WhenModal(std::function<void(Dialog&)> drive) {
    // A zero-interval timer fires whenever the event loop runs, also inside the loop of a modal
    // dialog. WhenModal therefore comes before the call that opens the dialog and returns at once.
    auto* timer = new QTimer;
    timer->setInterval(0);
    // The timer and the function are captured by value because they are used after WhenModal has
    // returned. What the function itself captures by reference has to live until the dialog is
    // closed.
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Stopped before the dialog is driven, so that events handled during the drive cannot
        // start it a second time. deleteLater is needed because the timer is still delivering its
        // signal.
        timer->stop();
        timer->deleteLater();
        drive(*dialog);
    });
    timer->start();
}

QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

TEST_F(ToleranceDialog, StartsWithThePagesValueAndOkStoresTheNewOne) {
    Grid(200, 150, 1, 1, kWorkModeImageMap);
    PreferSettings.magicWandTolerance = 12;
    CDlgMapProp* page = Map();
    EXPECT_EQ(page->ToleranceEdit()->text(), QStringLiteral("12"));
    QString shown;
    WhenModal<CDlgTolerance>([&](CDlgTolerance& d) {
        auto* edit = d.Edit();
        shown = edit->text();
        edit->setText(QStringLiteral("40"));
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    CDlgTolerance dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("容差"));
    // Blocks until the scheduled function has typed 40 and clicked OK, so the lines after it see
    // the finished dialog.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shown, QStringLiteral("12"));
    EXPECT_EQ(PreferSettings.magicWandTolerance, 40);

    // The map page was shown with 12. Leaving it and coming back makes it read the preference
    // again, which the dialog has set to 40.
    bar->SelectPage(0, 0);
    page = Map();
    EXPECT_EQ(page->ToleranceEdit()->text(), QStringLiteral("40"));
    // The wand enables the page's tolerance while it is the tool.
    page->EnableToleranceControls(FALSE);
    EXPECT_FALSE(page->ToleranceEdit()->isEnabled());
    page->EnableToleranceControls(TRUE);
    EXPECT_TRUE(page->ToleranceEdit()->isEnabled());

    WhenModal<CDlgTolerance>([](CDlgTolerance& d) {
        // 41 differs from the stored 40, so a cancel that stored it would be noticed.
        d.Edit()->setText(QStringLiteral("41"));
        QTest::mouseClick(Button(d, QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    CDlgTolerance cancelled;
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(PreferSettings.magicWandTolerance, 40);
}

// Preset-name dialogs ------------------------------------------------------------------------------

// Shows the registered name dialogs; boxes are recorded and answered in turn.
class DialogPrompts final : public IPromptService {
public:
    // The current service is remembered before it is replaced, so the destructor can put it back.
    // The name dialogs are registered after that, with this service in place.
    DialogPrompts() : m_previous(&PromptService()) {
        SetPromptService(this);
        InstallPresetNameDialogs();
    }
    ~DialogPrompts() override {
        SetPresetNameDialog(nullptr);
        SetRenameDialog(nullptr);
        SetPromptService(m_previous);
    }
    int MessageBox(const MessageBoxCall& call) override {
        boxes.push_back(call.text);
        // With no answer queued, a box gets the default answer for its type, so a test lists
        // answers just where they matter.
        if (answers.empty()) return DefaultAnswer(call.type);
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // An empty path stands for a cancelled file dialog.
    std::string FileDialog(FileDialogRequest&) override { return {}; }
    std::vector<std::string> boxes;
    std::deque<int> answers;

private:
    // Not owned. It is the service that was installed before, and it has to outlive this object,
    // as the fixture's prompts do for a local of the test.
    IPromptService* m_previous;
};

// Each character takes two bytes in GB18030. The dialogs accept 127 of them, 254 bytes, and refuse
// 128, which are 256.
QString Chinese(int count) { return QString(count, QChar(0x540D)); }

TEST_F(PresetNameDialog, BlanksKeepOkOffAndLongNamesAreRefused) {
    DialogPrompts dialogs;
    PresetNameRequest request;
    request.existingNames = {"Alpha"};
    bool blankOk = true, longStayed = false;
    WhenModal<CSavePresetDlg>([&](CSavePresetDlg& d) {
        auto& dlg = d;
        QPushButton* ok = Button(d, QDialogButtonBox::Ok);
        // A name of blanks alone keeps the OK button off, so no message is needed for it.
        dlg.NameEdit()->setText(QStringLiteral("   "));
        blankOk = ok->isEnabled();
        dlg.NameEdit()->setText(Chinese(128));
        QTest::mouseClick(ok, Qt::LeftButton);
        // Read right after the click: a refused name leaves the dialog open, and the shorter one
        // can be entered in the same run.
        longStayed = d.isVisible();
        dlg.NameEdit()->setText(Chinese(127));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    ASSERT_TRUE(PromptService().PresetName(request));
    EXPECT_FALSE(blankOk);
    EXPECT_TRUE(longStayed);
    EXPECT_GE(dialogs.boxes.size(), 1u);
    for (const std::string& box : dialogs.boxes) EXPECT_EQ(box.rfind("此名称太长。", 0), 0u);
    EXPECT_EQ(request.name, Chinese(127).toStdString());
    EXPECT_TRUE(request.checked);
    // -1 says that the name replaces no existing preset; otherwise this is a position in
    // existingNames.
    EXPECT_EQ(request.replaceIndex, -1);

    // The rename dialog the same way.
    dialogs.boxes.clear();
    RenameRequest rename;
    rename.former = "Alpha";
    WhenModal<CRenameDlg>([&](CRenameDlg& d) {
        auto& dlg = d;
        dlg.NameEdit()->setText(Chinese(128));
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
        longStayed = d.isVisible();
        dlg.NameEdit()->setText(Chinese(127));
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    ASSERT_TRUE(PromptService().RenameDialog(rename));
    EXPECT_TRUE(longStayed);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].rfind("此名称太长。", 0), 0u);
    EXPECT_EQ(rename.name, Chinese(127).toStdString());
}

TEST_F(PresetNameDialog, AnExistingNameInOtherCaseAsksToReplaceIt) {
    DialogPrompts dialogs;
    // The first question is answered No, which returns to the dialog with the name selected for
    // typing over; the second OK is answered Yes and closes it.
    dialogs.answers = {IDNO, IDYES};
    PresetNameRequest request;
    request.existingNames = {"First", "Web Photo"};
    bool stayed = false;
    QString selected;
    WhenModal<CSavePresetDlg>([&](CSavePresetDlg& d) {
        auto& dlg = d;
        dlg.NameEdit()->setText(QStringLiteral("web PHOTO"));
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
        stayed = d.isVisible();
        selected = dlg.NameEdit()->selectedText();
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    ASSERT_TRUE(PromptService().PresetName(request));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(selected, QStringLiteral("web PHOTO"));
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0], "此预设值名称已经存在。您希望替换它吗 ?");
    // The comparison ignores case: "web PHOTO" meets "Web Photo" at position 1 of the list.
    EXPECT_EQ(request.replaceIndex, 1);

    // Through the preset manager: Yes replaces that preset, keeping its id.
    auto saveAs = [&](const QString& name, int colours) {
        WhenModal<CSavePresetDlg>([name](CSavePresetDlg& d) {
            d.NameEdit()->setText(name);
            QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
        });
        return presets.SaveGifPreset(nullptr, nullptr, Gif(colours));
    };
    // Two colour counts are used, 99 and then 98, so that finding the options with 98 under the
    // old id proves that the contents were replaced. The unchanged item count shows that no second
    // preset was added.
    ASSERT_EQ(saveAs(QStringLiteral("Web Photo"), 99), 1);
    const int id = presets.FindGifPreset(Gif(99));
    ASSERT_GE(id, kFirstUser);
    const std::size_t count = presets.GetTable(kGifPresetTable).items.size();
    dialogs.answers = {IDYES};
    ASSERT_EQ(saveAs(QStringLiteral("web photo"), 98), 1);
    EXPECT_EQ(presets.FindGifPreset(Gif(98)), id);
    EXPECT_EQ(presets.GetTable(kGifPresetTable).items.size(), count);
}

TEST_F(PresetNameDialog, GifPresetSavedAsDefaultThroughTheDialog) {
    DialogPrompts dialogs;
    CAutoWidthCombo combo;
    // This is the form the list header has for options that match no preset. The dialog offers it
    // as the first name, without the asterisk.
    combo.SetHeaderText(QStringLiteral("*GIF 97 色"));
    qlm::panels::ComboPresets list(&combo);
    const GifOptions options = Gif(97);
    QString caption, initial;
    bool checkShown = false;
    WhenModal<CSavePresetDlg>([&](CSavePresetDlg& d) {
        auto& dlg = d;
        caption = d.windowTitle();
        initial = dlg.NameEdit()->text();
        // isVisibleTo asks whether the box would show with its dialog, independent of whether the
        // dialog is on the screen.
        checkShown = dlg.DefaultCheck()->isVisibleTo(&d);
        dlg.DefaultCheck()->setChecked(true);
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    ASSERT_EQ(presets.SaveGifPreset(nullptr, &list, options), 1);
    EXPECT_EQ(caption, QStringLiteral("保存优化预设值"));
    EXPECT_EQ(initial, QStringLiteral("GIF 97 色"));
    EXPECT_TRUE(checkShown);
    const int id = presets.FindGifPreset(options);
    ASSERT_NE(id, 0);
    // With the default box checked, the save also stores the format and the id of the new preset
    // as the defaults for new work.
    EXPECT_EQ(PreferSettings.defaultFormat, 1);
    EXPECT_EQ(PreferSettings.defaultGifPreset, id);

    // The slicing preset's save offers no default.
    Grid(200, 150, 1, 2);
    SetUrl(0, "http://a.example/");
    CDlgSliceProp* page = Slicing();
    // Set to true again, so the expectation below holds only if the second dialog has really
    // reported its hidden check box.
    checkShown = true;
    WhenModal<CSavePresetDlg>([&](CSavePresetDlg& d) {
        auto& dlg = d;
        caption = d.windowTitle();
        checkShown = dlg.DefaultCheck()->isVisibleTo(&d);
        dlg.NameEdit()->setText(QStringLiteral("Layout"));
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    page->OnCommand(9076);
    EXPECT_FALSE(checkShown);
    EXPECT_EQ(caption, QStringLiteral("保存图像切割预设"));
    EXPECT_EQ(SelectedId(page->PresetList()), kFirstUser);
}

TEST_F(PresetNameDialog, RenameDropsLeadingBlanksAsTheyAreTyped) {
    DialogPrompts dialogs;
    RenameRequest rename;
    rename.former = "Old";
    QString afterBlanks, afterName;
    // Both start opposite to what is expected, so a dialog that was not driven fails the test.
    bool okAfterBlanks = true, okAfterName = false;
    WhenModal<CRenameDlg>([&](CRenameDlg& d) {
        auto& dlg = d;
        QPushButton* ok = Button(d, QDialogButtonBox::Ok);
        QTest::keyClicks(dlg.NameEdit(), "   ");
        afterBlanks = dlg.NameEdit()->text();
        okAfterBlanks = ok->isEnabled();
        // Blanks before the name are dropped during typing, but one behind it stays, as another
        // word may follow. OK then removes it: "New " becomes "New".
        QTest::keyClicks(dlg.NameEdit(), "  New ");
        afterName = dlg.NameEdit()->text();
        okAfterName = ok->isEnabled();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    ASSERT_TRUE(PromptService().RenameDialog(rename));
    EXPECT_EQ(afterBlanks, QString());
    EXPECT_FALSE(okAfterBlanks);
    EXPECT_EQ(afterName, QStringLiteral("New "));
    EXPECT_TRUE(okAfterName);
    EXPECT_EQ(rename.name, "New");
}

// Context help -------------------------------------------------------------------------------------

class RecordingHelp final : public IHelpService {
public:
    // Registers itself for its lifetime and withdraws in the destructor, so help requests reach it
    // while the local object of the test exists.
    RecordingHelp() { SetHelpService(this); }
    ~RecordingHelp() override { SetHelpService(nullptr); }
    BOOL WinHelp(HWND window, const std::string&, UINT, std::uintptr_t data) override {
        const auto* pairs = reinterpret_cast<const HelpPair*>(data);
        const int id = qlm::GetDlgCtrlID(WidgetFromHwnd(window));
        // -1 is recorded when the table has no row for the control, which differs from a row whose
        // topic is 0. The table ends with a pair of zeros, so the loop needs no length.
        int topic = -1;
        for (int i = 0; pairs[i].controlId || pairs[i].helpId; ++i)
            if (int(pairs[i].controlId) == id) topic = int(pairs[i].helpId);
        topics.push_back(topic);
        return TRUE;
    }
    std::vector<int> topics;
};

TEST_F(SlicePage, ContextHelpOfThePagesAndTheNameDialog) {
    RecordingHelp help;
    Grid(200, 150, 1, 2);
    frame->show();
    CDlgSliceProp* page = Slicing();
    // F1 goes to the focused control of the active window, so both are set before the key is sent.
    for (int id : {8100, 9054}) {
        QWidget* control = page->Control(id);
        control->setFocus();
        QApplication::setActiveWindow(control->window());
        QTest::keyClick(control, Qt::Key_F1);
    }
    CDlgMapProp* map = Map();
    QWidget* tolerance = map->Control(1050);
    tolerance->setFocus();
    QTest::keyClick(tolerance, Qt::Key_F1);
    // The topics are in the order of the key presses: control 8100 gives 100, 9054 gives 11121 and
    // the tolerance edit, 1050, gives 4700.
    EXPECT_EQ(help.topics, (std::vector<int>{100, 11121, 4700}));
    help.topics.clear();
    // F1 in the save-preset dialog finds its edit's row of table 157.
    CSavePresetDlg save;
    save.show();
    QApplication::setActiveWindow(&save);
    save.NameEdit()->setFocus();
    QTest::keyClick(save.NameEdit(), Qt::Key_F1);
    // The lookup fills this table as well as returning the topic. It is zeroed first, as a pair of
    // zeros marks the end.
    HelpPair table[kHelpTableRoom] = {};
    ASSERT_EQ(help.topics.size(), 1u);
    EXPECT_EQ(help.topics.back(), GetContextHelpTable(157, CSavePresetDlg::kNameId, table));
    // Rules out that both sides agree merely because the edit has no topic.
    EXPECT_NE(help.topics.back(), 0);
}

// Pictures ----------------------------------------------------------------------------------------

TEST_F(SlicePage, PicturesOfThePagesAndDialogs) {
    frame->resize(760, 200);
    frame->show();
    Grid(480, 320, 2, 2);
    CCellOpti& opti = doc.GetCell(0)->Opti();
    opti.format = 1;
    // A colour count that matches no preset, so the picture shows the list with its asterisk
    // header.
    opti.gifOptions.SetColours(77);
    SetUrl(0, "http://www.example.com/index.html");
    doc.GetCell(0)->Prop().m_alt = "首页";
    CDlgSliceProp* page = Slicing();
    // Lets the waiting layout and paint events run before the window is grabbed.
    QTest::qWait(0);
    ASSERT_TRUE(page->OptimiseList()->GetHeaderText().startsWith(QLatin1Char('*')));
    SaveShot(page->GetWindow()->grab().toImage(), "pages-slicer.png");

    Grid(480, 320, 2, 2, kWorkModeJavaScript);
    for (int i = 0; i < 4; ++i) SetUrl(i, "http://cell" + std::to_string(i) + ".example/");
    page = Script();
    AnswerName("四格翻转");
    // Saved before the picture is taken, so the preset list appears with a selected name.
    page->OnCommand(9076);
    EXPECT_EQ(SelectedId(page->PresetList()), kFirstUser);
    SaveShot(page->GetWindow()->grab().toImage(), "pages-javascript.png");

    Grid(480, 320, 1, 1, kWorkModeImageMap);
    AddArea(doc, {20, 20, 120, 90}, "http://area.example/");
    CDlgMapProp* map = Map();
    EXPECT_TRUE(map->LinkField(0)->isEnabled());
    SaveShot(map->GetWindow()->grab().toImage(), "pages-imagemap.png");

    // The two name dialogs and the tolerance dialog side by side.
    CSavePresetDlg save;
    save.m_caption = "保存图像切割预设";
    save.m_offerDefault = true;
    save.NameEdit()->setText(QStringLiteral("四格翻转"));
    CRenameDlg rename;
    rename.NameEdit()->setText(QStringLiteral("新名称"));
    CDlgTolerance tolerance;
    tolerance.Edit()->setText(QStringLiteral("12"));
    std::vector<QImage> shots;
    for (QDialog* d : {static_cast<QDialog*>(&save), static_cast<QDialog*>(&rename),
                       static_cast<QDialog*>(&tolerance)}) {
        // A dialog is laid out when it is shown, so it is shown, given a turn of the event loop,
        // grabbed and hidden before the next one.
        d->show();
        QTest::qWait(0);
        shots.push_back(d->grab().toImage());
        d->hide();
    }
    int width = 0, height = 0;
    // Each picture takes its width plus a gap of 8, so three add 24, and the tallest sets the
    // height. The drawing loop below advances by the same amount.
    for (const QImage& s : shots) width += s.width() + 8, height = std::max(height, s.height());
    QImage all(width, height, QImage::Format_RGB32);
    all.fill(Qt::darkGray);
    QPainter painter(&all);
    int x = 0;
    for (const QImage& s : shots) painter.drawImage(x, 0, s), x += s.width() + 8;
    // The painter has to finish with the image before it is saved.
    painter.end();
    SaveShot(all, "dialogs-preset-name.png");
}

} // namespace
} // namespace qlm::test
