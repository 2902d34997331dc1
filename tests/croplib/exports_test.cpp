// The library's four exports, its message box and its help lookup.
#include "croplib_test_support.h"
#include "qlmutil.h"
#include "registry.h"
#include "test_application.h"
#include "util_app.h"
#include "widget_services.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

// The registry test builds this key afresh for each case. Its cleanup deletes the tree two levels
// up, at "Quenra Systems", which takes this key and its values along.
constexpr const char* kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";

// Every parameter of QlmCrop and QlmResample gets its turn as null or 0 while the other six stay
// valid, so a result other than 0 points straight at the argument that was not checked.
TEST(CropLibExports, NullPointersGiveZeroAndShowNothing) {
    CropLibEnv lib;
    // Its count is the evidence that no dialog opened, so it has to exist before the first call.
    ModalCloser closer;
    const HWND parent = lib.Parent();
    // 20 x 20 is well above the 6 x 6 that a later test crops successfully, so a 0 here cannot
    // come from the size check.
    HBUF a = MakeBuffer(20, 20), b = MakeBuffer(20, 20);
    RECT r{};
    int from = 0, w = 0, h = 0, width = 0, height = 0, quality = 0;
    using Call = std::function<int()>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"crop parent", [&] { return QlmCrop(nullptr, a, b, &r, &from, &w, &h); }},
        {"crop original", [&] { return QlmCrop(parent, 0, b, &r, &from, &w, &h); }},
        {"crop current", [&] { return QlmCrop(parent, a, 0, &r, &from, &w, &h); }},
        {"crop rect", [&] { return QlmCrop(parent, a, b, nullptr, &from, &w, &h); }},
        {"crop from", [&] { return QlmCrop(parent, a, b, &r, nullptr, &w, &h); }},
        {"crop dialogWidth", [&] { return QlmCrop(parent, a, b, &r, &from, nullptr, &h); }},
        {"crop dialogHeight", [&] { return QlmCrop(parent, a, b, &r, &from, &w, nullptr); }},
        {"resample parent",
         [&] { return QlmResample(nullptr, a, b, &width, &height, &quality, &from); }},
        {"resample original",
         [&] { return QlmResample(parent, 0, b, &width, &height, &quality, &from); }},
        {"resample current",
         [&] { return QlmResample(parent, a, 0, &width, &height, &quality, &from); }},
        {"resample width",
         [&] { return QlmResample(parent, a, b, nullptr, &height, &quality, &from); }},
        {"resample height",
         [&] { return QlmResample(parent, a, b, &width, nullptr, &quality, &from); }},
        {"resample quality",
         [&] { return QlmResample(parent, a, b, &width, &height, nullptr, &from); }},
        {"resample from",
         [&] { return QlmResample(parent, a, b, &width, &height, &quality, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), 0) << name;
        // Lets anything the call has posted to the event loop run now, so that a dialog or box
        // opened late is still counted below.
        QApplication::processEvents();
    }
    EXPECT_TRUE(lib.prompts.boxes.empty());
    EXPECT_EQ(closer.Closed(), 0);
    // Nothing was locked or left locked.
    EXPECT_FALSE(buf32Unlock(a));
    buf32Free(a);
    buf32Free(b);
}

