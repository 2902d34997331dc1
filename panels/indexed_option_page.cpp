/*
 * Runs the GIF and PNG option pages on one shared base. The base page builds its controls from a
 * Layout table and turns commands into changes of a Field through Get and Set; the template below
 * it keeps the option block and finds a field's bytes by the layout's offset; the two final pages
 * supply layout and Refresh. A user's change goes from control to block, then through Refresh,
 * then to the pane, while a cell's settings come in through ShowSettings and SetOptions. Refresh
 * holds m_notify at 0 while it fills controls.
 */
#include "indexed_option_page.h"

#include "cell_opti.h"
#include "dlg_optimizer.h"
#include "files.h"
#include "format.h"
#include "icon_button.h"
#include "image_list.h"
#include "message.h"
#include "palette_file.h"
#include "panel_controls.h"
#include "preset_manager.h"
#include "spin_button_ctrl.h"
#include "ui_settings.h"
#include "window_service.h"
#include "window_utils.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using qlm::panels::TextOr;
using qlm::panels::ToQ;
using qlm::panels::WithId;

namespace {

constexpr UINT kMsgPaletteUnusable = 20021;
constexpr UINT kMsgTooFewColours = 20022;
constexpr int kPaletteFolderKind = 15;
constexpr int kRangeLabel = 9083;
constexpr int kColourLabel = 9060;

// Tool pictures of the pages' buttons.
constexpr int kInterlaceImage = 22;
constexpr int kAlphaImage = 21;
constexpr int kRemoveDuplicatesImage = 27;

} // namespace

// CIndexedOptionPage ------------------------------------------------------------------------

CIndexedOptionPage::CIndexedOptionPage(UINT dialogId, DWORD advancedBit)
    : COptionPage(dialogId, advancedBit) {
    // The entry buffer has its full size from the start, so TakePalette and CommitPalette can
    // write without resizing. palNumEntries alone tells how many entries count.
    m_palette.palPalEntry.resize(CCellOpti::kMaxPaletteEntries);
}

// The null name makes TakePalette keep the name just stored. The controls are not refreshed here.
void CIndexedOptionPage::SetCustomPalette(const std::string& name, const LOGPALETTE& palette) {
    m_paletteName = name;
    TakePalette(nullptr, &palette);
}

// A null name keeps the present one, whereas a null palette empties the entries. Preset loading
// uses both at once.
void CIndexedOptionPage::TakePalette(const char* name, const LOGPALETTE* palette) {
    if (name) m_paletteName = name;
    if (!palette) {
        m_palette.palNumEntries = 0;
        return;
    }
    // The least of the declared count, the entries really present and the maximum: a palette that
    // declares 256 but holds 16 yields 16.
    const int count = std::min<int>({palette->palNumEntries, int(palette->palPalEntry.size()),
                                     CCellOpti::kMaxPaletteEntries});
    std::copy_n(palette->palPalEntry.begin(), count, m_palette.palPalEntry.begin());
    m_palette.palNumEntries = WORD(count);
}

void CIndexedOptionPage::UpdatePage() { ShowSettings(nullptr); }

void CIndexedOptionPage::ShowSettings(const CCellOpti* settings) {
    // Null stands for the current cell's settings; without a pane nothing is shown.
    if (!settings && Pane()) settings = Pane()->GetCurrentCellOpti();
    if (settings) ShowCellBlock(*settings);
}

// The upper limit for the colour count, by the palette item: 1 is the 216-colour web palette and 3
// the custom one, in the order InitPage fills the list. Where the palette does not count, the
// limit is 256.
int CIndexedOptionPage::MaxColours() const {
    if (!PaletteCounts()) return 256;
    switch (Get(kPalette)) {
    case 1:
        return 216;
    case 3:
        // An empty custom palette still allows the smallest count.
        return std::max(2, int(m_palette.palNumEntries));
    default:
        return 256;
    }
}

// Saving is offered for settings that match no preset. A custom palette rules it out, because a
// preset stores the option block, while those colours lie outside it in m_palette.
bool CIndexedOptionPage::SaveEnabled() const {
    return m_presetId == 0 && !(PaletteCounts() && Get(kPalette) == 3);
}

