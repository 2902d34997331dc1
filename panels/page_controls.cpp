/*
 * Adapts Qt combo boxes to the interface the preset manager fills and reads, and runs the controls
 * that property pages have in common. Commands, focus changes and list keys of a page pass through
 * one event filter. For the link fields, typed or chosen text goes straight to the owner's
 * callbacks, and losing the focus commits whatever still differs. While m_busy is set the fields
 * are being changed by code and write nothing back; m_typedUndo tells for each field whether the
 * current edit already has its undo item.
 */
#include "page_controls.h"

#include "afx_prompts.h"
#include "anchor.h"
#include "auto_width_combo.h"
#include "codepage.h"
#include "control_command.h"
#include "icon_button.h"
#include "panel_controls.h"
#include "preset_manager.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace qlm::panels {

// ComboPresets ---------------------------------------------------------------------------

void ComboPresets::ResetContent() { m_combo->clear(); }
int ComboPresets::GetCount() const { return m_combo->count(); }

int ComboPresets::AddString(const std::string& text) {
    m_combo->addItem(ToQ(text));
    return m_combo->count() - 1;
}

// An index outside 0..count appends, so -1 in a list of four inserts at 4. The position really
// used is returned, and callers need it to set item data.
int ComboPresets::InsertString(int index, const std::string& text) {
    if (index < 0 || index > m_combo->count()) index = m_combo->count();
    m_combo->insertItem(index, ToQ(text));
    return index;
}

void ComboPresets::DeleteString(int index) { m_combo->removeItem(index); }

std::string ComboPresets::GetLBText(int index) const {
    return m_combo->itemText(index).toStdString();
}

void ComboPresets::SetItemData(int index, int data) { m_combo->setItemData(index, data); }

// An item without data reads as 0 and so looks the same as one whose data is 0.
int ComboPresets::GetItemData(int index) const {
    const QVariant data = m_combo->itemData(index);
    return data.isValid() ? data.toInt() : 0;
}

int ComboPresets::GetCurSel() const { return m_combo->currentIndex(); }

void ComboPresets::SetCurSel(int index) {
    m_combo->setCurrentIndex(index >= 0 && index < m_combo->count() ? index : -1);
}

// An editable box gives the text being edited, which need not be in the list; a plain one gives
// the selected item, or an empty string when nothing is selected.
std::string ComboPresets::GetWindowText() const {
    return m_combo->isEditable() ? m_combo->currentText().toStdString()
                                 : m_combo->itemText(m_combo->currentIndex()).toStdString();
}

std::string ComboPresets::GetHeading() const {
    const auto* own = qobject_cast<const CAutoWidthCombo*>(m_combo);
    return own ? own->GetHeaderText().toStdString() : std::string();
}

namespace {

// One filter serves up to three widgets and tells them apart by the watched pointer. It is a child
// of the window and is deleted with it.
class PageEvents final : public QObject {
public:
    PageEvents(QWidget* window, PageEventHandlers handlers)
        : QObject(window), m_window(window), m_handlers(std::move(handlers)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window) {
            if (const CommandEvent* command = AsCommand(event)) {
                // Only clicks reach the handler, but every command event ends here, whatever its
                // code.
                if (command->Code() == BN_CLICKED && m_handlers.onCommand)
                    m_handlers.onCommand(command->Id());
                return true;
            }
            if (event->type() == QEvent::Show && m_handlers.onShow) m_handlers.onShow();
            return false;
        }
        // A page that sets focusWatched must set onFocus too, as it is called without a test. The
        // watched widget must not be the preset list, because this branch returns before the list
        // keys are handled.
        if (watched == m_handlers.focusWatched) {
            if (event->type() == QEvent::FocusIn) m_handlers.onFocus(true);
            else if (event->type() == QEvent::FocusOut) m_handlers.onFocus(false);
            return false;
        }
        return OpenPresetListOnKeys(watched, event);
    }

private:
    QWidget* m_window;
    PageEventHandlers m_handlers;
};

} // namespace

void InstallPageEvents(QWidget* window, QComboBox* presetList, PageEventHandlers handlers) {
    // Read before the handlers are moved into the filter.
    QWidget* watched = handlers.focusWatched;
    auto* events = new PageEvents(window, std::move(handlers));
    window->installEventFilter(events);
    presetList->installEventFilter(events);
    if (watched) watched->installEventFilter(events);
}

QGridLayout* PageGrid(QWidget* window) {
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    return grid;
}

