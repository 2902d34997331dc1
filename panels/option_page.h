// The format pages of the optimisation panel. COptionPage holds what the
// three pages share: the notification switch, combo commits, the delayed
// commit of number edits, the preset combo with its save button, the
// advanced switch and the forwarding of clicks on the page to the bar.
// CJpegOptionPage edits the JPEG block of the pane's current item.
#pragma once

#include "auto_width_combo.h"
#include "dlg_comm.h"
#include "option_blocks.h"
#include "preset_combo.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CCellOpti;
class CIconButton;
class CSpinButtonCtrl;
class IOptimizerPane;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qlm {
class COneShotTimer;
}

// A preset or option combo that the preset tables fill.
class COptionCombo final : public CAutoWidthCombo, public IPresetCombo {
public:
    explicit COptionCombo(QWidget* parent, int id);
    void ResetContent() override { clear(); }
    int GetCount() const override { return count(); }
    int AddString(const std::string& text) override;
    int InsertString(int index, const std::string& text) override;
    void DeleteString(int index) override { removeItem(index); }
    std::string GetLBText(int index) const override;
    void SetItemData(int index, int data) override { setItemData(index, data); }
    int GetItemData(int index) const override;
    int GetCurSel() const override { return currentIndex(); }
    void SetCurSel(int index) override { setCurrentIndex(index); }
    std::string GetWindowText() const override { return currentText().toStdString(); }
    std::string GetHeading() const override { return GetHeaderText().toStdString(); }
};

class COptionPage : public CDlgProp {
public:
    // Edit waits before a commit, and again while an emptied edit has the focus.
    static constexpr int kCommitDelay = 700;
    static constexpr int kEmptyDelay = 600;

    COptionPage(UINT dialogId, DWORD advancedBit);
    ~COptionPage() override;

    void SetPane(IOptimizerPane* pane) { m_pane = pane; }
    // The window that clicks on the page itself are passed to (the bar).
    void SetClickTarget(QWidget* target) { m_clickTarget = target; }
    // The page's controls changed what they need: the holder fits again.
    void SetResized(std::function<void()> resized) { m_resized = std::move(resized); }
    IOptimizerPane* Pane() const { return m_pane; }
    // The control of the shown page, or null.
    QWidget* Control(int id) const;
    int PresetId() const { return m_presetId; }
    BOOL IsNotifying() const { return m_notify; }
    // The edit commit timer (timer 1).
    qlm::COneShotTimer* CommitTimer() const { return m_timer.get(); }

    // kind 1: the presets changed (refill and update); kind 2: show the
    // given CCellOpti's block.
    void OnSettingsChanged(int kind, void* settings) override;

protected:
    struct NumberIds {
        int label, edit, spin, slider;
    };

    // Builders of the template's controls into the page window.
    QLabel* AddLabel(QGridLayout* grid, int row, int column, int id, const char* text);
    COptionCombo* AddCombo(QGridLayout* grid, int row, int column, int labelId, const char* label,
                           int id, int span = 1);
    QLineEdit* AddNumber(QGridLayout* grid, int row, int column, const NumberIds& ids,
                         const char* label, int lower, int upper);
    CIconButton* AddIconButton(QWidget* parent, int id, int image, const char* tip);
    QPushButton* AddButton(QWidget* parent, int id, const char* text);
    // The items of an "@"-list string.
    static void FillItems(QComboBox* combo, UINT stringId, const char* fallback);
    // "无", then "%2d" for 1 to 10.
    static void FillSoften(QComboBox* combo);
    // The preset combo, the save button and the advanced and compress buttons
    // every page has; the window's own event handling (commands, clicks, help).
    void BuildCommon(QWidget* window, int presetComboId);

    // With notifications off; the item of the value, none for -1.
    void SelectItem(int id, int item);
    void SetSpin(int spinId, int value);
    // The spin of a number edit, or null.
    CSpinButtonCtrl* SpinOf(int editId) const;
    // The number edit's spin takes the value (and its edit shows it).
    void SetNumber(int editId, int value);
    void SetEditEmpty(int editId);
    void SetEnabled(int id, bool enable);
    void SetPresetHeading(const std::string& summary);
    void EnableSave(bool enable);