void CIndexedOptionPage::BuildControls(QWidget* window) {
    const Layout& c = Controls();
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    AddCombo(grid, 0, 0, 1400, "类型(&F):", c.ids[kKind]);
    auto* preset = new COptionCombo(nullptr, c.presetCombo);
    // The activated signal reports the user's choice and not setCurrentIndex; m_notify also blocks
    // it while the page is being filled.
    QObject::connect(preset, &QComboBox::activated, preset, [this] {
        if (m_notify) OnPresetChosen();
    });
    auto* row = new QHBoxLayout;
    auto* label = WithId(new QLabel(QString::fromUtf8("预设(&P):")), 1401);
    label->setBuddy(preset);
    row->addWidget(label);
    row->addWidget(preset, 1);
    row->addWidget(AddIconButton(window, 9076, ToolImage::kSave, "保存当前设置为预设值"));
    for (int i = 0; i < 2; ++i)
        row->addWidget(AddIconButton(window, c.iconButton[i], c.iconImage[i], c.iconTip[i]));
    grid->addLayout(row, 0, 2, 1, 4);
    AddCombo(grid, 1, 0, c.paletteLabel, "调色板(&A)", c.ids[kPalette]);
    AddCombo(grid, 1, 2, c.methodLabel, "方法(&M)", c.ids[kMethod]);
    AddCombo(grid, 1, 4, c.emphasisLabel, "重点(&W)", c.ids[kEmphasis]);
    QLineEdit* colours =
        AddNumber(grid, 2, 0, {c.colours[0], c.ids[kColours], c.colours[1], c.colours[2]},
                  "颜色(&C)", 2, 256);
    // The cast relies on AddNumber putting the edit into a row widget with a horizontal layout.
    // The range label goes in behind the first three items of that row.
    auto* numberRow = static_cast<QHBoxLayout*>(colours->parentWidget()->layout());
    numberRow->insertWidget(3, WithId(new QLabel(QStringLiteral("(2..256)")), kRangeLabel));
    // A zero control id marks a field the page lacks. The loss edit and the filter list share this
    // grid place: GIF has the first, PNG the second.
    if (c.ids[kLoss])
        AddNumber(grid, 2, 2, {c.loss[0], c.ids[kLoss], c.loss[1], c.loss[2]}, "损耗(&L)", 0, 100);
    else
        AddCombo(grid, 2, 2, c.filterLabel, "滤镜(&F)", c.ids[kFilter]);
    AddCombo(grid, 2, 4, c.softenLabel, "柔和(&S)", c.ids[kSoften]);
    AddNumber(grid, 3, 0, {c.dither[0], c.ids[kDither], c.dither[1], c.dither[2]}, "抖动(&D)", 0,
              100);
    AddNumber(grid, 3, 2, {c.webSnap[0], c.ids[kWebSnap], c.webSnap[1], c.webSnap[2]},
              "Web 吸附(&B)", 0, 100);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(window, 9117, "高级(&N)"));
    buttons->addWidget(AddButton(window, 9115, "按大小压缩(&O)..."));
    buttons->addStretch(1);
    grid->addLayout(buttons, 3, 4, 1, 2);
    grid->setColumnStretch(6, 1);
    grid->setRowStretch(4, 1);
    BuildCommon(window, c.presetCombo);
}

BOOL CIndexedOptionPage::InitPage() {
    // Stays 0 until the first Refresh ends, so filling the lists is not taken for a choice.
    m_notify = 0;
    const Layout& c = Controls();
    if (QWidget* method = Control(c.ids[kMethod]))
        method->setToolTip(ToQ(TextOr(1241, "颜色缩减方法")));
    RefillPresets();
    auto combo = [this](int id) { return qobject_cast<QComboBox*>(Control(id)); };
    FillItems(combo(c.ids[kKind]), c.typeItems, c.typeFallback);
    FillSoften(combo(c.ids[kSoften]));
    // The second argument is a text id and the third the fallback, its items divided by '@'. The
    // position of an item is the value the field stores, so the order must not change.
    FillItems(combo(c.ids[kMethod]), 10117, "正中剪切@最小差异@");
    FillItems(combo(c.ids[kPalette]), 10028, "优化@网络 216@原始@用户自定义@");
    FillItems(combo(c.ids[kEmphasis]), 10027, "平均@红色@绿色@蓝色@");
    // On a page without a filter there is no such combo, and the cast yields null.
    if (QComboBox* filter = combo(c.ids[kFilter]))
        FillItems(filter, 10031, "无@Sub@Up@Average@Paeth@全部@");
    for (Field f : {kKind, kSoften, kMethod}) combo(c.ids[f])->setCurrentIndex(0);
    SpinOf(c.ids[kColours])->SetRange32(2, 256);
    // The loss field exists on one of the pages only, hence the null test on its spin button.
    for (Field f : {kDither, kWebSnap, kLoss})
        if (CSpinButtonCtrl* spin = SpinOf(c.ids[f])) spin->SetRange32(0, 100);
    return TRUE;
}