// Any table other than the slicer and JavaScript ones is filled as image-map presets.
void RefillPresetList(QComboBox* list, int table) {
    CPresetManager* presets = GetPresetManager();
    if (!presets || !list) return;
    ComboPresets combo(list);
    if (table == kSlicerPresetTable) presets->FillSlicerCombo(&combo, 0);
    else if (table == kJavaScriptPresetTable) presets->FillJavaScriptCombo(&combo, 0);
    else presets->FillImageMapCombo(&combo, 0);
    // Qt makes the first item added to an empty combo box current, so the selection is cleared
    // after filling.
    list->setCurrentIndex(-1);
}

// SetStrings takes all three strings, so the unchanged ones are passed back in. Every field except
// kLinkTarget writes the URL, so kLinkAlt must not be passed.
void SetLinkPart(CQAnchor& link, int field, const std::string& text) {
    if (field == kLinkTarget) link.SetStrings(link.GetUrl(), text, link.GetName());
    else link.SetStrings(text, link.GetTarget(), link.GetName());
}

bool OpenPresetListOnKeys(QObject* watched, QEvent* event) {
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (!combo) return false;
    // The wheel event is swallowed without opening the list; otherwise scrolling over the closed
    // box would change the selection.
    if (event->type() == QEvent::Wheel) return true;
    if (event->type() != QEvent::KeyPress) return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        combo->showPopup();
        return true;
    default:
        return false;
    }
}

// Link fields --------------------------------------------------------------------------------

LinkFields::LinkFields(QWidget* page, const int ids[3], LinkFieldOwner owner)
    : QObject(page), m_owner(std::move(owner)) {
    // The loop number is the LinkField value, so ids must come in the order URL, target, ALT.
    for (int field = 0; field < 3; ++field) {
        auto* combo = WithId(new QComboBox(page), ids[field]);
        combo->setEditable(true);
        // Enter must not add items by itself; the lists get their texts from the preset manager.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setMaxVisibleItems(16);
        // The line edit's focus goes through the combo box (its focus proxy).
        combo->installEventFilter(this);
        // Both signals, textEdited and activated, are sent for user input only, not for texts or
        // indexes set by code.
        connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                [this, field](const QString& text) { OnEdited(field, text); });
        connect(combo, qOverload<int>(&QComboBox::activated), this,
                [this, field](int index) { OnChosen(field, index); });
        m_fields[field] = combo;
    }
}

void LinkFields::Fill() {
    CPresetManager* presets = GetPresetManager();
    if (!presets) return;
    for (int field = 0; field < 3; ++field) {
        ComboPresets combo(m_fields[field]);
        if (field == kLinkUrl) presets->FillUrlCombo(&combo, 0);
        else if (field == kLinkTarget) presets->FillTargetCombo(&combo, 0);
        else presets->FillAltCombo(&combo, 0);
        // Filling can leave an item current and its text in the edit line, so both are reset.
        m_fields[field]->setCurrentIndex(-1);
        m_fields[field]->setEditText({});
    }
}

// Lets the preset manager put the field's text into its history and list. The text is taken first,
// because changing the list can change what the box shows.
void LinkFields::EnterHistory(int field) {
    CPresetManager* presets = GetPresetManager();
    if (!presets) return;
    QComboBox* box = m_fields[field];
    const QString text = box->currentText();
    ComboPresets combo(box);
    if (field == kLinkUrl) presets->CommitUrl(&combo);
    else if (field == kLinkTarget) presets->CommitTarget(&combo);
    else presets->CommitAlt(&combo);
    // The list shows the field's own text, also where the history trims it.
    if (box->currentText() != text) box->setEditText(text);
}

void LinkFields::Show(const std::string& url, const std::string& target, const std::string& alt) {
    m_busy = true;
    // Another item (or the same one changed elsewhere): typing is a new edit.
    for (bool& recorded : m_typedUndo) recorded = false;
    const std::string* texts[3] = {&url, &target, &alt};
    for (int field = 0; field < 3; ++field) {
        // A text missing from the list gives index -1. The edit text has to be set after the
        // index, since changing the index overwrites it.
        m_fields[field]->setCurrentIndex(m_fields[field]->findText(ToQ(*texts[field])));
        m_fields[field]->setEditText(ToQ(*texts[field]));
        EnterHistory(field);
    }
    m_busy = false;
}

// Empties the boxes only; m_busy keeps the owner's item from being emptied with them.
void LinkFields::Clear() {
    m_busy = true;
    for (QComboBox* field : m_fields) {
        field->setCurrentIndex(-1);
        field->setEditText({});
    }
    m_busy = false;
}

