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