// labelItem picks the caption: 0 for colours, 1 for shades of grey.
void CIndexedOptionPage::RefreshColours(int labelItem) {
    const std::optional<std::string> caption =
        GetListItem(TextOr(10026, "颜色(&C)@阴影(&H):@"), labelItem, '@');
    if (auto* label = qobject_cast<QLabel*>(Control(kColourLabel)))
        label->setText(ToQ(caption.value_or("")));
    const int maximum = MaxColours();
    // The stored count itself is lowered, not just its display: 256 colours with the web palette
    // become 216, and the range label then reads "(2..216)".
    if (Get(kColours) > maximum) Set(kColours, maximum);
    if (CSpinButtonCtrl* spin = SpinOf(ControlOf(kColours))) spin->SetRange32(2, maximum);
    SetNumber(ControlOf(kColours), Get(kColours));
    if (auto* range = qobject_cast<QLabel*>(Control(kRangeLabel)))
        range->setText(ToQ(qlm::FormatTemplate("(2..%d)", qlm::MakeFmtArgs(maximum))));
}

void CIndexedOptionPage::RefreshMethod(bool enabled) {
    const int id = ControlOf(kMethod);
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    if (!combo) return;
    SetEnabled(id, enabled);
    // Selecting comes before the tool tip, which takes its text from the combo's current item. A
    // disabled list shows no item and gets the general tip.
    SelectItem(id, enabled ? Get(kMethod) : -1);
    const std::string tip =
        enabled ? qlm::FormatTemplate(TextOr(10159, "颜色缩减方法: %s"),
                                      qlm::MakeFmtArgs(combo->currentText().toStdString()))
                : TextOr(1241, "颜色缩减方法");
    combo->setToolTip(ToQ(tip));
}

void CIndexedOptionPage::SetButton(int id, bool pressed) {
    if (auto* button = qobject_cast<CIconButton*>(Control(id))) button->SetCheck(pressed, TRUE);
}

// The reverse of ControlOf. An id that belongs to no field gives kFieldCount, for which Get
// returns 0 and Set does nothing.
CIndexedOptionPage::Field CIndexedOptionPage::FieldOfControl(int id) const {
    for (int f = 0; f < kFieldCount; ++f)
        if (ControlOf(Field(f)) == id) return Field(f);
    return kFieldCount;
}

// The colour count runs from 2 to the palette's limit; the other number edits run from 0 to 100.
std::pair<int, int> CIndexedOptionPage::EditRange(int editId) const {
    if (FieldOfControl(editId) == kColours) return {2, MaxColours()};
    return {0, 100};
}

int CIndexedOptionPage::StoredValue(int editId) const { return Get(FieldOfControl(editId)); }

void CIndexedOptionPage::StoreValue(int editId, int value) { Set(FieldOfControl(editId), value); }

// Refresh goes first because it finds the matching preset id and may lower the colour count, and
// the pane should receive both in their final state.
void CIndexedOptionPage::ApplyBlock() {
    Refresh();
    HandToPane(true, true);
}

void CIndexedOptionPage::DropPaletteEdits() {
    if (CCellOpti* settings = Pane() ? Pane()->GetCurrentCellOpti() : nullptr)
        settings->m_palEdits.RemoveAll();
}

// Lists and picture buttons are handled here; false tells the caller that the id was not used. The
// number edits go through StoredValue and StoreValue instead. The palette has its own branch
// because a custom one needs its colours before it can be stored.
bool CIndexedOptionPage::OnCommand(int id) {
    if (id == 9076) {
        SavePreset();
        return true;
    }
    const Field field = FieldOfControl(id);
    switch (field) {
    case kKind:
    case kSoften:
    case kEmphasis:
    case kMethod:
    case kFilter:
        CommitCombo(field);
        return true;
    case kPalette:
        CommitPalette();
        return true;
    case kInterlace:
    case kAlpha:
    case kRemoveDuplicates:
        CommitButton(field);
        return true;
    default:
        return false;
    }
}

