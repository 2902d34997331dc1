/*
 * Two dialogs of the slicing tools. The first fills its source and target lists with the
 * document's cells in cell order, so a list index is also a cell index. UpdateOk runs after each
 * change and allows OK only if there is something to copy and a cell to copy it to; accept stores
 * the choices in UiFlags, records the undo step and then writes the cells. The second wraps the
 * common file dialog and carries its check box to and from PreferFlags.
 */
#include "dlg_repeat_cell_prop.h"

#include "afx_prompts.h"
#include "cell.h"
#include "control_command.h"
#include "dialog_support.h"
#include "message.h"
#include "prefer_settings.h"
#include "prompt_service.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <vector>

using namespace qlm::dlg;

namespace {

constexpr UINT kMsgCannotStart = 20041;
// In the order of the check boxes: index i joins this bit, the control kUrlId + i, its text and
// m_copy[i], so all of them must be reordered together.
constexpr DWORD kCopyBits[4] = {kUiRepeatUrl, kUiRepeatTarget, kUiRepeatAlt, kUiRepeatOptions};

// The fallback also covers a string that exists but is empty.
std::string StringOr(UINT id, const char* fallback) {
    const std::string text = qlm::LoadString(id);
    return text.empty() ? fallback : text;
}

// The output settings a cell is written with: its external image's for a
// cell showing one.
CCellOpti* EffectiveSettings(CCell& cell) {
    // Returns a pointer into the image or the cell, not a copy. Callers compare it with the cell's
    // own Opti() to tell the two cases apart.
    if (cell.GetKind() == kCellExternalImage && cell.GetExternalSource() &&
        cell.GetExternalSource()->GetSettings())
        return cell.GetExternalSource()->GetSettings();
    return &cell.Opti();
}

} // namespace

