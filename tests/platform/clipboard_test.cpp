/*
 * Checks format registration, then runs one shared set of checks on both ways of keeping clipboard
 * data: inside the process and through Qt. The in-process pass has to come first, because creating
 * the application switches the functions over to Qt's clipboard.
 */
#include "clipboard.h"
#include "test_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMimeData>

#include <string>
#include <vector>

namespace {

// Copies the bytes as they are: embedded zeros stay and no terminator is added.
std::vector<BYTE> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Clipboard, RegisteredFormatsAreStableNumbersFrom0xC000) {
    const UINT first = qlm::RegisterClipboardFormat("Clipboard test format A");
    const UINT second = qlm::RegisterClipboardFormat("Clipboard test format B");
    EXPECT_GE(first, qlm::kFirstRegisteredFormat);
    EXPECT_NE(first, second);
    EXPECT_EQ(qlm::RegisterClipboardFormat("Clipboard test format A"), first);
    EXPECT_EQ(qlm::GetClipboardFormatName(second), "Clipboard test format B");
    EXPECT_EQ(qlm::RegisterClipboardFormat(""), 0u);
    // A predefined format has no registered name.
    EXPECT_EQ(qlm::GetClipboardFormatName(CF_TEXT), "");
    // Formats nobody registered take no data.
    EXPECT_FALSE(qlm::SetClipboardData(0xBFFF, Bytes("x")));
    // The number above lies just below the registered range; this one lies inside it but was never
    // handed out.
    EXPECT_FALSE(qlm::SetClipboardData(0xFFFF, Bytes("x")));
}

// Without a GUI application the process keeps the data; with one it goes
// through Qt's clipboard under the format's MIME type. Both hold one format
// at a time.
TEST(Clipboard, HoldsOneFormatInProcessAndThroughQt) {
    const UINT format = qlm::RegisterClipboardFormat("Clipboard test cells");
    // A failed ASSERT leaves only this lambda, so the test still goes on to the next pass.
    auto check = [&] {
        qlm::EmptyClipboard();
        EXPECT_FALSE(qlm::IsClipboardFormatAvailable(format));
        EXPECT_FALSE(qlm::GetClipboardData(format));
        // Zeros at both ends and 0xFF show that the block keeps its length and is not treated as
        // text.
        const std::vector<BYTE> block{0, 1, 2, 0xFF, 0};
        ASSERT_TRUE(qlm::SetClipboardData(format, block));
        EXPECT_TRUE(qlm::IsClipboardFormatAvailable(format));
        EXPECT_FALSE(qlm::IsClipboardFormatAvailable(CF_TEXT));
        EXPECT_EQ(qlm::GetClipboardData(format), block);

        // The explicit length 10 covers "table", the zero and "rest" (5 + 1 + 4); without it the
        // string would end at the zero.
        ASSERT_TRUE(qlm::SetClipboardData(CF_TEXT, Bytes(std::string("table\0rest", 10))));
        EXPECT_FALSE(qlm::IsClipboardFormatAvailable(format));
        const auto text = qlm::GetClipboardData(CF_TEXT);
        ASSERT_TRUE(text);
        // c_str() ends the comparison at the zero, so it holds whether or not the bytes behind it
        // were kept.
        EXPECT_EQ(std::string(text->begin(), text->end()).c_str(), std::string("table"));
    };
    // Skipped when something earlier in this process has already created an application.
    if (!QCoreApplication::instance()) {
        SCOPED_TRACE("in process");
        check();
    }
    qlm::test::TestApplication();
    {
        SCOPED_TRACE("Qt");
        check();
        ASSERT_TRUE(qlm::SetClipboardData(format, Bytes("cells")));
        // Read through Qt directly, to see the type and bytes that other programs would get.
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        const QString type = QString::fromStdString(qlm::ClipboardMimeType(format));
        EXPECT_EQ(type, "application/x-qt-windows-mime;value=\"Clipboard test cells\"");
        EXPECT_EQ(mime->data(type), QByteArray("cells"));

        // What another program put there is read the same way.
        auto* other = new QMimeData;
        other->setData(type, QByteArray("\x01\x02", 2));
        // The clipboard takes ownership of the object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(other);
        EXPECT_EQ(qlm::GetClipboardData(format), (std::vector<BYTE>{1, 2}));
    }
}

} // namespace
