// Pieces the property-bar pages share: their combo boxes as the preset
// tables see them, the link fields (URL, target, ALT) with their history
// lists, the pages' button bitmaps and the labelled rows of a template.
#pragma once

#include "preset_combo.h"
#include "wintypes.h"

#include <QObject>

#include <functional>
#include <initializer_list>
#include <string>

class CIconButton;
class CQAnchor;
class CImageList;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QWidget;

namespace qlm::panels {

// A combo box through IPresetCombo; item data are ints, -1 selects nothing.
class ComboPresets final : public IPresetCombo {
public:
    explicit ComboPresets(QComboBox* combo) : m_combo(combo) {}
    void ResetContent() override;
    int GetCount() const override;
    int AddString(const std::string& text) override;
    int InsertString(int index, const std::string& text) override;
    void DeleteString(int index) override;
    std::string GetLBText(int index) const override;
    void SetItemData(int index, int data) override;
    int GetItemData(int index) const override;
    int GetCurSel() const override;
    void SetCurSel(int index) override;
    std::string GetWindowText() const override;
    std::string GetHeading() const override;

private:
    QComboBox* m_combo;
};

// A closed preset list opens on the keys that would change its selection
// and ignores the wheel, so presets are applied only as the list closes.
// For an event filter on the list: true when the event was taken.
bool OpenPresetListOnKeys(QObject* watched, QEvent* event);

// The events of a page window: button commands go to onCommand, showing
// the window to onShow (may be empty); the preset list opens on keys
// (OpenPresetListOnKeys); focus changes of the watched widget go to onFocus.
struct PageEventHandlers {
    std::function<void(UINT id)> onCommand;
    std::function<void()> onShow;
    QWidget* focusWatched = nullptr;
    std::function<void(bool in)> onFocus;
};
void InstallPageEvents(QWidget* window, QComboBox* presetList, PageEventHandlers handlers);

// The page's grid: small margins and spacing, as the bar's templates.
QGridLayout* PageGrid(QWidget* window);
// Refills the preset list from its table (slicing, JavaScript or image-map
// presets), nothing selected.
void RefillPresetList(QComboBox* list, int table);

// Link field kinds, in control order.
enum LinkField : int { kLinkUrl = 0, kLinkTarget = 1, kLinkAlt = 2 };

// What the link fields edit: the current cell or area of the document.
struct LinkFieldOwner {
    std::function<bool()> hasItem;
    std::function<std::string(int field)> text;
    std::function<void(int field, const std::string& text)> setText;
    std::function<void(int field)> recordUndo;
    // After a change: compare the document with the presets.
    std::function<void()> changed;
    // After a field lost the focus with an item current.
    std::function<void()> refresh;
};

// Sets the link's URL (kLinkUrl) or target (kLinkTarget), keeping the rest.
void SetLinkPart(CQAnchor& link, int field, const std::string& text);

// The three editable combo boxes of a page. Typing stores the text at once
// (cut to 255 bytes of GB18030); the first keystroke that changes the text
// after the field takes the focus records one undo item for the whole edit.
// Choosing a listed text and leaving a field with another text record one.
class LinkFields final : public QObject {
public:
    LinkFields(QWidget* page, const int ids[3], LinkFieldOwner owner);
    QComboBox* Field(int field) const { return m_fields[field]; }
    // Shows the texts and enters each into its history.
    void Show(const std::string& url, const std::string& target, const std::string& alt);
    void Clear();
    void Enable(bool enable);
    // Every field as if it lost the focus, ALT first.
    void CommitAll();
    void CommitField(int field);
    // Fills the lists from their histories, nothing selected.
    void Fill();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEdited(int field, const QString& text);
    void OnChosen(int field, int index);
    void EnterHistory(int field);

    QComboBox* m_fields[3] = {};
    LinkFieldOwner m_owner;
    bool m_busy = false;
    // The field's edit since it took the focus has its undo item.
    bool m_typedUndo[3] = {};
};

// A row of buttons, left-aligned.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);
// Selects the list item of the preset id, putting the preset's name first
// when the list lacks it.
void SelectPresetItem(QComboBox* list, int table, int id);

// Adds "label" and the control to the grid's row, the label's buddy the control.
void AddLabelled(QGridLayout* grid, int row, int column, const char* label, QWidget* control,
                 int span = 1);
// An icon button of the id with its tooltip string.
CIconButton* MakeIconButton(QWidget* parent, int id, CImageList* images, int index,
                            UINT tipId);

} // namespace qlm::panels