void CIndexedOptionPage::CommitCombo(Field field) {
    const int stored = Get(field);
    const int choice = ComboChoice(ControlOf(field), stored);
    // No choice, or the one already stored, leaves block and pane alone.
    if (choice < 0 || choice == stored) return;
    Set(field, choice);
    // Locked and edited colours belong to the old kind's palette.
    if (field == kKind) DropPaletteEdits();
    ApplyBlock();
}

void CIndexedOptionPage::CommitButton(Field field) {
    auto* button = qobject_cast<CIconButton*>(Control(ControlOf(field)));
    if (!button) return;
    // The button does not flip by itself here: its new state is the opposite of GetCheck and is
    // set by hand.
    const int pressed = button->GetCheck() ? 0 : 1;
    button->SetCheck(pressed, TRUE);
    // The picture may have lagged behind the block; if the value agrees already, there is nothing
    // to hand on.
    if (Get(field) == pressed) return;
    Set(field, pressed);
    ApplyBlock();
}

void CIndexedOptionPage::CommitPalette() {
    const int stored = Get(kPalette);
    const int choice = ComboChoice(ControlOf(kPalette), stored);
    if (choice < 0 || choice == stored) return;
    if (choice == 3) {
        // Gives the reference below something to bind to when there is no pane.
        static const std::vector<COLORREF> none;
        const std::vector<COLORREF>& kept = Pane() ? Pane()->GetKeptPalette() : none;
        // Colours the pane has kept are preferred, and the user is asked for a file only if there
        // are two or fewer.
        if (kept.size() > 2) {
            // These colours come from no file, so an earlier file name must not stay with them.
            m_paletteName.clear();
            const int count = std::min<int>(int(kept.size()), CCellOpti::kMaxPaletteEntries);
            for (int i = 0; i < count; ++i) {
                const COLORREF c = kept[std::size_t(i)];
                m_palette.palPalEntry[std::size_t(i)] = {GetRValue(c), GetGValue(c), GetBValue(c), 0};
            }
            m_palette.palNumEntries = WORD(count);
        } else if (!LoadPaletteFile()) {
            // The prompt was cancelled or the file refused: the list returns to the stored item
            // and the palette choice in the block stays as it was.
            SelectItem(ControlOf(kPalette), stored);
            return;
        } else if (Pane()) {
            Pane()->ResetPaletteLock();
        }
    }
    // Stored last, when the custom colours are in place, since ApplyBlock derives the colour limit
    // from them.
    Set(kPalette, choice);
    ApplyBlock();
}

// Reads a palette file and reports an unreadable one, or one with fewer than two colours, with a
// message. The output is written on success only.
bool ReadUsablePaletteFile(const std::string& path, LOGPALETTE* out) {
    HPALETTE palette = 0;
    if (!ReadPaletteFile(path, &palette)) {
        ShowMessageBox(qlm::GetMainWindow(), kMsgPaletteUnusable, 0, MB_OK | MB_ICONWARNING, 0, 0,
                       0, TRUE);
        return false;
    }
    // Called with a null buffer, GetPaletteEntries returns the number of entries without copying
    // them.
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    if (count < 2) {
        // The handle belongs to this function once the file is read, so it is deleted on this path
        // as well as after the copy.
        DeleteObject(palette);
        ShowMessageBox(qlm::GetMainWindow(), kMsgTooFewColours, 0, MB_OK | MB_ICONWARNING, 0, 0, 0,
                       FALSE);
        return false;
    }
    const UINT taken = std::min<UINT>(count, CCellOpti::kMaxPaletteEntries);
    out->palVersion = 0x300;
    // The buffer may grow but never shrinks, which keeps the page's palette at its full size for
    // later writes.
    out->palPalEntry.resize(std::max<std::size_t>(out->palPalEntry.size(), taken));
    GetPaletteEntries(palette, 0, taken, out->palPalEntry.data());
    DeleteObject(palette);
    out->palNumEntries = WORD(taken);
    return true;
}

