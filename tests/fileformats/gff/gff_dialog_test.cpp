// Dialog 102 of the graphic-filter bridge, the bridge through q32File and
// the installed module, which never loads.
#include "gff_files.h"

#include "child_process.h"
#include "gff_dialog.h"
#include "global_memory.h"
#include "q32comm.h"
#include "q32misc.h"
#include "test_application.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace qlm::test;

namespace {

// A description as the import makes it, with the fields the dialog shows.
HGLOBAL Description(const std::string& path, LONG bits, LONG width, LONG height, LONG ppi,
                              LONG fileSize, bool bitmapOnly) {
    qlm::ScopedGlobal block(GlobalAlloc(GHND, gff::kBlockSize));
    qlm::GlobalLockGuard lock(block.Get());
    BYTE* b = lock.Data();
    std::memcpy(b + fio::kTag, "GFFF", 4);
    // Copied without its terminator; the block was allocated zero-filled, so the text still ends
    // in a null.
    std::memcpy(b + fio::kPath, path.data(), path.size());
    FioSetLong(b, fio::kBits, bits);
    FioSetLong(b, fio::kWidth, width);
    FioSetLong(b, fio::kHeight, height);
    // The field holds ten-thousandths of a pixel per inch: 300 becomes 3,000,000.
    FioSetLong(b, fio::kResolutionX, ppi * 10000);
    FioSetLong(b, fio::kFileSize, fileSize);
    FioSetLong(b, fio::kValid, 1);
    FioSetLong(b, gff::kBitmapOnly, bitmapOnly ? 1 : 0);
    FioSetLong(b, gff::kMetafile, 5);
    // Release passes ownership to the caller. The lock is destroyed on the way out, so the block
    // arrives unlocked.
    return block.Release();
}

// The thousands separator is passed in, so the expected numbers do not depend on the machine's
// locale.
gff::InfoTexts Texts(HGLOBAL block, bool metric) {
    qlm::GlobalLockGuard lock(block);
    return gff::MakeInfoTexts(lock.Data(), metric, ",");
}

} // namespace

TEST(GffInfoDialog, Texts) {
    GffFixture f;
    // The key of this entry is the text that the format line is expected to show further down.
    ASSERT_EQ(f.Attach({{"Computer Graphics Metafile", "/f/cgm.flt,cgm,V"}}), 1);
    const std::string longPath = "/home/user/Pictures/Drawings/2024/Project/Logo.CGM";
    qlm::ScopedGlobal big(Description(longPath, 24, 600, 400, 300, 1234567, true));
    gff::InfoTexts t = Texts(big.Get(), false);
    EXPECT_EQ(t.type, "Raster bitmap");
    EXPECT_EQ(t.width, "600 Pixels");
    EXPECT_EQ(t.height, "400 Pixels");
    EXPECT_EQ(t.resolution, "300 Pixels/Inch");
    // 600 x 400 pixels at 24 bits are 720,000 bytes, or 703.1 K, shown as 703K. The file's
    // 1,234,567 bytes are 1205.6 K and show as 1,206K, so sizes in K are rounded to the nearest.
    EXPECT_EQ(t.imageSize, "703K Bytes");
    // The first three characters, three dots and as many whole folders from the end as fit: 3 + 3
    // + 22 = 28 characters, in lower case. Keeping /drawings as well would make 37.
    EXPECT_EQ(t.path, "/ho.../2024/project/logo.cgm");
    EXPECT_EQ(t.format, "Computer Graphics Metafile");
    EXPECT_EQ(t.compression, "None");
    EXPECT_EQ(t.preview, "None");
    EXPECT_EQ(t.fileSize, "1,206K Bytes");
    EXPECT_EQ(t.readable, "Yes");
    // 300 / 2.54 is 118.1. The small picture's 1 pixel per inch would come to 0.4 but is shown as
    // 1, so the metric value does not drop to 0.
    EXPECT_EQ(Texts(big.Get(), true).resolution, "118 Pixels/Cm");

    qlm::ScopedGlobal small(Description("/tmp/A.cgm", 8, 1234, 1, 1, 101376, false));
    t = Texts(small.Get(), false);
    EXPECT_EQ(t.type, "Vector graphics");
    // 1234 x 1 pixels at 8 bits count as 1234 bytes, without padding the row to 1236. The file
    // size, 101,376, is exactly 99 K and still shown in bytes, so the change to K lies above it.
    EXPECT_EQ(t.imageSize, "1,234 Bytes");
    EXPECT_EQ(t.fileSize, "101,376 Bytes");
    EXPECT_EQ(t.path, "/tmp/a.cgm");
    EXPECT_EQ(Texts(small.Get(), true).resolution, "1 Pixels/Cm");
    {
        qlm::GlobalLockGuard lock(small.Get());
        FioSetLong(lock.Data(), fio::kCompression, 2);
        FioSetLong(lock.Data(), fio::kHasPreview, 1);
        FioSetLong(lock.Data(), fio::kValid, 0);
    }
    t = Texts(small.Get(), false);
    EXPECT_EQ(t.compression, "RLE compression");
    EXPECT_EQ(t.preview, "Yes");
    EXPECT_EQ(t.readable, "No");
    // The shortening at its limit: 6 characters up to the dots and 24 after them. One more folder,
    // /that, would make 35.
    EXPECT_EQ(gff::ShortenedPath("/a/very/long/folder/name/that/goes/on/and/on/file.cgm"),
              "/a/.../goes/on/and/on/file.cgm"); // 30 characters: fits
}

