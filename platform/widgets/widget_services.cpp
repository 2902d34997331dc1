/*
 * Connects the program's window handles and prompts to Qt widgets. A handle is the widget's
 * address, entered in a shared map by HwndFromWidget and looked up by WidgetFromHwnd, so a handle
 * that was never entered or whose widget is gone gives null. The window service and the dialogs
 * find their windows and owners through this map, which belongs to the GUI thread.
 * InstallWidgetServices hands both services to the rest of the program.
 */
#include "widget_services.h"

#include "control_command.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace qlm {

namespace {

// Live widgets by handle. Only the GUI thread touches widgets.
std::map<HWND, QPointer<QWidget>>& Widgets() {
    // Created on first use, so it does not depend on the order in which static objects are set up.
    static std::map<HWND, QPointer<QWidget>> widgets;
    return widgets;
}

QMessageBox::Icon IconOf(UINT type) {
    // Icon, buttons and default button share one number; each reader masks out its own bits.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct BoxButton {
    QMessageBox::StandardButton button;
    int id;
};

// The order counts: MessageBox uses the default button's number as an index into this list.
std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT},
                {QMessageBox::Retry, IDRETRY},
                {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    // An unknown type still gets one button, so the list is never empty and index 0 always exists.
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QString FilterText(const FileFilter& f) {
    QStringList patterns;
    for (const std::string& p : f.patterns) patterns << QString::fromStdString(p);
    QString desc = QString::fromStdString(f.description);
    if (patterns.isEmpty()) return desc;
    // The description usually names its patterns ("HTML (*.htm;*.html)"), but
    // Qt reads the patterns from the parentheses split at spaces only, so
    // they are written again from the parsed list.
    if (desc.endsWith(')')) {
        // The last parenthesis is cut, so "Text (old) (*.txt)" keeps "Text (old)".
        const qsizetype open = desc.lastIndexOf('(');
        if (open >= 0) desc = desc.left(open).trimmed();
    }
    // With the patterns *.htm and *.html, "HTML (*.htm;*.html)" becomes "HTML (*.htm *.html)".
    return desc + " (" + patterns.join(' ') + ")";
}

} // namespace

HWND HwndFromWidget(QWidget* widget) {
    if (!widget) return nullptr;
    HWND h = reinterpret_cast<HWND>(widget);
    auto& widgets = Widgets();
    auto it = widgets.find(h);
    // A live entry is left alone, so repeated calls for one widget do not pile up destroyed
    // connections.
    if (it == widgets.end() || it->second.isNull()) {
        widgets[h] = widget;
        // Captures the handle only as a key; the widget is already being torn down when this runs.
        QObject::connect(widget, &QObject::destroyed, [h] { Widgets().erase(h); });
    }
    return h;
}

QWidget* WidgetFromHwnd(HWND window) {
    auto& widgets = Widgets();
    auto it = widgets.find(window);
    return it == widgets.end() ? nullptr : it->second.data();
}

bool WidgetWindowService::IsWindow(HWND window) const { return WidgetFromHwnd(window) != nullptr; }

// Checks the stored handle on each call, so the answer turns null once the main widget is
// destroyed.
HWND WidgetWindowService::MainWindow() const { return WidgetFromHwnd(m_main) ? m_main : nullptr; }

void WidgetWindowService::SetMainWidget(QWidget* widget) { m_main = HwndFromWidget(widget); }

void WidgetWindowService::PlaceRelativeToOwner(HWND window, HWND owner) {
    QWidget* w = WidgetFromHwnd(window);
    if (!w) return;
    QRect area;
    // Centres on the owner's frame or, without a live owner, on the free area of the window's
    // screen.
    if (QWidget* o = WidgetFromHwnd(owner)) area = o->frameGeometry();
    else if (QScreen* s = w->screen()) area = s->availableGeometry();
    if (area.isEmpty()) return;
    QRect frame = w->frameGeometry();
    frame.moveCenter(area.center());
    // Takes the frame's corner, title bar included. In an 800 x 600 area at 0,0 a frame of 200 x
    // 100 goes to 300,250.
    w->move(frame.topLeft());
}

int WidgetPromptService::MessageBox(const MessageBoxCall& call) {
    QMessageBox box(IconOf(call.type), QString::fromStdString(call.caption),
                    QString::fromStdString(call.text), QMessageBox::NoButton,
                    WidgetFromHwnd(call.owner));
    if (!call.detail.empty()) box.setInformativeText(QString::fromStdString(call.detail));
    if (!call.errorInfo.empty()) box.setDetailedText(QString::fromStdString(call.errorInfo));
    const std::vector<BoxButton> buttons = ButtonsOf(call.type);
    for (const BoxButton& b : buttons) box.addButton(b.button);
    // The default's index sits in the second byte: 0x100 shifts down to 1, which is No for
    // MB_YESNO. An index past the list, such as 2 there, falls back to the first button.
    size_t def = (call.type & MB_DEFMASK) >> 8;
    if (def >= buttons.size()) def = 0;
    box.setDefaultButton(buttons[def].button);
    // For scripts and tests that wait on the program (see qlmpro's "ready").
    if (std::getenv("QLM_ANNOUNCE_READY")) {
        std::printf("box %s\n", call.text.c_str());
        // Flushed before exec blocks; otherwise a reader on a pipe could wait for a line still in
        // the buffer.
        std::fflush(stdout);
    }
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const BoxButton& b : buttons)
        if (b.button == clicked) return b.id;
    // Closed without a button (Escape): Cancel where there is one, else the default.
    for (const BoxButton& b : buttons)
        if (b.id == IDCANCEL) return IDCANCEL;
    return DefaultAnswer(call.type);
}