bool CIndexedOptionPage::LoadPaletteFile() {
    ChangeToLastFolder(kPaletteFolderKind);
    const std::string path = PromptImageFileName(qlm::GetMainWindow(), 10029, 10030, FALSE, FALSE);
    // A cancelled prompt or a missing file fails without a message.
    if (path.empty() || !FileExists(path)) return false;
    // The folder is remembered before the file is read, so it is kept even if the palette proves
    // unusable.
    RememberLastFolder(kPaletteFolderKind);
    if (!ReadUsablePaletteFile(path, &m_palette)) return false;
    m_paletteName = path;
    // The colour count follows the file: 16 entries set 16 colours.
    Set(kColours, std::clamp<int>(int(m_palette.palNumEntries), 2, CCellOpti::kMaxPaletteEntries));
    return true;
}

void CIndexedOptionPage::OnPresetChosen() {
    COptionCombo* combo = PresetCombo();
    if (!combo || !GetPresetManager()) return;
    const int selected = combo->currentIndex();
    // The item data holds the preset id, and 0 stands for no preset.
    const int chosen = selected >= 0 ? combo->GetItemData(selected) : 0;
    if (chosen == m_presetId) return;
    m_presetId = chosen;
    // On success this has filled the block and refreshed the page. On failure the page is left
    // with no preset, nothing selected and saving enabled.
    if (!TakeSelectedPreset()) {
        m_presetId = 0;
        EnableSave(true);
        combo->setCurrentIndex(-1);
        return;
    }
    // The refresh selects the preset that matches the block, so the id is read back from the combo
    // instead of trusting the one chosen above.
    m_presetId = combo->currentIndex() >= 0 ? combo->GetItemData(combo->currentIndex()) : 0;
    HandToPane(true, false);
}

// CIndexedFormatPage ------------------------------------------------------------------------

namespace {

// The preset table and the pane's setter of each block.
template <typename Block> struct FormatOf;

// The page template calls the preset manager and the pane through these functions alone. Both
// specializations must offer the same set, because the explicit instantiations below compile every
// member of the template.
template <> struct FormatOf<GifOptions> {
    static const GifOptions& Of(const CCellOpti& s) { return s.gifOptions; }
    static BOOL Fill(CPresetManager& m, IPresetCombo* c) { return m.FillGifCombo(c, 0); }
    static int Find(const CPresetManager& m, const GifOptions& b) { return m.FindGifPreset(b); }
    static int Select(CPresetManager& m, IPresetCombo* c, int id) { return m.SelectGifPreset(c, id); }
    static int Selected(CPresetManager& m, IPresetCombo* c, GifOptions* b) {
        return m.GetSelectedGif(c, b);
    }
    static void Save(CPresetManager& m, IPresetCombo* c, const GifOptions& b) {
        m.SaveGifPreset(qlm::GetMainWindow(), c, b);
    }
    static void Summary(std::string* out, const GifOptions& b) { GifOptionSummary(out, b, TRUE); }
    static void Hand(IOptimizerPane& pane, const GifOptions* b, int id, const char* name,
                     const LOGPALETTE* palette) {
        pane.SetGifOptions(b, id, name, palette);
    }
};

template <> struct FormatOf<PngOptions> {
    static const PngOptions& Of(const CCellOpti& s) { return s.pngOptions; }
    static BOOL Fill(CPresetManager& m, IPresetCombo* c) { return m.FillPngCombo(c, 0); }
    static int Find(const CPresetManager& m, const PngOptions& b) { return m.FindPngPreset(b); }
    static int Select(CPresetManager& m, IPresetCombo* c, int id) { return m.SelectPngPreset(c, id); }
    static int Selected(CPresetManager& m, IPresetCombo* c, PngOptions* b) {
        return m.GetSelectedPng(c, b);
    }
    static void Save(CPresetManager& m, IPresetCombo* c, const PngOptions& b) {
        m.SavePngPreset(qlm::GetMainWindow(), c, b);
    }
    static void Summary(std::string* out, const PngOptions& b) { PngOptionSummary(out, b, TRUE); }
    static void Hand(IOptimizerPane& pane, const PngOptions* b, int id, const char* name,
                     const LOGPALETTE* palette) {
        pane.SetPngOptions(b, id, name, palette);
    }
};

// The fields stored as four bytes; the others take one.
bool IsWide(CIndexedOptionPage::Field field) {
    return field == CIndexedOptionPage::kColours || field == CIndexedOptionPage::kWebSnap ||
           field == CIndexedOptionPage::kLoss;
}

} // namespace