TEST(GffInfoDialog, ShowsTheDescriptionWithOkInPlaceOfNext) {
    TestApplication();
    GffFixture f;
    ASSERT_EQ(f.Attach({{"Computer Graphics Metafile", "/f/cgm.flt,cgm,V"}}), 1);
    qlm::ScopedGlobal data(Description("/home/user/Pictures/Logo.cgm", 24, 600, 400, 96, 48213, false));
    const int setUps = qlm::MiscDialogSetUps();
    bool checked = false;
    // Registered before the call that shows the dialog, because that call does not return until
    // the click at the end closes it. The flag proves that this ran; otherwise its checks could be
    // skipped without a failure.
    OnModal([&](QWidget* w) {
        checked = true;
        EXPECT_EQ(w->windowTitle(), "Properties");
        EXPECT_EQ(w->findChild<QLabel*>("ctl121")->text(), "Vector graphics");
        EXPECT_EQ(w->findChild<QLabel*>("ctl124")->text(), "96 Pixels/Inch");
        EXPECT_TRUE(w->findChild<QPushButton*>("ctl40")->isHidden());
        EXPECT_TRUE(w->findChild<QPushButton*>("ctl41")->isHidden());
        auto* ok = w->findChild<QPushButton*>("ctl1");
        EXPECT_TRUE(ok->isVisible());
        QDir().mkpath(QLM_SCREENSHOT_DIR);
        w->grab().save(QString(QLM_SCREENSHOT_DIR) + "/gff_properties.png");
        ok->click();
    });
    EXPECT_EQ(qfGff0ShowDlgFileData(0, nullptr, data.Get(), 0, 0, 0), 1);
    EXPECT_TRUE(checked);
    EXPECT_EQ(qlm::MiscDialogSetUps(), setUps + 1);
    // The closed dialog has given its place in the table back.
    EXPECT_EQ(gff::OpenInfoDialogs(), 0);
    // Without a metafile there is nothing to show.
    {
        qlm::GlobalLockGuard lock(data.Get());
        FioSetLong(lock.Data(), gff::kNoMetafile, -1);
    }
    // No handler is registered for this call, so it has to return by itself, without opening a
    // dialog.
    EXPECT_EQ(qfGff0ShowDlgFileData(0, nullptr, data.Get(), 0, 0, 0), 0);
}