// An image qualifies when both sides reach 6 pixels: 5 x 100 fails on its width, 100 x 5 on its
// height, and 6 x 6 passes. With one fitting image the dialog starts on it; with none the call
// ends in a message.
TEST(CropLibExports, CropChoosesTheImageThatIsBigEnoughOrRefuses) {
    CropLibEnv lib;
    const HWND parent = lib.Parent();
    HBUF tall = MakeBuffer(5, 100), small = MakeBuffer(6, 6), wide = MakeBuffer(100, 5);
    // The values 1, 2, 3, 4 and the 7 below are markers: if a cancelled or refused call wrote its
    // results, they would no longer compare equal.
    RECT r{1, 2, 3, 4};
    int from = 7, w = 0, h = 0;

    // 5 x 100 and 6 x 6: the dialog opens with the current image; cancelled.
    bool currentChosen = false, originalChosen = true;
    // The handler must be set before QlmCrop, because the dialog is modal and the call does not
    // return until something closes it. The two flags start as the opposite of what is expected,
    // so a handler that never ran would fail the checks too.
    OnModal([&](QWidget* dialog) {
        currentChosen = ById<QRadioButton>(dialog, 2001)->isChecked();
        originalChosen = ById<QRadioButton>(dialog, 2002)->isChecked();
        ById<QPushButton>(dialog, 2)->click();
    });
    EXPECT_EQ(QlmCrop(parent, tall, small, &r, &from, &w, &h), 0);
    EXPECT_TRUE(currentChosen);
    EXPECT_FALSE(originalChosen);
    // Cancelled: nothing written but the window size.
    EXPECT_EQ(r, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(from, 7);
    // Both sizes went in as 0, so a positive number proves that the dialog's size comes back even
    // after a cancel.
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_TRUE(lib.prompts.boxes.empty());
    // Both buffers are unlocked again.
    EXPECT_FALSE(buf32Unlock(tall));
    EXPECT_FALSE(buf32Unlock(small));

    // 5 x 100 and 100 x 5: the message, no dialog.
    ModalCloser closer;
    EXPECT_EQ(QlmCrop(parent, tall, wide, &r, &from, &w, &h), 0);
    EXPECT_EQ(closer.Closed(), 0);
    // A fatal check, since the lines below index the first box and would read past an empty list.
    ASSERT_EQ(lib.prompts.boxes.size(), 1u);
    EXPECT_EQ(lib.prompts.boxes[0].text, "选定图像太小，无法执行此操作。");
    EXPECT_EQ(lib.prompts.boxes[0].detail, "请选择一个宽度及高度都大于 6 象素的图像。");
    EXPECT_EQ(lib.prompts.boxes[0].caption, "Quenra Lumivo Pro");
    EXPECT_EQ(r, (RECT{1, 2, 3, 4}));
    for (HBUF b : {tall, small, wide})
        buf32Free(b);
}

// The original is too narrow at 5 pixels, so pressing OK without touching anything must return the
// current image's choice and the dialog's starting rectangle.
TEST(CropLibExports, AcceptedCropOfASixPixelImage) {
    CropLibEnv lib;
    HBUF original = MakeBuffer(5, 100), current = MakeBuffer(6, 6);
    RECT r{};
    int from = 7, w = 0, h = 0;
    OnModal([](QWidget* dialog) { ById<QPushButton>(dialog, 1)->click(); });
    EXPECT_EQ(QlmCrop(lib.Parent(), original, current, &r, &from, &w, &h), 1);
    // The starting rectangle does not cover the whole image: for 6 x 6 it is 0, 0, 4, 4.
    EXPECT_EQ(r, (RECT{0, 0, 4, 4}));
    // 0 stands for the current image. The marker 7 shows that the value was really written.
    EXPECT_EQ(from, 0);
    buf32Free(original);
    buf32Free(current);
}

// The library has to lock the pixels for its own use and give back just the locks it took. A
// caller may already hold one, as here on the original.
TEST(CropLibExports, ResampleLeavesTheCallersLocksAsTheyWere) {
    CropLibEnv lib;
    HBUF original = MakeBuffer(40, 30), current = MakeBuffer(20, 10);
    void* pixels = nullptr;
    ASSERT_TRUE(buf32Lock(original, kLockRead, &pixels));
    int width = 0, height = 0, quality = 1, from = 0;
    OnModal([](QWidget* dialog) { ById<QPushButton>(dialog, 1)->click(); });
    EXPECT_EQ(QlmResample(lib.Parent(), original, current, &width, &height, &quality, &from), 1);
    // OK without any typing returns the size of the current image, 20 x 10, and not the original's
    // 40 x 30.
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(quality, 1);
    EXPECT_EQ(from, 0);
    // One lock on the original, none on the current image.
    EXPECT_TRUE(buf32Unlock(original));
    // This second unlock must fail. A lock left behind by the call would make it succeed, and one
    // unlock too many in the call would already have failed the line before.
    EXPECT_FALSE(buf32Unlock(original));
    EXPECT_FALSE(buf32Unlock(current));
    buf32Free(original);
    buf32Free(current);
}

// The stored type counts as well as the bytes: the binary case holds the same four bytes as "dword
// 1" and still has to give 0.
TEST(CropLibExports, ContextMenuStateIsOnOnlyForANonZeroDword) {
    CropLibEnv lib;
    struct Case {
        const char* name;
        DWORD type; // REG_NONE: no value; 99: no key
        std::vector<BYTE> data;
        int expected;
    } cases[] = {
        {"dword 1", REG_DWORD, {1, 0, 0, 0}, 1},
        {"dword 2", REG_DWORD, {2, 0, 0, 0}, 1},
        {"dword 0", REG_DWORD, {0, 0, 0, 0}, 0},
        {"string 1", REG_SZ, {'1', 0}, 0},
        {"binary 01 00 00 00", REG_BINARY, {1, 0, 0, 0}, 0},
        {"missing value", REG_NONE, {}, 0},
        {"missing key", 99, {}, 0},
    };
    for (const Case& c : cases) {
        // Starts each case from nothing. Without this the "missing value" and "missing key" cases
        // would find the ContextMenu value or the key of an earlier case.
        RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems");
        if (c.type != 99) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kProductKey, &key), ERROR_SUCCESS);
            // A neighbouring value of 1 in the same key. If the lookup took any other value than
            // ContextMenu, the "missing value" case would answer 1.
            RegSetValueEx(key, "Other", REG_DWORD, std::vector<BYTE>{1, 0, 0, 0}.data(), 4);
            if (c.type != REG_NONE) {
                ASSERT_EQ(
                    RegSetValueEx(key, "ContextMenu", c.type, c.data.data(), DWORD(c.data.size())),
                    ERROR_SUCCESS);
            }
            RegCloseKey(key);
        }
        EXPECT_EQ(QlmContextMenuState(), c.expected) << c.name;
    }
}