template <typename Block>
void CIndexedFormatPage<Block>::SetOptions(const Block& block, const char* paletteName,
                                           const LOGPALETTE* palette) {
    // Refresh sets this back to 1 when it is done.
    m_notify = 0;
    m_block = block;
    // The palette must be in place before Refresh, where a custom palette's entry count limits the
    // colours.
    TakePalette(paletteName, palette);
    Refresh();
}

template <typename Block> void CIndexedFormatPage<Block>::ShowCellBlock(const CCellOpti& settings) {
    SetOptions(FormatOf<Block>::Of(settings), settings.m_name.c_str(), &settings.GetLogPalette());
}

template <typename Block> void CIndexedFormatPage<Block>::RefillPresets() {
    if (CPresetManager* presets = GetPresetManager())
        if (PresetCombo()) FormatOf<Block>::Fill(*presets, PresetCombo());
}

// Looks for a preset equal to the block. With none found the id is 0, and a summary of the options
// goes into the heading instead.
template <typename Block> void CIndexedFormatPage<Block>::RefreshPreset() {
    CPresetManager* presets = GetPresetManager();
    m_presetId = presets ? FormatOf<Block>::Find(*presets, m_block) : 0;
    std::string summary;
    if (m_presetId == 0) FormatOf<Block>::Summary(&summary, m_block);
    if (COptionCombo* combo = PresetCombo())
        combo->setCurrentIndex(presets ? FormatOf<Block>::Select(*presets, combo, m_presetId) : -1);
    SetPresetHeading(summary);
    // SaveEnabled reads m_presetId, so it is asked after the search.
    EnableSave(SaveEnabled());
}

// A null argument marks a part that is not being handed over. An edit sends block and palette, a
// chosen preset the block without a palette, and a saved preset merely its id.
template <typename Block>
void CIndexedFormatPage<Block>::HandToPane(bool withBlock, bool withPalette) {
    if (!Pane()) return;
    FormatOf<Block>::Hand(*Pane(), withBlock ? &m_block : nullptr, m_presetId,
                          withPalette ? PaletteName().c_str() : nullptr,
                          withPalette ? &Palette() : nullptr);
}

template <typename Block> bool CIndexedFormatPage<Block>::TakeSelectedPreset() {
    // The preset is read into a local block, so a failure leaves m_block untouched.
    Block found{};
    CPresetManager* presets = GetPresetManager();
    if (!presets || !FormatOf<Block>::Selected(*presets, PresetCombo(), &found)) return false;
    // The two nulls keep the palette's name but empty its entries.
    SetOptions(found, nullptr, nullptr);
    return true;
}

template <typename Block> void CIndexedFormatPage<Block>::SavePreset() {
    COptionCombo* combo = PresetCombo();
    CPresetManager* presets = GetPresetManager();
    if (!combo || !presets) return;
    FormatOf<Block>::Save(*presets, combo, m_block);
    // The id comes from whatever item the combo shows after saving; with nothing selected it is 0.
    m_presetId = combo->currentIndex() >= 0 ? combo->GetItemData(combo->currentIndex()) : 0;
    HandToPane(false, false);
    EnableSave(SaveEnabled());
}

template <typename Block> int CIndexedFormatPage<Block>::Get(Field field) const {
    const int offset = field < kFieldCount ? Controls().offset[field] : -1;
    if (offset < 0) return 0;
    const BYTE* b = reinterpret_cast<const BYTE*>(&m_block) + offset;
    if (!IsWide(field)) return b[0];
    // Wide fields are put together from single bytes, lowest first, because their offsets need not
    // be aligned, such as 6 and 11 in the GIF block. The bytes 0, 1, 0, 0 give 1 << 8 = 256.
    return int(DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24);
}

template <typename Block> void CIndexedFormatPage<Block>::Set(Field field, int value) {
    const int offset = field < kFieldCount ? Controls().offset[field] : -1;
    if (offset < 0) return;
    BYTE* b = reinterpret_cast<BYTE*>(&m_block) + offset;
    // Mirrors Get: a wide field writes four bytes, lowest first, while a narrow one keeps just the
    // low byte of the value. Looping four times for a narrow field would overwrite its neighbours.
    for (int i = 0; i < (IsWide(field) ? 4 : 1); ++i) b[i] = BYTE(DWORD(value) >> (8 * i));
}

// The member bodies live in this source file, so both block types are instantiated here for use
// elsewhere.
template class CIndexedFormatPage<GifOptions>;
template class CIndexedFormatPage<PngOptions>;

