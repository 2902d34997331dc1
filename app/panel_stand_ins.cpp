/*
 * Gives the palette bar a blank content widget of at least 220 by 90 and records most calls as
 * text lines in the order they arrive.
 */
#include "panel_stand_ins.h"

#include "afx_prompts.h"
#include "command_ids.h"

namespace {

QWidget* EmptyContent(int width, int height) {
    auto* content = new QWidget;
    content->setMinimumSize(width, height);
    return content;
}

} // namespace

CDlgOptPal::CDlgOptPal(CFrameWnd* owner) : CDialogBar(owner) {
    Create(EmptyContent(220, 90), kBarPalette, kBarPalette);
}
BOOL CDlgOptPal::InitBar() {
    Add("InitBar");
    return TRUE;
}

void CDlgOptPal::SetPalette(const std::vector<COLORREF>* entries, BOOL transparent,
                            BOOL readOnly) {
    // A null palette is logged with size 0, just like an empty one: null with both flags FALSE
    // gives "SetPalette 0 0 0".
    Add("SetPalette " + std::to_string(entries ? entries->size() : 0) + " " +
        std::to_string(transparent) + " " + std::to_string(readOnly));
}

void CDlgOptPal::SelectIndex(int a, int b) {
    Add("SelectIndex " + std::to_string(a) + " " + std::to_string(b));
}

void CDlgOptPal::SelectRange(int a, int b) {
    Add("SelectRange " + std::to_string(a) + " " + std::to_string(b));
}

void CDlgOptPal::ShowColorInfo(LONG colour) { Add("ShowColorInfo " + std::to_string(colour)); }