    // A combo commit: the selection (item 0 when none), or -1 when the combo
    // is empty, in which case the stored item is put back.
    int ComboChoice(int id, int stored);

    // Shows the advanced controls while the page's bit is set; the switch's
    // text follows.
    void ApplyAdvanced();
    virtual std::vector<int> AdvancedControls() const = 0;
    // The compress-to-size button shares its place with the advanced
    // controls on the GIF and PNG pages.
    virtual bool CompressHiddenWhenAdvanced() const { return true; }

    // The page's commands (not the edits' changes); true when handled.
    virtual bool OnCommand(int id) = 0;

    // Number edits: the range, the stored value and storing one.
    virtual std::pair<int, int> EditRange(int editId) const = 0;
    virtual int StoredValue(int editId) const = 0;
    virtual void StoreValue(int editId, int value) = 0;
    // After a new number was stored, before the block is applied.
    virtual void AfterStore(int editId) { (void)editId; }
    // The wait before an edit is committed.
    virtual int CommitDelay() const { return kCommitDelay; }
    // Whether a number equal to the stored one is stored again.
    virtual bool StoresUnchanged() const { return false; }
    // The codes (module, sub, step) of the out-of-range message 20012.
    struct MessageCodes {
        int module = 0, sub = 0, step = 0;
    };
    virtual MessageCodes RangeMessageCodes() const { return {}; }
    // While the text of an edit changes (the link of the JPEG page).
    virtual void OnEditText(int editId, const QString& text) { (void)editId, (void)text; }
    // After a refused number was put back.
    virtual void AfterRefusal(int editId) { (void)editId; }
    // Refreshes the controls and hands the block to the pane.
    virtual void ApplyBlock() = 0;
    // The presets were reloaded.
    virtual void RefillPresets() = 0;
    // Shows the block of the settings (the pane's current one for null).
    virtual void ShowSettings(const CCellOpti* settings) = 0;

    COptionCombo* PresetCombo() const;
    // Reads the edit as the page's number; nullopt when it is no number.
    static bool ReadNumber(const QLineEdit* edit, long long* out);
    void SetEditText(int editId, int value);

    int m_notify = 0;
    int m_presetId = 0;

private:
    friend class COptionPageEvents;
    void OnEditChanged(int editId);
    void OnEditFocusOut(int editId);
    void CommitEdit(bool forced);
    void OnAdvancedSwitch();
    void Dispatch(int id, int code);

    DWORD m_advancedBit;
    IOptimizerPane* m_pane = nullptr;
    QPointer<QWidget> m_clickTarget;
    std::function<void()> m_resized;
    std::unique_ptr<qlm::COneShotTimer> m_timer;
    bool m_pending = false;
    int m_waitingEdit = 0;
    std::map<int, int> m_spinOf; // the edit's spin
};

class CJpegOptionPage final : public COptionPage {
public:
    CJpegOptionPage();

    // Shows the block (the preset, the combos, the spins, the advanced switch).
    void SetOptions(const JpegOptions& block);
    const JpegOptions& Options() const { return m_block; }

    BOOL InitPage() override;
    void UpdatePage() override;

protected:
    void BuildControls(QWidget* window) override;
    std::vector<int> AdvancedControls() const override;
    bool CompressHiddenWhenAdvanced() const override { return false; }
    bool OnCommand(int id) override;
    std::pair<int, int> EditRange(int) const override { return {0, 100}; }
    int StoredValue(int editId) const override;
    void StoreValue(int editId, int value) override;
    void AfterStore(int editId) override;
    void OnEditText(int editId, const QString& text) override;
    void AfterRefusal(int editId) override;
    void ApplyBlock() override;
    void RefillPresets() override;
    void ShowSettings(const CCellOpti* settings) override;

private:
    void OnPresetChosen();
    void OnSavePreset();
    void CommitCombo(int id);

    JpegOptions m_block{};
};