// CGifOptionPage ----------------------------------------------------------------------------

namespace {

constexpr int kGifType = 1341;
constexpr int kGifRemoveDuplicates = 9050;
constexpr int kGifInterlace = 9067;
constexpr int kGifPalette = 9065;
constexpr int kGifMethod = 1241;
constexpr int kGifColours = 9061;
constexpr int kGifDither = 9101;
constexpr int kGifLoss = 9123;
constexpr int kGifSoften = 9058;
constexpr int kGifEmphasis = 9063;
constexpr int kGifWebSnap = 9104;

// The first two rows list control ids and byte offsets in the order of Field, and must stay in
// step with it and with the block's layout. The colours at 6 fill four bytes, so the method
// follows at 10; an offset of -1 means the block has no such field.
const CIndexedOptionPage::Layout kGifLayout = {
    {kGifType, kGifSoften, kGifInterlace, kGifDither, kGifPalette, kGifEmphasis, kGifColours,
     kGifMethod, kGifWebSnap, kGifLoss, 0, 0, kGifRemoveDuplicates},
    {0, 1, 2, 3, 4, 5, 6, 10, 11, 15, -1, -1, 19},
    9078,
    {kGifRemoveDuplicates, kGifInterlace},
    {kRemoveDuplicatesImage, kInterlaceImage},
    {"移除重复的象素", "交错"},
    10130,
    "索引色@灰度@",
    {kColourLabel, 9062, 1314},
    {9109, 9103, 1317},
    {9107, 9105, 1315},
    {9124, 9125, 9126},
    9120, 9119, 9121, 9059, 0};

} // namespace

CGifOptionPage::CGifOptionPage() : CIndexedFormatPage(302, kUiGifAdvanced) {}

const CIndexedOptionPage::Layout& CGifOptionPage::Controls() const { return kGifLayout; }

std::vector<int> CGifOptionPage::AdvancedControls() const {
    return {9119, kGifMethod, 9121, kGifEmphasis, 9107, kGifWebSnap, 9105, 1315,
            9124, kGifLoss,   9125, 9126,         9059, kGifSoften};
}

int CGifOptionPage::Get(Field field) const {
    // The block stores 1 for indexed and 2 for grey, while the list counts 0 and 1.
    if (field == kKind) return m_block.colourType == 2 ? 1 : 0;
    // The block keeps the opposite sense of the button: pressed means frameOptimizeOff is 0.
    if (field == kRemoveDuplicates) return m_block.frameOptimizeOff == 0 ? 1 : 0;
    return CIndexedFormatPage::Get(field);
}

void CGifOptionPage::Set(Field field, int value) {
    // The inverse of Get: list item 1 is stored as 2, anything else as 1.
    if (field == kKind) m_block.colourType = value == 1 ? 2 : 1;
    else if (field == kRemoveDuplicates) m_block.frameOptimizeOff = value ? 0 : 1;
    else CIndexedFormatPage::Set(field, value);
}

void CGifOptionPage::Refresh() {
    m_notify = 0;
    // Before the window is built there is no preset combo, and the block then waits unseen until a
    // later Refresh.
    if (PresetCombo()) {
        RefreshPreset();
        const bool grey = m_block.colourType == 2;
        SelectItem(kGifType, grey ? 1 : 0);
        SelectItem(kGifSoften, m_block.soften);
        RefreshColours(grey ? 1 : 0);
        SetNumber(kGifDither, m_block.dither);
        SetNumber(kGifWebSnap, m_block.WebSnap());
        SetNumber(kGifLoss, m_block.Loss());
        // Palette, emphasis and web snap do not apply to grey, so their controls and labels are
        // disabled together.
        for (int id : {kGifWebSnap, 9105, 1315, 9107, kGifEmphasis, 9121, kGifPalette, 9120})
            SetEnabled(id, !grey);
        // A selection of -1 blanks the list while the block keeps its value, which shows again
        // when the type returns to indexed.
        SelectItem(kGifEmphasis, grey ? -1 : m_block.emphasisChannel);
        SelectItem(kGifPalette, grey ? -1 : m_block.palette);
        RefreshMethod(true);
        SetButton(kGifInterlace, m_block.interlace == 1);
        SetButton(kGifRemoveDuplicates, m_block.frameOptimizeOff == 0);
        // Removing what repeats between frames needs more than one frame in the original.
        SetEnabled(kGifRemoveDuplicates, Pane() && Pane()->GetOriginalFrameCount() > 1);
        ApplyAdvanced();
    }
    m_notify = 1;
}

