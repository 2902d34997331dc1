/*
 * Checks the Qt side of the window handles, message boxes and file dialogs that the program
 * reaches through Win32-like calls. The prompts block until their dialog closes, so a test first
 * hands OnModal a function that inspects and answers the dialog, and only then makes the call.
 * What the handler saw is kept in captured locals and compared after the call returns.
 */
#include "test_application.h"
#include "widget_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

QApplication& App() { return qlm::test::TestApplication(); }

using qlm::test::OnModal;

// The application must exist before the services are installed, and both are in place before each
// test body runs.
class WidgetServices : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        qlm::InstallWidgetServices();
    }
};

TEST_F(WidgetServices, WindowHandlesFollowWidgetLifetime) {
    auto* w = new QWidget;
    HWND h = qlm::HwndFromWidget(w);
    EXPECT_TRUE(qlm::IsWindow(h));
    qlm::WidgetWindows().SetMainWidget(w);
    EXPECT_EQ(qlm::GetMainWindow(), h);
    // Deleting the widget invalidates its handle and also clears the main window, so neither
    // lookup can lead to a destroyed widget.
    delete w;
    EXPECT_FALSE(qlm::IsWindow(h));
    EXPECT_EQ(qlm::GetMainWindow(), nullptr);
}

TEST_F(WidgetServices, MessageBoxMapsTypeToButtonsAndAnswers) {
    // The button in press has to be one that type puts in the box, because box->button() returns
    // null for others.
    struct Case {
        UINT type;
        QMessageBox::StandardButton press;
        int want;
    };
    // The last case gives only an icon. With no button bits set the type means a single OK button,
    // so the answer is IDOK.
    const Case cases[] = {{MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
                          {MB_YESNOCANCEL, QMessageBox::Yes, IDYES},
                          {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
                          {MB_ICONWARNING, QMessageBox::Ok, IDOK}};
    for (const Case& c : cases) {
        QString shownText, shownDetail;
        OnModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            shownDetail = box->informativeText();
            // The click closes the box and so lets the blocked call below return.
            box->button(c.press)->click();
        });
        qlm::MessageBoxCall call;
        call.text = "文本";
        call.detail = "详细";
        call.caption = "Quenra Lumivo Pro";
        call.type = c.type;
        EXPECT_EQ(qlm::PromptService().MessageBox(call), c.want);
        EXPECT_EQ(shownText, QString::fromUtf8("文本"));
        EXPECT_EQ(shownDetail, QString::fromUtf8("详细"));
    }
}

TEST_F(WidgetServices, FileDialogReturnsChosenPathAndSnapOption) {
    QString folder = QDir::tempPath();
    OnModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        auto* snap = dialog->findChild<QAbstractButton*>(QString(), Qt::FindChildrenRecursively);
        // The option is recognised by its "(&S)" mnemonic in the button text.
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->text().contains("(&S)")) snap = b;
        ASSERT_NE(snap, nullptr);
        snap->click();  // was checked: now clear
        dialog->selectFile(folder + "/out.pal");
        // Called by name because accept() is protected in QFileDialog, and queued so that it runs
        // only after this handler has returned to the event loop.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    qlm::FileDialogRequest request;
    request.save = true;
    request.initialFolder = folder.toStdString();
    request.filters = qlm::ParseFilterList("Palette (*.pal)|*.pal|");
    request.defaultExtension = "pal";
    request.showSnapOption = true;
    // Goes in as checked and is read again after the call: the request carries the option's final
    // state back to the caller.
    request.snapToImage = true;
    const std::string path = qlm::PromptService().FileDialog(request);
    EXPECT_EQ(path, (folder + "/out.pal").toStdString());
    EXPECT_FALSE(request.snapToImage);
}

TEST_F(WidgetServices, FileDialogFiltersListEveryPatternOfTheirDescription) {
    // Qt splits a filter's patterns at spaces only: ";" lists must still
    // show their files.
    QStringList filters;
    OnModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        dialog->reject();
    });
    qlm::FileDialogRequest request;
    request.initialFolder = QDir::tempPath().toStdString();
    // The description's list is rewritten with spaces, "(*.htm;*.html)" becoming "(*.htm *.html)".
    // "Palette" names no pattern, so "(*.pal)" is added, while "All (*.*)" already fits and stays
    // as it is.
    request.filters = qlm::ParseFilterList(
        "HTML 文件 (*.htm;*.html)|*.htm;*.html|Palette|*.pal|All (*.*)|*.*|");
    // A rejected dialog gives an empty path.
    EXPECT_EQ(qlm::PromptService().FileDialog(request), "");
    EXPECT_EQ(filters, (QStringList{QString::fromUtf8("HTML 文件 (*.htm *.html)"),
                                    "Palette (*.pal)", "All (*.*)"}));
}

// Without a folder of its own the dialog starts in the current folder, not in
// the one the last dialog showed; its detail columns show whole.
TEST_F(WidgetServices, FileDialogStartsInTheCurrentFolderWithWholeColumns) {
    // The current folder belongs to the whole process, so it is saved here and restored at the end
    // for the tests that follow.
    const QString before = QDir::currentPath();
    QTemporaryDir first, second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    // Opens the dialog once, notes the folder it starts in and rejects it. An empty argument
    // stands for a request without a folder.
    const auto run = [](const QString& folder) {
        QString shown;
        OnModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            shown = dialog->directory().absolutePath();
            // Starts at column 1: the first column is not expected to size itself to its contents.
            for (QHeaderView* header : dialog->findChildren<QHeaderView*>())
                for (int column = 1; column < header->count(); ++column)
                    EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::ResizeToContents);
            dialog->reject();
        });
        qlm::FileDialogRequest request;
        request.initialFolder = folder.toStdString();
        qlm::PromptService().FileDialog(request);
        return shown;
    };
    // This run leaves the first folder as the last one shown. The second run must ignore that and
    // start in the current folder, which is by then a different one.
    EXPECT_EQ(run(first.path()), QDir(first.path()).absolutePath());
    QDir::setCurrent(second.path());
    EXPECT_EQ(run(QString()), QDir(second.path()).absolutePath());
    // Done before the temporary folders are deleted on return, so the process is not left standing
    // in a removed folder.
    QDir::setCurrent(before);
}

} // namespace