// Reads what the registrar stand-in wrote into the pipe (waits at most 10 s).
std::string ReadPipe(int fd) {
    std::string text;
    pollfd p{fd, POLLIN, 0};
    // Waiting comes before reading because a read from a pipe that no writer has opened yet
    // returns 0, which would look like the end. The 10 seconds apply to each wait.
    while (poll(&p, 1, 10000) > 0) {
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // 0 means the writer has closed its end, and a negative count is an error. Either way the
        // text gathered so far is returned.
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

// The library looks for the registrar beside itself, so the test loads a second copy of it from a
// folder of its own, where a recorder takes the registrar's name.
TEST(CropLibExports, SetContextMenuStartsTheRegistrarOfTheLibrarysFolder) {
    CropLibEnv lib;
    // Both folder names contain a blank, so a start that split the path at spaces would not find
    // the program.
    const fs::path folder = fs::path(lib.env.WorkDir()) / "Program Files" / "Quenra Lumivo";
    fs::create_directories(folder);
    fs::copy_file(QLM_UTIL_LIBRARY, folder / "libQlmUtil.so");
    fs::copy_file(QLM_REGISTRAR_RECORDER, folder / "qlmshreg");
    const std::string fifo = (folder / "args.fifo").string();
    // The pipe must exist before the recorder runs, because its fopen for writing would otherwise
    // create an ordinary file and the reader would see nothing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    void* copy = dlopen((folder / "libQlmUtil.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    // Looked up through the copy's handle. A direct call to QlmSetContextMenu would reach the
    // library the test is linked with, which lies in another folder.
    auto* set = reinterpret_cast<int (*)(int)>(dlsym(copy, "QlmSetContextMenu"));
    ASSERT_NE(set, nullptr);
    for (const auto& [on, expected] : {std::pair{1, "/ic\n"}, std::pair{0, "/uc\n"}}) {
        // The reading end is opened first and without blocking: a blocking open would wait for a
        // writer, and the writer starts only inside the call below.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        // As with ShellExecute, a result above 31 means the program was started.
        EXPECT_GT(set(on), 31) << on;
        EXPECT_EQ(ReadPipe(fd), expected) << on;
        close(fd);
    }
    // With the registrar gone the start must fail, and the result drops to 31 or less.
    fs::remove(folder / "qlmshreg");
    EXPECT_LE(set(1), 31);
    dlclose(copy);
}

// The common library's requests the message box made.
std::vector<MessageBoxRequest> g_requests;
// Holds caption, text and detail joined by "|", copied while the callback runs, so the tests need
// not follow the request's pointers afterwards. An entry has the same index as its request in
// g_requests.
std::vector<std::string> g_requestTexts;
// Answering 0 tells the library that the common box was not shown, which makes it go on to its
// plain boxes.
int RecordRequest(const MessageBoxRequest* request) {
    g_requests.push_back(*request);
    g_requestTexts.push_back(std::string(request->caption) + "|" + request->text + "|" +
                             (request->detail ? request->detail : ""));
    return 0;
}

TEST(CropLibMessageBox, CommonBoxFirstThenPlainBoxes) {
    CropLibEnv lib;
    // Both lists are globals and would still hold the requests of an earlier run in the same
    // process.
    g_requests.clear();
    g_requestTexts.clear();
    util::SetShowMbFunction(&RecordRequest);

    // Not a window: two plain boxes, the text then the detail.
    int token = 0;
    // The address of a local variable is a handle that is not null and yet no window. The library
    // must notice this, skip the common box and show its own boxes without an owner. The type 0
    // turns into MB_ICONWARNING.
    util::UtilMessageBox(reinterpret_cast<HWND>(&token), 33001, 33002, 0, 1, 2, 3, TRUE);
    EXPECT_TRUE(g_requests.empty());
    ASSERT_EQ(lib.prompts.boxes.size(), 2u);
    EXPECT_EQ(lib.prompts.boxes[0].text, "选定图像太小，无法执行此操作。");
    EXPECT_EQ(lib.prompts.boxes[1].text, "请选择一个宽度及高度都大于 6 象素的图像。");
    for (const MessageBoxCall& box : lib.prompts.boxes) {
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, "Quenra Lumivo Pro");
        EXPECT_EQ(box.type, MB_ICONWARNING);
        EXPECT_FALSE(box.commonLibrary);
    }
    // One showing of the cursor covers both boxes, and the depth back at 0 means it was also
    // undone.
    EXPECT_EQ(lib.prompts.CursorDepth(), 0);
    EXPECT_EQ(lib.prompts.CursorShown(), 1);

    // A window: one request, which answers 0, so the plain boxes follow.
    lib.prompts.boxes.clear();
    const HWND parent = lib.Parent();
    util::UtilMessageBox(parent, 35004, 0, MB_ICONERROR, 7, 8, 9, 5, MakeFmtArgs(1, 3200));
    ASSERT_EQ(g_requests.size(), 1u);
    // This reference holds until the next request is added to the vector, so the checks further
    // down index g_requests again.
    const MessageBoxRequest& r = g_requests[0];
    EXPECT_EQ(r.owner, parent);
    // The request carries the caller's type with the bit 0x80000000 added; the plain boxes above
    // had the bare icon type.
    EXPECT_EQ(r.type, MB_ICONERROR | 0x80000000u);
    EXPECT_EQ(r.textId, 35004u);
    EXPECT_EQ(r.module, 7);
    EXPECT_EQ(r.sub, 8);
    EXPECT_EQ(r.step, 9);
    // The call passed 5 as its last flag; the request reports it as 1.
    EXPECT_EQ(r.errorInfo, 1u);
    EXPECT_EQ(g_requestTexts[0], "Quenra Lumivo Pro|请输入一个位于 1 至 3200 之间的值。|");
    ASSERT_EQ(lib.prompts.boxes.size(), 1u); // no detail: one box
    EXPECT_EQ(lib.prompts.boxes[0].owner, parent);
    EXPECT_EQ(lib.prompts.boxes[0].text, "请输入一个位于 1 至 3200 之间的值。");

    // Its detail in the request, then in the second box.
    lib.prompts.boxes.clear();
    util::UtilMessageBox(parent, 33001, 33002, 0, 0, 0, 0, FALSE);
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_requestTexts[1], "Quenra Lumivo Pro|选定图像太小，无法执行此操作。|"
                                 "请选择一个宽度及高度都大于 6 象素的图像。");
    EXPECT_EQ(g_requests[1].type, MB_ICONWARNING | 0x80000000u);
    ASSERT_EQ(lib.prompts.boxes.size(), 2u);
    EXPECT_EQ(lib.prompts.boxes[1].text, "请选择一个宽度及高度都大于 6 象素的图像。");
}