void LinkFields::Enable(bool enable) {
    for (QComboBox* field : m_fields) field->setEnabled(enable);
}

void LinkFields::CommitField(int field) {
    if (m_busy) return;
    const std::string text = m_fields[field]->currentText().toStdString();
    // Typed text was already stored by OnEdited and compares equal here, so leaving the field adds
    // no second undo item.
    if (m_owner.hasItem() && m_owner.text(field) != text) {
        m_owner.recordUndo(field);
        m_owner.setText(field, text);
        EnterHistory(field);
        m_owner.changed();
    }
    // Runs even when the text did not change. The item is asked for again because the owner's
    // callbacks ran in between.
    if (m_owner.hasItem()) m_owner.refresh();
}

void LinkFields::CommitAll() {
    for (int field : {kLinkAlt, kLinkTarget, kLinkUrl}) CommitField(field);
}

void LinkFields::OnEdited(int field, const QString& typed) {
    if (m_busy || !m_owner.hasItem()) return;
    std::string text = typed.toStdString();
    // The limit counts encoded bytes, not characters: 130 common Chinese characters take 260 bytes
    // and are cut.
    if (Gb18030Length(text) > 255) {
        text = CutToGb18030Bytes(text, 255);
        m_busy = true;
        m_fields[field]->setEditText(ToQ(text));
        m_busy = false;
    }
    if (m_owner.text(field) != text) {
        // The undo item is recorded before setText so that it can hold the old text. Typing "abc"
        // records one at "a"; "b" and "c" only store the text.
        if (!m_typedUndo[field]) {
            m_owner.recordUndo(field);
            m_typedUndo[field] = true;
        }
        m_owner.setText(field, text);
        m_owner.changed();
    }
}

void LinkFields::OnChosen(int field, int index) {
    if (m_busy || index < 0 || !m_owner.hasItem()) return;
    const std::string text = m_fields[field]->itemText(index).toStdString();
    if (m_owner.text(field) == text) return;
    m_owner.recordUndo(field);
    m_owner.setText(field, text);
    m_owner.changed();
    // Typing after a choice is a new edit with its own undo item.
    m_typedUndo[field] = false;
}

bool LinkFields::eventFilter(QObject* watched, QEvent* event) {
    // Opening the drop-down list moves the focus with the popup reason. That is not leaving the
    // field, so it neither commits nor starts a new edit.
    const bool popup = (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
                       static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason;
    for (int field = 0; field < 3; ++field) {
        if (m_fields[field] != watched || popup) continue;
        if (event->type() == QEvent::FocusIn) m_typedUndo[field] = false;
        if (event->type() == QEvent::FocusOut) {
            CommitField(field);
            m_typedUndo[field] = false;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Layout and buttons ---------------------------------------------------------------------------

void AddLabelled(QGridLayout* grid, int row, int column, const char* label, QWidget* control,
                 int span) {
    // The label goes in the given column and the control right after it: column 2 with span 3 puts
    // the control in columns 3 to 5.
    auto* text = new QLabel(QString::fromUtf8(label), control->parentWidget());
    text->setBuddy(control);
    grid->addWidget(text, row, column);
    grid->addWidget(control, row, column + 1, 1, span);
}

// The row has no parent yet, so the caller has to add it to a layout. The stretch at the end takes
// the spare width.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (QWidget* button : buttons) row->addWidget(button);
    row->addStretch(1);
    return row;
}

void SelectPresetItem(QComboBox* list, int table, int id) {
    int index = list->findData(id);
    if (index < 0) {
        const CPresetManager* presets = GetPresetManager();
        const CPresetItem* item =
            presets ? CPresetManager::FindPresetById(
                          presets->GetTable(PresetTableId(table)).items, id)
                    : nullptr;
        // Without a manager or a matching preset the name is empty, but the item still carries the
        // id, so the selected data is right. Inserting at 0 moves the other items down by one.
        list->insertItem(0, ToQ(item ? item->Name() : std::string()), id);
        index = 0;
    }
    list->setCurrentIndex(index);
}

CIconButton* MakeIconButton(QWidget* parent, int id, CImageList* images, int index, UINT tipId) {
    auto* button = new CIconButton(parent, id);
    if (images) button->SetImage(images, index, TRUE);
    button->setToolTip(ToQ(qlm::LoadString(tipId)));
    return button;
}

} // namespace qlm::panels