TEST(GffInfoDialog, TwentyOpenFillTheTable) {
    TestApplication();
    GffFixture f;
    ASSERT_EQ(f.Attach({{"Computer Graphics Metafile", "/f/cgm.flt,cgm,V"}}), 1);
    qlm::ScopedGlobal data(Description("/tmp/a.cgm", 24, 60, 40, 96, 100, false));
    std::vector<int> results;
    int most = 0, last = -1;
    UINT lastError = 0;
    // Each run shows a dialog from inside the event loop of the one before. Run 1 sees 0 open and
    // run 20 sees 19; run 21 sees 20, and its call is refused with 0 and error 7024. It then
    // closes dialog 20, whose call returns in run 20, which closes dialog 19, and so on back to
    // run 1, where no dialog is left.
    std::function<void()> openNext = [&] {
        most = std::max(most, gff::OpenInfoDialogs());
        if (gff::OpenInfoDialogs() < gff::kMaxDialogs) {
            // Runs inside the dialog about to open.
            QTimer::singleShot(0, openNext);
            results.push_back(qfGff0ShowDlgFileData(0, nullptr, data.Get(), 0, 0, 0));
        } else {
            c32ResetDLLErrInfo();
            last = qfGff0ShowDlgFileData(0, nullptr, data.Get(), 0, 0, 0);
            lastError = c32GetDLLErrInfo().id;
        }
        if (auto* w = QApplication::activeModalWidget()) w->close();
    };
    openNext();
    EXPECT_EQ(most, 20);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(lastError, 7024u);
    // One result for each call that opened a dialog; the refused call's answer is kept apart in
    // last.
    EXPECT_EQ(results, std::vector<int>(20, 1));
    EXPECT_EQ(gff::OpenInfoDialogs(), 0);
}

TEST(GffThroughQ32File, DescribesAndReadsAFilterFormat) {
    GffFixture f;
    ASSERT_EQ(f.Attach({{"WordPerfect Graphics", "/f/wpg.flt,wpg,V"}}), 1);
    qfDetach(); // q32File attaches the module itself
    qfFileSetModuleFolder(QLM_GFF_MODULES);
    // The number depends on how many formats come before, so it is looked up by module; 0 stands
    // for not found.
    int format = 0;
    for (int i = 1; i <= qfFileGetFileFmtNum(); ++i)
        if (qfFileGetFormatModule(i) == "Q32GFF") format = i;
    ASSERT_NE(format, 0);
    // Scripted after Attach, which resets the script.
    gffFakeScript()->metafile = MetafileOf({RedRectangle(0, 0, 10, 10)});
    // The bounds are inclusive: 19 - 0 + 1 gives the width of 20, and 9 - 0 + 1 gives the ten rows
    // counted at the end. The size comes from this header, not from the 10x10 rectangle in the
    // metafile.
    gffFakeScript()->header = {{0, 0, 19, 9}, 96};
    const std::string file = f.File("a.wpg");
    const HGLOBAL data = qfFileGetFileData(file.c_str(), 0);
    ASSERT_NE(data, 0u);
    {
        qlm::GlobalLockGuard lock(data);
        EXPECT_EQ(FioGetLong(lock.Data(), fio::kFormatNumber), format);
        EXPECT_EQ(FioGetLong(lock.Data(), fio::kWidth), 20);
    }
    QfReadRequest request;
    request.channels = kQfReadColour;
    int rows = 0;
    request.userData = &rows;
    EXPECT_EQ(qfFileRead(data, &request,
                         [](QfReadRequest* r, int, int, int, int, BYTE**, DWORD, int, int) {
                             ++*static_cast<int*>(r->userData);
                             return 1;
                         }),
              1);
    EXPECT_EQ(rows, 10);
    q32FileFreeFileData(data);
}

TEST(GffProduction, TheInstalledModuleOffersNoFormat) {
    ScopedTestEnv env;
    // Two filters are configured, so the module has something it could offer. The ANI check at the
    // end shows that the listing itself works and that the missing extensions are not due to empty
    // output.
    WriteIni({{"PCX", "/f/pcx.flt,pcx,R"}, {"CGM", "/f/cgm.flt,cgm,V"}});
    const auto run = RunToEnd(QLM_LMDEV, {"fio", "list"});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output.find("Q32GFF"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ext=PCX"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ext=CGM"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ext=ANI type=0x0607 module=Q32ANI"), std::string::npos) << run.output;
}