TEST(CropLibStart, AFailedStartShowsItsBoxOnce) {
    CropLibEnv lib;
    util::SetStartFailureForTests(true);
    EXPECT_FALSE(util::Started());
    EXPECT_FALSE(util::Started());
    // Switched off before the fatal check below, which would leave the test early and let the
    // failure spill into later tests.
    util::SetStartFailureForTests(false);
    ASSERT_EQ(lib.prompts.boxes.size(), 1u);
    EXPECT_EQ(lib.prompts.boxes[0].text, "Not enough memory to start this DLL!");
    EXPECT_EQ(lib.prompts.boxes[0].caption, "QlmUtil.dll");
    EXPECT_EQ(lib.prompts.boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(lib.prompts.boxes[0].owner, nullptr);
    EXPECT_TRUE(util::Started());
    EXPECT_EQ(util::TheApp().MemoryText(), "内存不足。");
    EXPECT_EQ(util::TheApp().PopupHelpPath(), util::LibraryFolder() + "lmpwt.txt");
    EXPECT_EQ(util::TheApp().TopicHelpPath(), util::LibraryFolder() + "lmp.qhc");
}

// 2001 is listed twice and the first entry, 6300, wins. 2004 is listed with 0 and keeps it. 1 and
// 9 are not listed but give 1 as standard buttons, while 10 is neither and gives 0.
TEST(CropLibHelp, FindHelpIdTakesTheFirstPairElseTheStandardButtons) {
    const HelpPair pairs[] = {{2001, 6300}, {2004, 0}, {2001, 7000}, {2006, 6400}, {0, 0}};
    const int count = int(sizeof pairs / sizeof pairs[0]);
    struct Case {
        int id;
        int expected;
    } cases[] = {{2001, 6300}, {2006, 6400}, {2004, 0}, {1, 1}, {9, 1}, {10, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(util::FindHelpId(c.id, pairs, count), c.expected) << c.id;
}

} // namespace
} // namespace qlm::test
