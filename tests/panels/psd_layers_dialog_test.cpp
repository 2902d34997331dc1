// The layered-file import driven offscreen through the image loader: files
// the test writes are loaded with the dialog registered, the dialog is
// worked while it runs, and the image that comes back is checked.
#include "aik_image.h"
#include "control_command.h"
#include "dialog_support.h"
#include "dlg_page_background.h"
#include "dlg_psd_layers.h"
#include "launch_mode.h"
#include "psd_writer.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qlm::test {
namespace {

// Checks which image the loader hands back for a layered PSD: the merged picture, one chosen
// layer, or a run of animation frames. Each test writes a small PSD whose merged picture is grey
// 77, a value the layers do not use, so a pixel tells which way was taken. Load arms a zero-delay
// poll and then starts the blocking image load; the poll finds the modal dialog, runs the test's
// callback on it and sees that it closes. The result stays in the fixture for the checks that
// follow.
constexpr std::uint8_t kMerged = 77;
constexpr int kWidth = 160;
constexpr int kHeight = 100;

class PsdLayersDialog : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        std::filesystem::create_directories(env.WorkDir());
        InstallPsdLayersDialog();
    }
    // The import hook and LaunchMode are process-wide, so both are put back here; otherwise a
    // batch mode set by one test would silence the dialog in the next.
    void TearDown() override {
        SetLayeredImport(nullptr);
        LaunchMode = kLaunchPlain;
    }

    // A helper that returns a value cannot use ASSERT, so a failed write is reported by EXPECT and
    // the path still comes back.
    std::string Write(const std::string& name, const std::vector<TestLayer>& layers) {
        const Bytes bytes = WritePsd(kWidth, kHeight, 8, 3, layers, kMerged);
        const std::string path = env.WorkDir() + "/" + name;
        EXPECT_TRUE(WriteFileBytes(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // Three layers: a red background, a small green one at (5, 7) with
    // transparency, a blue one at (2, 1).
    std::string ThreeLayers() {
        // The pixel checks rest on this geometry. The middle layer covers x 5 to 8 and y 7 to 9,
        // the top one x 2 to 121 and y 1 to 80, so the corner (159, 99) belongs to the red
        // background alone.
        TestLayer middle = MakeLayer(5, 7, 4, 3, "middle", 0, 255, 0);
        middle.alpha = true;
        middle.compression = 1;
        TestLayer top = MakeLayer(2, 1, 120, 80, "top", 0, 0, 255);
        top.compression = 2;
        return Write("three.psd",
                     {MakeLayer(0, 0, kWidth, kHeight, "bottom", 255, 0, 0), middle, top});
    }

    // Loads the file; act runs on the dialog once it shows (the test then
    // closes it), and shown tells whether it showed.
    int Load(const std::string& path, const std::function<void(CDlgPsdLayers&)>& act = {}) {
        shown = false;
        QObject context;
        // The poll reschedules itself until the dialog is the active modal widget, running inside
        // the event loop that image.Load blocks in. When no dialog comes, context is destroyed on
        // return and takes the pending timer with it, so the captured locals are not touched
        // again.
        std::function<void()> poll = [&] {
            auto* dialog = dynamic_cast<CDlgPsdLayers*>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(0, &context, poll);
                return;
            }
            shown = true;
            if (act) act(*dialog);
            // A callback that accepted or rejected has hidden the dialog already. After one that
            // did neither, for instance because an ASSERT returned early, the modal loop would
            // keep running and Load would hang without this.
            if (dialog->isVisible()) dialog->reject();
        };
        QTimer::singleShot(0, &context, poll);
        const int frames = image.Load(path.c_str(), TRUE, TRUE);
        return frames;
    }

    static std::vector<BYTE> Pixel(const ImageFrame* frame, int x, int y) {
        std::vector<BYTE> rgb(3);
        EXPECT_TRUE(buf32GetMem(frame->buffer, x, y, 1, 1, rgb.data()));
        return rgb;
    }
    // The corner tells the two results apart: the layers of ThreeLayers would give red (255, 0, 0)
    // there, the merged picture 77 in all three channels. The ASSERT ends this helper, not the
    // calling test.
    void ExpectMerged(int frames) {
        EXPECT_EQ(frames, 1);
        ASSERT_EQ(image.GetFrameCount(), 1);
        EXPECT_EQ(image.Width(), kWidth);
        EXPECT_EQ(image.Height(), kHeight);
        EXPECT_EQ(Pixel(image.GetFrame(0), kWidth - 1, kHeight - 1),
                  (std::vector<BYTE>{kMerged, kMerged, kMerged}));
    }
    static void Click(const QWidget* dialog, int id) {
        auto* button = dlg::ControlAs<QAbstractButton>(dialog, id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    static QListWidget* List(const QWidget* dialog, int id) {
        return dlg::ControlAs<QListWidget>(dialog, id);
    }
    static bool OkEnabled(const QWidget* dialog) {
        return dlg::ControlAs<QAbstractButton>(dialog, IDOK)->isEnabled();
    }
    static void Shot(QWidget* dialog, const char* name) {
        dialog->adjustSize();
        QApplication::processEvents();
        const QString folder = QStringLiteral(QLM_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(dialog->grab().save(folder + "/" + name));
    }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    CQAikImage image;
    bool shown = false;
};

TEST_F(PsdLayersDialog, FilesWithoutTwoLayersToChooseFromGiveTheMergedImage) {
    const TestLayer layer = MakeLayer(0, 0, 4, 3, "a", 1, 2, 3);
    // This layer starts at x 170 on a canvas 160 wide, so none of it is visible and the file is
    // left with a single layer to choose from.
    const TestLayer outside = MakeLayer(kWidth + 10, 0, 4, 3, "outside", 1, 2, 3);
    for (const std::string& path : {Write("empty-second.psd", {layer, outside}),
                                    Write("one.psd", {layer})}) {
        SCOPED_TRACE(path);
        ExpectMerged(Load(path));
        EXPECT_FALSE(shown);
        EXPECT_TRUE(prompts.boxes.empty());
    }
    for (int mode : {kLaunchAutoBatch, kLaunchAutoUrlBatch}) {
        SCOPED_TRACE(mode);
        LaunchMode = mode;
        ExpectMerged(Load(ThreeLayers()));
        EXPECT_FALSE(shown);
    }
}

TEST_F(PsdLayersDialog, DamagedLayersShowTheMessageAndGiveTheMergedImage) {
    Bytes bytes = WritePsd(kWidth, kHeight, 8, 3,
                           {MakeLayer(0, 0, 4, 3, "a", 1), MakeLayer(0, 0, 4, 3, "b", 1)}, kMerged);
    // The first channel's length runs past the end of the file.
    const std::size_t firstChannelLength = 26 + 4 + 8 + 4 + 4 + 2 + 16 + 2 + 2;
    // The offset works out at 68 and depends on how WritePsd lays out the file. PSD numbers are
    // big-endian, so the four bytes read 0x7fffffff, or 2147483647: far past the end, yet still
    // positive as a signed 32-bit value.
    for (int i = 0; i < 4; ++i) bytes[firstChannelLength + std::size_t(i)] = i == 0 ? 0x7f : 0xff;
    const std::string path = env.WorkDir() + "/damaged.psd";
    ASSERT_TRUE(WriteFileBytes(path, std::string(bytes.begin(), bytes.end())));
    ExpectMerged(Load(path));
    EXPECT_FALSE(shown);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "无法调用多图层对话框用于此 PSD 文件。");
    EXPECT_EQ(prompts.boxes[0].type & MB_ICONERROR, UINT(MB_ICONERROR));
}

TEST_F(PsdLayersDialog, AnimatedTakesTheCheckedLayersInListOrder) {
    std::vector<std::string> names;
    const int frames = Load(ThreeLayers(), [&](CDlgPsdLayers& dialog) {
        names = dialog.LayerNames();
        QListWidget* layers = List(&dialog, CDlgPsdLayers::kCheckListId);
        ASSERT_EQ(layers->count(), 3);
        EXPECT_TRUE(dlg::ControlAs<QCheckBox>(&dialog, CDlgPsdLayers::kSelectAllId)->isChecked());
        // Every layer unchecked: no OK.
        for (int i = 0; i < 3; ++i) layers->item(i)->setCheckState(Qt::Unchecked);
        EXPECT_FALSE(OkEnabled(&dialog));
        EXPECT_FALSE(dlg::ControlAs<QCheckBox>(&dialog, CDlgPsdLayers::kSelectAllId)->isChecked());
        Click(&dialog, CDlgPsdLayers::kSelectAllId);
        EXPECT_TRUE(OkEnabled(&dialog));
        // The last layer to the top.
        layers->setCurrentRow(2);
        EXPECT_EQ(dialog.PreviewFrame(), 2);
        // The moved item keeps the number from its place in the file, and the selection follows it
        // to row 0.
        SendCommand(&dialog, CDlgPsdLayers::kToTopId, BN_CLICKED, nullptr);
        EXPECT_EQ(layers->item(0)->text().toStdString(), "3: top");
        EXPECT_EQ(layers->currentRow(), 0);
        Shot(&dialog, "dialog-psd-animated.png");
        dialog.accept();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(names, (std::vector<std::string>{"1: bottom", "2: middle", "3: top"}));
    ASSERT_EQ(frames, 3);
    ASSERT_EQ(image.GetFrameCount(), 3);
    EXPECT_EQ(image.Width(), kWidth);
    EXPECT_EQ(image.Height(), kHeight);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ImageFrame* f = image.GetFrame(i);
        // Layers smaller than the canvas still come back as full 160 by 100 frames at the origin;
        // 10 and 1 are the delay and disposal when the animation control is left alone.
        EXPECT_EQ((std::vector<int>{f->left, f->top, f->width, f->height, f->delay, f->disposal}),
                  (std::vector<int>{0, 0, kWidth, kHeight, 10, 1}));
    }
    // The order is now top, bottom, middle. Each point lies in its frame's own layer: (3, 2) is
    // inside the blue one, which starts at (2, 1), and (6, 8) inside the green one.
    EXPECT_EQ(Pixel(image.GetFrame(0), 3, 2), (std::vector<BYTE>{0, 0, 255}));
    EXPECT_EQ(Pixel(image.GetFrame(1), kWidth - 1, kHeight - 1), (std::vector<BYTE>{255, 0, 0}));
    EXPECT_EQ(Pixel(image.GetFrame(2), 6, 8), (std::vector<BYTE>{0, 255, 0}));
}

TEST_F(PsdLayersDialog, AnimationControlSetsDelaysAndLoopsBeforeTheFramesAreTaken) {
    const int frames = Load(ThreeLayers(), [&](CDlgPsdLayers& dialog) {
        List(&dialog, CDlgPsdLayers::kCheckListId)->item(1)->setCheckState(Qt::Unchecked);
        QObject context;
        // Must be armed before the button is pressed: the click opens a second modal dialog and
        // does not return until that closes, so the timer works it from inside its event loop.
        QTimer::singleShot(0, &context, [] {
            auto* animation = dynamic_cast<CDlgAnimation*>(QApplication::activeModalWidget());
            ASSERT_NE(animation, nullptr);
            QListWidget* list = List(animation, CDlgAnimation::kFramesId);
            for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(true);
            // setText emits no editingFinished, so CommitDelay is called to apply the value to the
            // selected frames.
            dlg::ControlAs<QLineEdit>(animation, CDlgAnimation::kDelayId)->setText("25");
            animation->CommitDelay();
            // The layers loop forever until a count is set.
            dlg::ControlAs<QCheckBox>(animation, CDlgAnimation::kInfiniteId)->click();
            dlg::ControlAs<QLineEdit>(animation, CDlgAnimation::kLoopId)->setText("3");
            animation->accept();
        });
        Click(&dialog, CDlgPsdLayers::kAnimationId);
        dialog.accept();
    });
    ASSERT_EQ(frames, 2);
    EXPECT_EQ(image.GetFrame(0)->delay, 25);
    EXPECT_EQ(image.GetFrame(1)->delay, 25);
    EXPECT_EQ(image.GetLoopCount(), 3);
}

TEST_F(PsdLayersDialog, StillTakesOneLayerAtTheOriginOrTheMergedImage) {
    const std::string path = ThreeLayers();
    int frames = Load(path, [&](CDlgPsdLayers& dialog) {
        Click(&dialog, CDlgPsdLayers::kStillId);
        EXPECT_FALSE(dlg::Control(&dialog, CDlgPsdLayers::kCheckListId)->isVisible());
        EXPECT_TRUE(dlg::Control(&dialog, CDlgPsdLayers::kListId)->isVisible());
        EXPECT_FALSE(dlg::Control(&dialog, CDlgPsdLayers::kAnimationId)->isEnabled());
        EXPECT_TRUE(OkEnabled(&dialog));
        List(&dialog, CDlgPsdLayers::kListId)->setCurrentRow(2);
        EXPECT_EQ(dialog.PreviewImage(), &dialog.Layers());
        EXPECT_EQ(dialog.PreviewFrame(), 2);
        Shot(&dialog, "dialog-psd-still.png");
        // The last selection decides the result: row 1, the middle layer, not the one previewed
        // before it.
        List(&dialog, CDlgPsdLayers::kListId)->setCurrentRow(1);
        EXPECT_EQ(dialog.PreviewFrame(), 1);
        dialog.accept();
    });
    ASSERT_EQ(frames, 1);
    ASSERT_EQ(image.GetFrameCount(), 1);
    const ImageFrame* f = image.GetFrame(0);
    // The layer lay at (5, 7) in the file; taken as a still it moves to the origin, and the image
    // shrinks to its 4 by 3 size.
    EXPECT_EQ((std::vector<int>{f->left, f->top, f->width, f->height}), (std::vector<int>{0, 0, 4, 3}));
    EXPECT_EQ((std::vector<int>{image.Width(), image.Height()}), (std::vector<int>{4, 3}));
    EXPECT_EQ(Pixel(f, 0, 0), (std::vector<BYTE>{0, 255, 0}));
    // Transparency arrives as a mask beside the colours; its first value is 0, and the pixel there
    // still keeps its green.
    ASSERT_NE(f->mask, nullptr);
    EXPECT_EQ((std::vector<BYTE>{f->mask[0], f->mask[1], f->mask[2], f->mask[3]}),
              (std::vector<BYTE>{0, 10, 20, 30}));

    frames = Load(path, [&](CDlgPsdLayers& dialog) {
        Click(&dialog, CDlgPsdLayers::kStillId);
        Click(&dialog, CDlgPsdLayers::kMergeId);
        EXPECT_FALSE(dlg::Control(&dialog, CDlgPsdLayers::kListId)->isEnabled());
        EXPECT_EQ(dialog.PreviewFrame(), 0);
        // The merged picture is not part of the layers' image, so the preview has to switch images
        // as well as go to frame 0.
        EXPECT_NE(dialog.PreviewImage(), &dialog.Layers());
        dialog.accept();
    });
    ExpectMerged(frames);
}

TEST_F(PsdLayersDialog, CancelGivesTheMergedImage) {
    const std::string path = ThreeLayers();
    for (int type : {CDlgPsdLayers::kAnimatedId, CDlgPsdLayers::kStillId}) {
        SCOPED_TRACE(type);
        const int frames = Load(path, [&](CDlgPsdLayers& dialog) {
            Click(&dialog, type);
            dialog.reject();
        });
        EXPECT_TRUE(shown);
        ExpectMerged(frames);
    }
}

TEST_F(PsdLayersDialog, HelpTableNamesTheDialogsControls) {
    CDlgPsdLayers dialog;
    // The array starts zeroed, so a shorter table ends at an entry with controlId 0. The check on
    // the first entry keeps the loop from passing on an empty table.
    HelpPair pairs[kHelpTableRoom] = {};
    GetContextHelpTable(CDlgPsdLayers::IDD, 0, pairs);
    ASSERT_NE(pairs[0].controlId, 0u);
    for (int i = 0; pairs[i].controlId; ++i)
        EXPECT_NE(dlg::Control(&dialog, int(pairs[i].controlId)), nullptr) << pairs[i].controlId;
    EXPECT_EQ(GetContextHelpTable(CDlgPsdLayers::IDD, CDlgPsdLayers::kMergeId, nullptr), 23805);
}

} // namespace
} // namespace qlm::test