CDlgRepeatCellProp::CDlgRepeatCellProp(CQSlicerDoc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc) {
    SetUpDialog(this, IDD, "重复单元格属性");
    m_source = new QComboBox(this);
    qlm::SetDlgCtrlID(m_source, kSourceId);
    m_targets = new QListWidget(this);
    qlm::SetDlgCtrlID(m_targets, kTargetsId);
    m_targets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_all = Radio(this, kAllId, "所有单元格(&L)");
    auto* selected = Radio(this, kSelectedId, "选定单元格(&N)");
    const char* copyTexts[4] = {"URL(&U)", "目标(&T)", "Alt 文字(&A)", "优化选项(&O)"};
    for (int i = 0; i < 4; ++i) m_copy[i] = Check(this, kUrlId + i, copyTexts[i]);

    auto* grid = new QGridLayout;
    grid->addWidget(Label(this, "来源单元格(&S):", m_source), 0, 0);
    grid->addWidget(m_source, 1, 0);
    grid->addWidget(Label(this, "目标单元格(&D):", m_targets), 2, 0);
    grid->addWidget(m_targets, 3, 0, 4, 1);
    grid->addWidget(Label(this, "应用于"), 0, 1);
    grid->addWidget(m_all, 1, 1);
    grid->addWidget(selected, 2, 1);
    grid->addWidget(Label(this, "应用属性"), 3, 1);
    auto* checks = new QVBoxLayout;
    for (QCheckBox* check : m_copy) checks->addWidget(check);
    grid->addLayout(checks, 4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    QDialogButtonBox* buttons = Buttons(this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);

    std::vector<int> perRow;
    const bool cells = doc.GetLines() && doc.GetRowCount() > 0 && doc.GetColumnsPerRow(&perRow) &&
                       !perRow.empty();
    // Leaves m_ready false and the signals unconnected; DoModal then refuses to open.
    if (!cells) return;
    const std::string rowWord = StringOr(10012, "Row");
    const std::string separator = StringOr(10039, " x ");
    const std::string columnWord = StringOr(10013, "Column");
    // Rows may differ in length, so cells are counted through row by row. With 2 and then 3
    // columns, the first cell of the second row has index 2 and is named with row 2 and column 1.
    for (std::size_t row = 0; row < perRow.size(); ++row) {
        for (int column = 0; column < perRow[row]; ++column) {
            const QString name = FromLocal(rowWord + std::to_string(row + 1) + separator +
                                           columnWord + std::to_string(column + 1));
            m_source->addItem(name);
            m_targets->addItem(name);
        }
    }
    const int current = doc.GetCurrentCell();
    // No current cell, or one beyond the list, selects the first cell.
    m_source->setCurrentIndex(current >= 0 && current < m_source->count() ? current : 0);
    // The bit works the other way round from its name: set, it stands for all cells, and accept
    // writes it the same way.
    const bool all = (UiFlags & kUiRepeatSelected) != 0;
    m_all->setChecked(all);
    selected->setChecked(!all);
    m_targets->setEnabled(!all);
    for (int i = 0; i < 4; ++i) m_copy[i]->setChecked((UiFlags & kCopyBits[i]) != 0);
    for (QRadioButton* radio : {m_all, selected})
        connect(radio, &QRadioButton::clicked, this, [this] {
            m_targets->setEnabled(!m_all->isChecked());
            UpdateOk();
        });
    for (QCheckBox* check : m_copy) connect(check, &QCheckBox::clicked, this, [this] { UpdateOk(); });
    connect(m_source, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    connect(m_targets, &QListWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
    m_ready = true;
    // The states above were set before the signals were connected, so the first check of the OK
    // button is made by hand.
    UpdateOk();
}

bool CDlgRepeatCellProp::IsOkEnabled() const { return m_ok->isEnabled(); }

void CDlgRepeatCellProp::UpdateOk() {
    bool copy = false;
    for (QCheckBox* check : m_copy) copy = copy || check->isChecked();
    bool targets = m_all->isChecked();
    if (!targets) {
        const QList<QListWidgetItem*> chosen = m_targets->selectedItems();
        // Two selected cells always include one that is not the source. A single one counts only
        // if it differs from the source, as accept skips the source.
        targets = chosen.size() >= 2 ||
                  (chosen.size() == 1 && m_targets->row(chosen.front()) != m_source->currentIndex());
    }
    m_ok->setEnabled(copy && targets);
}

int CDlgRepeatCellProp::DoModal() {
    if (!m_ready) {
        ShowMessageBox(nullptr, kMsgCannotStart, 0, MB_OK, 6005, 100, 10, FALSE);
        return IDCANCEL;
    }
    return RunModal(this);
}

void CDlgRepeatCellProp::accept() {
    // All five bits are cleared and set again from the boxes. This comes before the cell check
    // below, so the choices are kept even if nothing is copied.
    UiFlags &= ~(kUiRepeatSelected | kUiRepeatUrl | kUiRepeatTarget | kUiRepeatAlt |
                 kUiRepeatOptions);
    if (m_all->isChecked()) UiFlags |= kUiRepeatSelected;
    for (int i = 0; i < 4; ++i)
        if (m_copy[i]->isChecked()) UiFlags |= kCopyBits[i];
    const int source = m_source->currentIndex();
    if (source < 0 || !m_doc.GetCell(source)) return QDialog::accept();
    std::vector<int> targets;
    // The list index is used as the cell index. The source may be among the targets; the copying
    // loop passes over it.
    for (int i = 0; i < m_targets->count(); ++i)
        if (m_all->isChecked() || m_targets->item(i)->isSelected()) targets.push_back(i);

    IDocHost& host = qlm::DocHost();
    const bool optimizer = m_doc.GetWorkMode() == kWorkModeOptimizer;
    // In optimizer mode the change is enclosed by a refresh call with FALSE here and one with TRUE
    // at the end, so no return may be put between them.
    if (optimizer) host.OptimizerRefresh(FALSE);
    // A cell showing an external image keeps a copy of that image's settings,
    // which the undo item stores and gives back to the image.
    for (int index : targets)
        if (CCell* to = m_doc.GetCell(index); to && EffectiveSettings(*to) != &to->Opti())
            static_cast<OutputFormatSettings&>(to->Opti()) =
                static_cast<const OutputFormatSettings&>(*EffectiveSettings(*to));
    // Must come after the loop above, so that the undo item finds the external settings in the
    // cells, and before the first real change below.
    m_doc.RecordUndo(kUndoRepeatCellProps);
    CCell* from = m_doc.GetCell(source);
    // Read once into a local copy, so every target gets the same settings, whatever is written to
    // the cells in between.
    CCellOpti settings;
    settings.CopyFrom(EffectiveSettings(*from));
    for (int index : targets) {
        CCell* to = m_doc.GetCell(index);
        if (!to || index == source) continue;
        const CQAnchor& link = from->Prop().GetLink();
        CQAnchor& target = to->Prop().GetLink();
        // All three texts are set in one call, so what is not to change is passed back from the
        // target itself. With only URL ticked, the target keeps its own frame target; its name
        // stays in every case.
        target.SetStrings(m_copy[0]->isChecked() ? link.GetUrl() : target.GetUrl(),
                          m_copy[1]->isChecked() ? link.GetTarget() : target.GetTarget(),
                          target.GetName());
        if (m_copy[2]->isChecked()) to->Prop().m_alt = from->Prop().m_alt;
        if (m_copy[3]->isChecked()) {
            EffectiveSettings(*to)->CopyFrom(&settings);
            // A cell showing an external image has its settings in two places. Both are written,
            // so the cell's own copy does not fall behind the image's.
            if (EffectiveSettings(*to) != &to->Opti()) to->Opti().CopyFrom(&settings);
            // Cleared only when the options are copied; new links or Alt texts leave them as they
            // are.
            to->Holder().Clear(TRUE);
            to->FirstCache().Reset();
            to->SecondCache().Reset();
        }
    }
    m_doc.SetModifiedFlag(TRUE);
    if (optimizer) host.OptimizerRefresh(TRUE);
    host.UpdatePropertyBar();
    QDialog::accept();
}

// ---------------------------------------------------------------------------

CDlgSaveSlice::CDlgSaveSlice(BOOL open, HWND parent, std::string fileName)
    : m_open(open), m_parent(parent), m_fileName(std::move(fileName)) {}

// The request carries values both ways: the check box state goes in from PreferFlags and is read
// back from the same field after the dialog.
int CDlgSaveSlice::DoModal() {
    qlm::FileDialogRequest request;
    // Without a parent the main window owns the dialog.
    request.owner = m_parent ? m_parent : qlm::GetMainWindow();
    request.save = !m_open;
    request.title = qlm::LoadString(m_open ? 10050 : 10045);
    request.filters = qlm::ParseFilterList(qlm::LoadString(10044));
    request.defaultExtension = "qvs";
    request.initialName = m_fileName;
    request.overwritePrompt = true;
    request.pathMustExist = true;
    request.checkBoxText = "仅切割线数据(&L)";
    request.checkBoxId = kLinesOnlyId;
    request.checkBoxState = (PreferFlags & kPreferSliceLinesOnly) != 0;
    m_path = qlm::PromptService().FileDialog(request);
    // Stored before the result is looked at, so the box is remembered even when the dialog is
    // cancelled.
    if (request.checkBoxState)
        PreferFlags |= kPreferSliceLinesOnly;
    else
        PreferFlags &= ~kPreferSliceLinesOnly;
    // An empty path is the sign for cancel, and GetPathName then returns it empty too.
    return m_path.empty() ? IDCANCEL : IDOK;
}
