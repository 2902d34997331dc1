// The combo box as the preset tables see it. The panels' combo boxes
// implement it; indexes count from 0 at the top, -1 means none.
#pragma once

#include <string>

class IPresetCombo {
public:
    virtual ~IPresetCombo() = default;

    virtual void ResetContent() = 0;
    virtual int GetCount() const = 0;
    // Appends, or inserts before index; returns the new entry's index.
    virtual int AddString(const std::string& text) = 0;
    virtual int InsertString(int index, const std::string& text) = 0;
    virtual void DeleteString(int index) = 0;
    virtual std::string GetLBText(int index) const = 0;
    virtual void SetItemData(int index, int data) = 0;
    virtual int GetItemData(int index) const = 0;
    virtual int GetCurSel() const = 0;
    virtual void SetCurSel(int index) = 0;
    // The edit text of an editable combo box.
    virtual std::string GetWindowText() const = 0;
    // The heading an auto-width combo box draws while nothing is selected.
    virtual std::string GetHeading() const { return {}; }
};