// CPngOptionPage ----------------------------------------------------------------------------

namespace {

constexpr int kPngType = 1343;
constexpr int kPngAlpha = 9068;
constexpr int kPngInterlace = 9094;
constexpr int kPngPalette = 9095;
constexpr int kPngMethod = 1283;
constexpr int kPngColours = 9090;
constexpr int kPngDither = 9102;
constexpr int kPngFilter = 9064;
constexpr int kPngSoften = 1344;
constexpr int kPngEmphasis = 9093;
constexpr int kPngWebSnap = 9106;

// Ordered like the GIF table. Filter and alpha sit at 6 and 7, which moves the colours to 8 and
// the method to 12; loss and duplicate removal are absent, with id 0 and offset -1.
const CIndexedOptionPage::Layout kPngLayout = {
    {kPngType, kPngSoften, kPngInterlace, kPngDither, kPngPalette, kPngEmphasis, kPngColours,
     kPngMethod, kPngWebSnap, 0, kPngFilter, kPngAlpha, 0},
    {0, 1, 2, 3, 4, 5, 8, 12, 13, -1, 6, 7, -1},
    9079,
    {kPngAlpha, kPngInterlace},
    {kAlphaImage, kInterlaceImage},
    {"Alpha 通道", "交错"},
    10131,
    "真彩色@索引色@灰度@",
    {kColourLabel, 9091, 1314},
    {9111, 1284, 1317},
    {9110, 9108, 1315},
    {0, 0, 0},
    1405, 1282, 1406, 1404, 1403};

} // namespace

CPngOptionPage::CPngOptionPage() : CIndexedFormatPage(149, kUiPngAdvanced) {}

const CIndexedOptionPage::Layout& CPngOptionPage::Controls() const { return kPngLayout; }

std::vector<int> CPngOptionPage::AdvancedControls() const {
    return {1403, kPngFilter, kPngMethod, 1282, 1406, kPngEmphasis,
            kPngWebSnap, 9108, 9110, 1315, 1404, kPngSoften};
}

void CPngOptionPage::Refresh() {
    m_notify = 0;
    if (PresetCombo()) {
        RefreshPreset();
        // The stored kind equals the list index: 0 true colour, 1 indexed, 2 grey.
        const bool indexed = m_block.kind == 1;
        const bool grey = m_block.kind == 2;
        const bool trueColour = m_block.kind == 0;
        SelectItem(kPngType, m_block.kind);
        SelectItem(kPngSoften, m_block.soften);
        SelectItem(kPngFilter, m_block.filter);
        // Compression by size is unavailable for true colour, along with the colour count and
        // dither controls.
        SetEnabled(9115, !trueColour);
        for (int id : {kPngColours, 9091, 1314, kPngDither, 1284, 1317}) SetEnabled(id, !trueColour);
        for (int id : {kPngWebSnap, 9108, 1315}) SetEnabled(id, indexed);
        // Emptying the edits changes the display only; the block keeps its numbers for a switch
        // back to another type.
        if (trueColour) {
            for (int id : {kPngColours, kPngDither, kPngWebSnap}) SetEditEmpty(id);
        } else {
            RefreshColours(grey ? 1 : 0);
            SetNumber(kPngDither, m_block.dither);
            // Grey keeps colour count and dither but has no web snap, which is for indexed images
            // only.
            if (grey) SetEditEmpty(kPngWebSnap);
            else SetNumber(kPngWebSnap, m_block.WebSnap());
        }
        for (int id : {kPngEmphasis, 1406, kPngPalette, 1405}) SetEnabled(id, indexed);
        SelectItem(kPngEmphasis, indexed ? m_block.emphasisChannel : -1);
        SelectItem(kPngPalette, indexed ? m_block.palette : -1);
        SetButton(kPngInterlace, m_block.interlace == 1);
        SetEnabled(kPngAlpha, !indexed);
        // For indexed images the button shows released whatever the block holds, and the stored
        // flag is not changed.
        SetButton(kPngAlpha, !indexed && m_block.alpha == 1);
        // True colour reduces no colours, so the method list is blanked and disabled.
        RefreshMethod(!trueColour);
        ApplyAdvanced();
    }
    m_notify = 1;
}
