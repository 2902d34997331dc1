// Pieces the page tests share: a control's click sent as its command, a
// number typed into an edit with the commit wait ended, and a help service
// that records the tables it is shown.
#pragma once

#include "commit_timer.h"
#include "control_command.h"
#include "dlg_comm.h"
#include "display_text.h"
#include "help_service.h"

#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlm::test {

// Sends a control's command as its click does.
inline void Command(CDlgComm* page, int id) {
    QWidget* control = nullptr;
    for (QWidget* child : page->GetWindow()->findChildren<QWidget*>())
        if (qlm::GetDlgCtrlID(child) == id) control = child;
    qlm::SendCommand(page->GetWindow(), UINT(id), qlm::BN_CLICKED, control);
}

// Types the text into the edit and lets the commit wait end.
inline void Type(QWidget* control, const char* text) {
    auto* edit = qobject_cast<QLineEdit*>(control);
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromUtf8(text));
    qlm::COneShotTimer::FireAllPending();
}

class RecordingHelp final : public qlm::IHelpService {
public:
    RecordingHelp() { qlm::SetHelpService(this); }
    ~RecordingHelp() override { qlm::SetHelpService(nullptr); }
    BOOL WinHelp(HWND, const std::string&, UINT, std::uintptr_t data) override {
        const auto* pairs = reinterpret_cast<const HelpPair*>(data);
        std::vector<HelpPair> table;
        for (int i = 0; pairs[i].controlId || pairs[i].helpId; ++i) table.push_back(pairs[i]);
        tables.push_back(table);
        return TRUE;
    }
    std::vector<std::vector<HelpPair>> tables;
};

} // namespace qlm::test