namespace {
// The widget file dialog's details (size, type, date) show whole: those
// columns take their contents' width and the name the rest.
void FitDetailColumns(QFileDialog& dialog) {
    for (QTreeView* details : dialog.findChildren<QTreeView*>()) {
        QHeaderView* header = details->header();
        // Only a tree with at least four columns is taken for the details view.
        if (header->count() < 4) continue;
        // A stretched last section would override the fit to contents set below.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        header->setMinimumSectionSize(header->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    }
}
} // namespace

std::string WidgetPromptService::FileDialog(FileDialogRequest& request) {
    // Without a folder of its own the dialog starts in the current folder,
    // which the commands set to their remembered one (not where Qt's last
    // dialog was).
    const QString start = request.initialFolder.empty()
                              ? QDir::currentPath()
                              : QString::fromStdString(request.initialFolder);
    QFileDialog dialog(WidgetFromHwnd(request.owner), QString::fromStdString(request.title), start);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving takes precedence over multiSelect and accepts a name that does not exist yet.
    dialog.setFileMode(request.save        ? QFileDialog::AnyFile
                       : request.multiSelect ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
    if (!request.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    QStringList filters;
    for (const FileFilter& f : request.filters) filters << FilterText(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.initialName.empty()) dialog.selectFile(QString::fromStdString(request.initialName));

    QCheckBox* snap = nullptr;
    if (request.showSnapOption) {
        // The option lives inside the dialog, so the widget dialog is used.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        snap = new QCheckBox(QString::fromUtf8("吸附单元格为图像大小(&S)"), &dialog);
        snap->setChecked(request.snapToImage);
        // rowCount() is the next free row and -1 spans to the last column; when both boxes are
        // shown, the second sees the grown count and goes below the first. In any other layout the
        // box is not placed, but its state is still read back.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(snap, grid->rowCount(), 0, 1, -1);
    }
    QCheckBox* own = nullptr;
    if (!request.checkBoxText.empty()) {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        own = new QCheckBox(QString::fromStdString(request.checkBoxText), &dialog);
        SetDlgCtrlID(own, request.checkBoxId);
        own->setChecked(request.checkBoxState);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(own, grid->rowCount(), 0, 1, -1);
    }
    FitDetailColumns(dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The boxes' states go back to the caller even when the dialog is cancelled, unlike the file
    // names. The boxes belong to the dialog, so they must be read before it goes out of scope.
    if (snap) request.snapToImage = snap->isChecked();
    if (own) request.checkBoxState = own->isChecked();
    // Cleared before the cancel check, so a cancelled request holds no names from an earlier run.
    request.selectedFiles.clear();
    if (!accepted) return {};
    for (const QString& file : dialog.selectedFiles()) request.selectedFiles.push_back(file.toStdString());
    // The list has a first entry here, because accepted also required a selected file.
    return request.selectedFiles.front();
}

std::string WidgetPromptService::FolderDialog(FolderDialogRequest& request) {
    QString start = QString::fromStdString(request.initialFolder);
    // Asks again until the caller's check accepts a folder or the user cancels. A refused folder
    // becomes the next start, so the user goes on from there; without a check the first choice is
    // returned.
    for (;;) {
        const QString folder = QFileDialog::getExistingDirectory(
            WidgetFromHwnd(request.owner), QString::fromStdString(request.title), start,
            QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return {};
        const std::string chosen = folder.toStdString();
        if (!request.accept || request.accept(chosen)) return chosen;
        start = folder;
    }
}

// Writes the chosen colour back into the request; on cancel the request keeps its colour.
bool WidgetPromptService::ColorDialog(ColorDialogRequest& request) {
    const COLORREF c = request.color;
    QColorDialog dialog(QColor(GetRValue(c), GetGValue(c), GetBValue(c)),
                        WidgetFromHwnd(request.owner));
    // The widget dialog always shows its custom-colour part; fullOpen needs nothing more.
    if (dialog.exec() != QDialog::Accepted) return false;
    const QColor chosen = dialog.selectedColor();
    request.color = RGB(BYTE(chosen.red()), BYTE(chosen.green()), BYTE(chosen.blue()));
    return true;
}

void WidgetPromptService::BeginArrowCursor() {
    // Qt stacks override cursors, so each call needs its own EndArrowCursor, or the arrow stays
    // over the whole application.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
}

void WidgetPromptService::EndArrowCursor() { QApplication::restoreOverrideCursor(); }

WidgetWindowService& WidgetWindows() {
    // The same object is installed as the window service, so a main widget set through either way
    // is seen by both.
    static WidgetWindowService service;
    return service;
}

void InstallWidgetServices() {
    // Static because the program keeps its address after this function returns.
    static WidgetPromptService prompts;
    SetWindowService(&WidgetWindows());
    SetPromptService(&prompts);
}

} // namespace qlm
