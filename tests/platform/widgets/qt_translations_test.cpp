// Qt's own texts in Chinese: standard buttons, and the image open dialog with
// its image filter (left as a picture in the build folder's "screenshots").
#include "q32file.h"
#include "qt_translations.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

namespace {

using qlm::test::OnModal;

TEST(QtTranslations, StandardButtonsAndTheImageOpenDialogSpeakChinese) {
    qlm::test::TestApplication();
    qlm::InstallWidgetServices();
    ASSERT_TRUE(qlm::InstallQtTranslations());
    EXPECT_TRUE(qlm::InstallQtTranslations()); // once only

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));

    // The image open prompt without a filter of its own, as File > Open asks,
    // on a folder with a photo and a text file.
    qlm::test::ScopedTestEnv env;
    const QString folder = QString::fromStdString(env.WorkDir());
    QDir().mkpath(folder);
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(folder + "/photo.jpg"));
    ASSERT_TRUE(photo.save(folder + "/Scan.PNG"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(env.WorkDir() + "/notes.txt", "text"));
    QStringList filters, buttons, shown;
    QImage shot;
    OnModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // The folder is listed in the background.
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        const QModelIndex root = model->index(folder);
        if (model->rowCount(root) == 0) loaded.wait(10000);
        for (int row = 0; row < model->rowCount(root); ++row)
            shown << model->index(row, 0, root).data().toString();
        if (auto* box = dialog->findChild<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
        shot = dialog->grab().toImage();
        dialog->reject();
    });
    char file[260] = "";
    QfImageDialogRecord record;
    record.owner = nullptr;
    record.file = file;
    record.fileSize = sizeof(file);
    const std::string start = folder.toStdString();
    record.initialFolder = start.c_str();
    record.title = "打开图像";
    record.flags = 0x00221824;
    EXPECT_FALSE(q32FileGetOpenFileName(&record));

    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith(QString::fromUtf8("图像文件 (*.gif *.jpg *.jpeg *.png ")))
        << filters[0].toStdString();
    EXPECT_EQ(filters[1], QString::fromUtf8("所有文件 (*)"));
    // The image filter shows images whatever the case of their names, and
    // nothing else.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Scan.PNG", "photo.jpg"}));
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("打开(&O)"))) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("取消"))) << buttons.join('|').toStdString();
    QDir().mkpath(QLM_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(QLM_SCREENSHOT_DIR "/open_dialog.png"));
}

} // namespace
