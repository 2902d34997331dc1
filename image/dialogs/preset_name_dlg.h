// The two name dialogs of the presets: CSavePresetDlg (157) asks the name a
// preset is saved under and checks it against the table's names;
// CRenameDlg (210) asks a new name for a preset or a favourite. The model
// reaches both through the prompt service once InstallPresetNameDialogs has
// registered them.
#pragma once

#include "prompt_service.h"
#include "wintypes.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;

class CSavePresetDlg : public QDialog {
public:
    static constexpr int IDD = 157;
    static constexpr int kNameId = 1042;
    static constexpr int kDefaultId = 1121;

    explicit CSavePresetDlg(QWidget* parent = nullptr);

    // Set before DoModal.
    std::string m_name;
    std::string m_caption;
    std::vector<std::string> m_names; // the table's preset names
    bool m_offerDefault = true;

    // IDOK leaves the name (blanks removed), the result and the default
    // flag; the result is the index in m_names of the preset the user agreed
    // to replace, -1 for a new name.
    int DoModal();
    int m_result = -1;
    bool m_setDefault = false;

    void accept() override;
    QLineEdit* NameEdit() const { return m_edit; }
    QCheckBox* DefaultCheck() const { return m_default; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

private:
    void OnNameChanged();

    QLineEdit* m_edit;
    QCheckBox* m_default;
    QDialogButtonBox* m_buttons;
    bool m_initialised = false;
};

class CRenameDlg : public QDialog {
public:
    static constexpr int IDD = 210;
    static constexpr int kFormerId = 1197;
    static constexpr int kNameId = 1198;

    explicit CRenameDlg(QWidget* parent = nullptr);

    std::string m_former;
    // IDOK leaves the new name trimmed of leading and trailing blanks.
    int DoModal();
    std::string m_name;

    void accept() override;
    QLineEdit* NameEdit() const { return m_edit; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

private:
    void OnNameChanged();

    QLineEdit* m_formerEdit;
    QLineEdit* m_edit;
    QDialogButtonBox* m_buttons;
    QString m_lastSeen;
};

namespace qlm {

// Run the dialogs for requests of the prompt service; false for cancel.
bool ShowSavePresetDialog(PresetNameRequest& request);
bool ShowRenameDialog(RenameRequest& request);
// Makes them the name prompts of the prompt service.
void InstallPresetNameDialogs();

} // namespace qlm
