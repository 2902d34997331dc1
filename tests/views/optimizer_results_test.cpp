// The optimiser pane's results, driven on a real item: the history with its
// duplicate rules, smaller and larger, the history window as a script, the
// test series, compress to size and save as.
#include "dlg_optimizer.h"

#include "cell_opti.h"
#include "control_command.h"
#include "display_text.h"
#include "dlg_image_history.h"
#include "frame_list.h"
#include "frame_list_fakes.h"
#include "icon_button.h"
#include "message.h"
#include "optimize_result.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "temp_files.h"
#include "test_env.h"
#include "trial_progress_dlg.h"
#include "ui_settings.h"
#include "view_test_support.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qlm::test::FakeBar;

// sendEvent delivers before it returns, so a test can check the pane's state on its next line. The
// event stays on the stack because sendEvent, unlike postEvent, takes no ownership of it.
void Command(QWidget* target, UINT id) {
    qlm::CommandEvent event(id, 0, nullptr);
    QCoreApplication::sendEvent(target, &event);
}

// An enabled button: an icon button by its own state as well.
bool Enabled(QWidget* w) {
    // For a widget of another class the cast gives null, and Qt's enabled state decides alone.
    const auto* icon = qobject_cast<CIconButton*>(w);
    return w->isEnabled() && (!icon || icon->IsOwnEnabled());
}

// A noisy gradient, so that every setting writes a file of its own size.
std::unique_ptr<CQAikImage> Pattern(int w, int h) {
    // Solid supplies an image of the right size, and its pixels are then replaced by the packed
    // buffer. The seed is fixed, so two calls with one size give identical pixels, which keeps the
    // image and the piece of a cell alike.
    auto image = qlm::test::Solid(w, h, 0);
    std::vector<BYTE> rgb(std::size_t(w) * std::size_t(h) * 3);
    unsigned seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = &rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) {
                // A linear congruential step; unsigned arithmetic wraps by definition, so the
                // sequence is the same in each run.
                seed = seed * 1103515245u + 12345u;
                // Gradient plus noise of 0 to 47, taken from the upper bits of the seed. With w =
                // 64, x = 32, y = 10 and c = 1 the gradient is 127 + 60 = 187, so the byte lies
                // between 187 and 234. Sums above 255 wrap through the mask.
                p[c] = BYTE((x * 255 / w + y * (c + 1) * 3 + int(seed >> 16) % 48) & 0xFF);
            }
        }
    // The rows in rgb follow each other without padding, three bytes to a pixel.
    buf32MergeMem(image->GetFrame(0)->buffer, 0, 0, rgb.data(), w, h);
    return image;
}

// The navigator, frame and optimisation panel of one cell.
class FakeHost : public IOptimizerNavigator, public IOptimizerFrame, public IOptiPanelSink {
public:
    // Borrowed pointers: SetUp aims them at the fixture's own members, which must outlive the
    // pane.
    FakeBar* bar = nullptr;
    CQSlicerDoc* doc = nullptr;
    // What the pane asked of its host is only recorded from here on, so that a test can compare
    // it; nothing is shown on the screen.
    std::vector<int> popups;
    std::vector<UINT> messages;
    std::vector<std::pair<UINT, int>> failures;
    std::vector<CCellOpti*> attached;

    CellImageProvider* Provider() override { return bar; }
    // Cell 0 of 1 is the fixed selection, so the pane works on the entry that Start fills in.
    int GetSelectedCell() override { return 0; }
    int GetImageType() override { return 0; }
    int GetCellCount() override { return 1; }
    BOOL IsRolloverImageChanged() override { return FALSE; }
    BOOL IsSharedRolloverSource() override { return FALSE; }
    BOOL IsDocumentImageSelected() override { return FALSE; }
    void SetOptimizerMode(int) override {}
    void SelectCell(int) override {}
    const COriginalFormat* GetOriginalFormat() override { return nullptr; }

    CQSlicerDoc* Document() override { return doc; }
    void SetStatusText(int, const std::string&) override {}
    void PopupMenu(int subMenu, const QPoint&, UINT) override { popups.push_back(subMenu); }
    void UpdatePropertyBar() override {}
    void Beep() override {}
    void ReportFailure(UINT message, int sub) override { failures.emplace_back(message, sub); }
    void ShowMessage(UINT message) override { messages.push_back(message); }

    void AttachCellOpti(CCellOpti* settings) override { attached.push_back(settings); }
    void SetCustomPalette(int) override {}
};

// What the scripted history window saw, and its answer.
struct WindowScript {
    // Counts over the whole test, while the keys and options below are replaced at each run and
    // describe the last one.
    int runs = 0;
    std::vector<int> keys;
    std::vector<std::array<BYTE, COptimizeResult::kOptionBytes>> options;
    SIZE backdrop{};
    int widthIn = 0, heightIn = 0;
    BOOL ok = TRUE;
    // Handed back as the window's new size whatever the answer, so a test that checks the
    // remembered size has to set both first.
    int widthOut = 0, heightOut = 0;
    // Chooses by the records; -1 for none.
    std::function<int(const std::vector<const COptimizeResult*>&)> choose;
};

// The pane under test sits in a real parent window, with fakes for its host and scripted answers
// for its dialogs. SetUp wires them together, and a test then calls Start before it uses item or
// settings, which are null until then.
class ResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both globals are changed by the tests, so they are copied here and put back in TearDown.
        m_flags = UiFlags;
        m_ui = UiSettings;
        UiFlags &= ~(kUiCellMode | kUiOptimizedOnly);
        // Zeroed so that a range left behind by an earlier test cannot reach this one.
        UiSettings.qualityTestMin = UiSettings.qualityTestMax = 0;
        UiSettings.colorTestMin = UiSettings.colorTestMax = 0;
        presets.LoadDefaults();
        // The global manager now points into the fixture; TearDown takes it away before presets is
        // destroyed.
        SetPresetManager(&presets);
        host.bar = &bar;
        host.doc = &doc;
        parent.resize(700, 500);
        parent.show();
        // The parent window owns the pane and deletes it, so the fixture keeps only a plain
        // pointer.
        pane = new CDlgOptimizer(&parent);
        pane->SetNavigator(&host);
        pane->SetFrame(&host);
        pane->SetPanel(&host);
        // Stands in for the history window: it notes what the pane passed in, then writes the
        // script's size and choice into the same structure. The return value plays the part of OK
        // or Cancel.
        SetHistoryWindowRunner([this](HistoryWindowRun& run) {
            ++script.runs;
            script.keys.clear();
            script.options.clear();
            for (const COptimizeResult* r : run.records) {
                script.keys.push_back(r->m_key);
                script.options.push_back(r->m_options);
            }
            script.backdrop = run.backdrop ? SIZE{run.backdrop->width, run.backdrop->height} : SIZE{};
            // The incoming size has to be read before the next lines overwrite the same two
            // fields.
            script.widthIn = run.width;
            script.heightIn = run.height;
            run.width = script.widthOut;
            run.height = script.heightOut;
            run.chosen = script.choose ? script.choose(run.records) : -1;
            return script.ok;
        });
    }
    void TearDown() override {
        // The runner captures the fixture, and a test's observer may hold references to its local
        // variables. Both are dropped here so that neither can be called later.
        SetHistoryWindowRunner({});
        CDlgOptimizer::SetSeriesObserver({});
        SetPresetManager(nullptr);
        UiFlags = m_flags;
        UiSettings = m_ui;
    }

    // One cell of the size, shown in the pane.
    void Start(int w = 64, int h = 48) {
        // A reference, since the entry inside the fake bar itself has to change.
        qlm::test::Entry& e = bar.entries[0];
        e.rect = CRect(0, 0, w, h);
        // The size is captured by value because these functions are called after Start has
        // returned.
        e.image = [w, h] { return Pattern(w, h); };
        e.piece = [w, h] { return Pattern(w, h); };
        pane->ShowPane(TRUE);
        // The ASSERT macros need a function that returns void, so Start hands its results over
        // through item and settings.
        ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
        settings = item->GetSettings();
        ASSERT_NE(settings, nullptr);
        // Each test begins from the first user preset as JPEG, so the file on show comes from a
        // known block.
        JpegOptions jpeg;
        presets.GetJpegOptions(kFirstUserPreset, &jpeg);
        ASSERT_TRUE(pane->SetJpegOptions(&jpeg, kFirstUserPreset));
    }
    // Asked anew at each call, because a change of settings can give the item another file. An
    // unchanged path therefore serves the tests as a sign that nothing was rewritten.
    std::string Path() const {
        std::string path;
        item->GetFilePath(&path);
        return path;
    }
    // The entries in the item's own order, oldest first. The pointers stay the item's property and
    // are good only until the history changes; an item without parts gives an empty list.
    std::vector<COptimizeResult*> History() const {
        std::vector<std::unique_ptr<CObject>>* parts = nullptr;
        std::vector<COptimizeResult*> out;
        if (item->GetParts(&parts))
            for (auto& p : *parts)
                out.push_back(static_cast<COptimizeResult*>(p.get()));
        return out;
    }
    // Starts from the current block and changes both qualities together, so two calls differ in
    // nothing else. The preset passed is 0.
    void Jpeg(int quality) {
        JpegOptions jpeg = settings->jpegOptions;
        jpeg.quality = jpeg.secondQuality = BYTE(quality);
        ASSERT_TRUE(pane->SetJpegOptions(&jpeg, 0));
    }
    // Formats the item's size with the current line speed setting, as the text expected in the
    // pane's size label.
    QString SizeText() const {
        return QString::fromStdString(
            FormatSizeOrTime(DWORD(item->GetFileSize()), kFormatSize, int(PreferSettings.lineSpeedIndex)));
    }

    // Members are built before SetUp runs, and a QWidget needs an application object. This one is
    // declared first, so the application exists by the time parent is constructed.
    struct App {
        App() { qlm::test::TestApplication(); }
    } m_app;
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    CPresetManager presets;
    FakeBar bar;
    FakeHost host;
    CQSlicerDoc doc;
    // Declared after host, bar and doc, so it is destroyed before them and takes the pane along
    // while the objects the pane points to still exist.
    QWidget parent;
    CDlgOptimizer* pane = nullptr;
    CFrameItem* item = nullptr;
    CCellOpti* settings = nullptr;
    WindowScript script;

private:
    DWORD m_flags = 0;
    UiSettingsData m_ui{};
};

using OptimizerHistory = ResultsTest;
using OptimizerResults = ResultsTest;

// Two rules: adding the same settings again makes no second entry, and the list holds at most 25,
// dropping the oldest.
TEST_F(OptimizerHistory, KeepsOneOfTheSameAndTheNewest25) {
    Start();
    Command(pane, kOptClearHistory);
    Command(pane, kOptAddToHistory);
    Command(pane, kOptAddToHistory);
    ASSERT_EQ(History().size(), 1u);
    // The key of an entry is its file size in bytes; the smaller and larger commands compare by
    // it.
    EXPECT_EQ(History()[0]->m_key, item->GetFileSize());
    EXPECT_EQ(History()[0]->m_width, 64);
    EXPECT_EQ(History()[0]->m_pixels.size(), 64u * 48u * 3u);
    Command(pane, kOptClearHistory);
    EXPECT_TRUE(History().empty());
    // Qualities 50 to 75 are 26 settings, one more than fits. The entry for 50 falls out, so index
    // 0 holds 51 and index 24 holds 75; byte 4 of the options is the quality.
    for (int q = 50; q < 76; ++q) {
        Jpeg(q);
        Command(pane, kOptAddToHistory);
    }
    const auto history = History();
    ASSERT_EQ(history.size(), 25u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(history[std::size_t(i)]->m_options[4], 51 + i) << i;
    // Clearing empties it and disables smaller and larger.
    Jpeg(60);
    // Quality 60 lies inside the stored range, so there is an entry on either side of it.
    EXPECT_TRUE(Enabled(pane->Control(kOptSmallerButton)));
    EXPECT_TRUE(Enabled(pane->Control(kOptLargerButton)));
    Command(pane, kOptClearHistory);
    EXPECT_TRUE(History().empty());
    EXPECT_FALSE(pane->HasHistory());
    EXPECT_FALSE(Enabled(pane->Control(kOptSmallerButton)));
    EXPECT_FALSE(Enabled(pane->Control(kOptLargerButton)));
    // The history menu button pops up menu 184/5.
    Command(pane, kOptHistoryButton);
    // Compares the whole list, so a second popup would fail as well.
    EXPECT_EQ(host.popups, std::vector<int>{5});
}

// Zeroed first, so two results differ only in what a test sets afterwards. In these tests type 1
// is indexed and type 2 greyscale, and kind 3 takes a palette from the caller.
GifOptions Gif(int type, int kind) {
    GifOptions gif{};
    gif.colourType = BYTE(type);
    gif.palette = BYTE(kind);
    gif.SetColours(16);
    return gif;
}

// Entries 1 to 15 are the same in each result, so Palette(1) and Palette(2) differ in the red of
// entry 0 alone.
LOGPALETTE Palette(BYTE first) {
    LOGPALETTE p;
    // Has to agree with the number of entries pushed below.
    p.palNumEntries = 16;
    for (int i = 0; i < 16; ++i)
        p.palPalEntry.push_back(PALETTEENTRY{BYTE(i == 0 ? first : i * 16), BYTE(i * 8), 40, 0});
    return p;
}

// Tells which differences make two settings separate entries. An option that has no effect on the
// chosen colour type does not count, and for a user palette the entries count but the edits do
// not.
TEST_F(OptimizerHistory, DuplicateRules) {
    Start();
    using Setter = std::function<void()>;
    const LOGPALETTE a = Palette(1), b = Palette(2);
    // Makes a setter to be run later. The options are copied into it, but the palette is held by
    // pointer, so a and b must live as long as the table of cases.
    auto gif = [this](GifOptions g, const char* name = nullptr, const LOGPALETTE* p = nullptr) {
        return Setter([=, this] { ASSERT_TRUE(pane->SetGifOptions(&g, 0, name, p)); });
    };
    auto png = [this](PngOptions o) {
        return Setter([=, this] { ASSERT_TRUE(pane->SetPngOptions(&o, 0, nullptr, nullptr)); });
    };
    GifOptions grey = Gif(2, 0), greyOther = Gif(2, 0);
    greyOther.emphasisChannel = 2;
    GifOptions indexed = Gif(1, 0), snapped = Gif(1, 0);
    snapped.SetWebSnap(30);
    PngOptions trueColour{}, dithered{};
    dithered.dither = 50;
    PngOptions pngIndexed{}, pngWeb{};
    pngIndexed.kind = pngWeb.kind = 1;
    pngIndexed.SetColours(16);
    pngWeb.SetColours(16);
    pngWeb.palette = 1;
    const GifOptions user = Gif(1, 3);
    // Works on the live settings rather than on a copy, so it needs the palette that the case's
    // first setter has just put in place.
    const Setter lockFirst = [this] {
        BYTE flags[256] = {};
        const int entry = 0;
        settings->m_palEdits.ToggleLock(1, &entry, settings->GetPaletteCount(),
                                        settings->GetPaletteHandle(), flags);
        ASSERT_TRUE(settings->m_palEdits.HasRules());
    };
    // With duplicate true the second add must leave one entry, otherwise two.
    struct Case {
        const char* name;
        Setter first, second;
        bool duplicate;
    } cases[] = {
        {"greyscale GIFs differing only in emphasis", gif(grey), gif(greyOther), true},
        {"indexed GIFs differing only in web snap", gif(indexed), gif(snapped), false},
        {"true-colour PNGs differing only in dither", png(trueColour), png(dithered), true},
        {"indexed PNGs differing in palette kind", png(pngIndexed), png(pngWeb), false},
        {"kind-3 GIFs, same name and count, another entry", gif(user, "p", &a), gif(user, "P", &b),
         false},
        {"kind-3 GIFs with equal entries and equal edits", gif(user, "p", &a), gif(user, "p", &a),
         true},
        {"kind-3 GIFs with equal entries and other edits", gif(user, "p", &a), lockFirst, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins empty, so its count does not depend on the cases before it.
        Command(pane, kOptClearHistory);
        c.first();
        Command(pane, kOptAddToHistory);
        c.second();
        Command(pane, kOptAddToHistory);
        EXPECT_EQ(History().size(), c.duplicate ? 1u : 2u);
    }
}

// Walks from the middle of three entries to each end, and checks what is loaded and which button
// is disabled there.
TEST_F(OptimizerHistory, SmallerAndLargerApplyTheNearestEntries) {
    Start();
    Command(pane, kOptClearHistory);
    JpegOptions blocks[3];
    for (int i = 0; i < 3; ++i) {
        // The program's first three JPEG presets.
        presets.GetJpegOptions(kFirstUserPreset + i, &blocks[i]);
        ASSERT_TRUE(pane->SetJpegOptions(&blocks[i], 0));
        Command(pane, kOptAddToHistory);
    }
    auto history = History();
    ASSERT_EQ(history.size(), 3u);
    // Sorts only the local list of pointers; the item's history keeps its order.
    std::sort(history.begin(), history.end(),
              [](auto* x, auto* y) { return x->m_key < y->m_key; });
    // The sizes must differ strictly, or "nearest smaller" would not name one entry.
    ASSERT_LT(history[0]->m_key, history[1]->m_key);
    ASSERT_LT(history[1]->m_key, history[2]->m_key);
    // Returns to the middle entry and checks that applying it reproduces a file of the recorded
    // size.
    auto toMiddle = [&] {
        ASSERT_TRUE(pane->ApplyResult(*history[1]));
        ASSERT_EQ(item->GetFileSize(), history[1]->m_key);
    };
    // From the middle, 9098 loads the smallest: JPEG, its block and its preset.
    toMiddle();
    // A detour through GIF, so that applying the middle entry has to bring back the format as well
    // as the block.
    const GifOptions other = Gif(1, 0);
    ASSERT_TRUE(pane->SetGifOptions(&other, 0, nullptr, nullptr));
    toMiddle();
    Command(pane, kOptSmallerButton);
    EXPECT_EQ(settings->format, 0);
    EXPECT_EQ(item->GetFileSize(), history[0]->m_key);
    const JpegOptions smallest = JpegOptions::FromBytes(history[0]->m_options.data());
    EXPECT_TRUE(settings->jpegOptions == smallest);
    // The blocks were set with preset 0, so the nonzero id expected here is not one that was
    // handed in with them; it has to match a lookup of the loaded block.
    EXPECT_EQ(settings->jpegPresetId, presets.FindJpegPreset(smallest));
    EXPECT_NE(settings->jpegPresetId, 0);
    EXPECT_EQ(pane->ControlText(kOptOptimizedSize), SizeText());
    EXPECT_FALSE(Enabled(pane->Control(kOptSmallerButton)));
    EXPECT_TRUE(Enabled(pane->Control(kOptLargerButton)));
    toMiddle();
    Command(pane, kOptLargerButton);
    EXPECT_EQ(item->GetFileSize(), history[2]->m_key);
    EXPECT_FALSE(Enabled(pane->Control(kOptLargerButton)));
}

// An entry with a user palette must restore the palette, its name and its edits, not just the
// option block.
TEST_F(OptimizerHistory, UserPaletteEntryBringsItsLockBack) {
    Start();
    Command(pane, kOptClearHistory);
    const LOGPALETTE mine = Palette(1);
    const GifOptions user = Gif(1, 3);
    ASSERT_TRUE(pane->SetGifOptions(&user, 5, "mine", &mine));
    BYTE flags[256] = {};
    const int entry = 3;
    settings->m_palEdits.ToggleLock(1, &entry, settings->GetPaletteCount(),
                                    settings->GetPaletteHandle(), flags);
    ASSERT_TRUE(settings->m_palEdits.HasRules());
    Command(pane, kOptAddToHistory);
    ASSERT_EQ(History().size(), 1u);
    // The lock removed and another palette chosen.
    pane->ResetPaletteLock();
    // Format, palette and name all move away from the stored entry, so each check below depends on
    // ApplyResult.
    const GifOptions plain = Gif(1, 0);
    const LOGPALETTE other = Palette(9);
    ASSERT_TRUE(pane->SetGifOptions(&plain, 0, "other", &other));
    ASSERT_TRUE(pane->ApplyResult(*History()[0]));
    EXPECT_EQ(settings->format, 1);
    // The options went in with preset 5, but applying an entry leaves the id at 0.
    EXPECT_EQ(settings->gifPresetId, 0);
    EXPECT_EQ(settings->m_name, "mine");
    EXPECT_TRUE(settings->gifOptions == user);
    ASSERT_EQ(settings->GetPaletteCount(), 16);
    // Red 1 identifies the first palette; the one chosen in between has 9 here.
    EXPECT_EQ(settings->GetLogPalette().palPalEntry[0].peRed, 1);
    EXPECT_TRUE(settings->m_palEdits.IsEqual(History()[0]->m_paletteEdits));
    EXPECT_TRUE(settings->m_palEdits.HasRules());
    // Applying an entry must not add another one.
    EXPECT_EQ(History().size(), 1u);
    EXPECT_FALSE(host.attached.empty());
    EXPECT_EQ(host.attached.back(), settings);
}

TEST_F(OptimizerHistory, ShowRunsTheWindowAndAppliesTheChosenEntry) {
    Start();
    Command(pane, kOptClearHistory);
    for (int q : {30, 60, 90}) {
        Jpeg(q);
        Command(pane, kOptAddToHistory);
    }
    // Values unlike those the script returns, so the checks can tell the size passed in from the
    // size taken back.
    UiSettings.historyDialogWidth = 500;
    UiSettings.historyDialogHeight = 400;
    script.widthOut = 640;
    script.heightOut = 480;
    // OK with -1 changes nothing, but the size is taken back.
    const std::string before = Path();
    Command(pane, kOptShowHistory);
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(script.keys.size(), 3u);
    EXPECT_EQ(script.widthIn, 500);
    EXPECT_EQ(script.heightIn, 400);
    EXPECT_EQ(script.backdrop.cx, 64);
    EXPECT_EQ(script.backdrop.cy, 48);
    EXPECT_EQ(UiSettings.historyDialogWidth, 640);
    EXPECT_EQ(UiSettings.historyDialogHeight, 480);
    EXPECT_EQ(Path(), before);
    // The chosen index is applied.
    script.choose = [](const std::vector<const COptimizeResult*>&) { return 0; };
    Command(pane, kOptShowHistory);
    // Index 0 is the oldest entry, quality 30, while 90 was current until now.
    EXPECT_EQ(settings->jpegOptions.quality, 30);
    EXPECT_EQ(item->GetFileSize(), script.keys[0]);
    // Cancel changes nothing.
    script.choose = [](const std::vector<const COptimizeResult*>&) { return 2; };
    // Index 2 would load quality 90, so a choice that was applied despite Cancel would show up in
    // the next check.
    script.ok = FALSE;
    Command(pane, kOptShowHistory);
    EXPECT_EQ(settings->jpegOptions.quality, 30);
}

// Test series -------------------------------------------------------------------------

int TempFiles() {
    // Given an error code, the iterator over a missing folder is simply the end, so the count is
    // then 0. Folders themselves are not counted.
    int n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(qlm::ProcessTempDir(), ec);
         it != fs::recursive_directory_iterator(); ++it)
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

// An answer for the series dialog that goes by count, both ends included. From 60 to 90 with 4 the
// step is 30 / 3 = 10, giving 60, 70, 80 and 90. With quality false the numbers are colours.
qlm::SeriesDialogRequest Range(bool quality, int minimum, int maximum, int count) {
    qlm::SeriesDialogRequest r;
    r.quality = quality;
    r.minimum = minimum;
    r.maximum = maximum;
    r.count = count;
    r.increment = 0;
    r.byCount = true;
    return r;
}

TEST_F(OptimizerResults, JpegQualitySeriesAppliesTheChosenResult) {
    Start();
    // Taken before the series, so the comparison at the end shows whether the trials left files
    // behind.
    const int files = TempFiles();
    prompts.seriesAnswers.push_back(Range(true, 60, 90, 4));
    script.choose = [](const std::vector<const COptimizeResult*>& records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i]->m_options[4] == 80)
                return int(i);
        return -1;
    };
    bool shot = false;
    // Called as results come in; the second of four catches the progress window halfway through.
    CDlgOptimizer::SetSeriesObserver([&](CTrialProgressDlg& progress, int results) {
        if (results == 2)
            shot = qlm::test::SaveScreenshot(qlm::test::Grab(progress), "test_series_progress.png");
    });
    static_cast<QPushButton*>(pane->Control(kOptBatchButton))->click();
    EXPECT_TRUE(shot);
    ASSERT_EQ(prompts.seriesRequests.size(), 1u);
    EXPECT_EQ(prompts.seriesRequests[0].minimum, 60);
    EXPECT_EQ(prompts.seriesRequests[0].maximum, 90);
    EXPECT_EQ(prompts.seriesRequests[0].count, 4);
    ASSERT_EQ(script.runs, 1);
    ASSERT_EQ(script.options.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(script.options[std::size_t(i)][4], 60 + 10 * i);
    EXPECT_EQ(settings->jpegOptions.quality, 80);
    EXPECT_EQ(settings->jpegOptions.secondQuality, 80);
    EXPECT_EQ(TempFiles(), files);
}

// A true-colour PNG has no range to ask for, so the series must start without its dialog.
TEST_F(OptimizerResults, TrueColourPngSeriesRunsTheSixFilters) {
    Start();
    PngOptions png{};
    ASSERT_TRUE(pane->SetPngOptions(&png, 0, nullptr, nullptr));
    const int files = TempFiles();
    Command(pane, kOptBatchButton);
    EXPECT_TRUE(prompts.seriesRequests.empty());
    ASSERT_EQ(script.options.size(), 6u);
    // The order in which the filters are tried, which is not numerical: 3 comes last. Byte 6 of
    // the options holds the filter.
    const int filters[] = {0, 1, 2, 4, 5, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(script.options[std::size_t(i)][6], filters[i]) << i;
    EXPECT_EQ(TempFiles(), files + 0);
}

TEST_F(OptimizerResults, StopAfterTheSecondTrialAndCancelledDialog) {
    Start();
    const std::string before = Path();
    // A cancelled dialog runs nothing.
    Command(pane, kOptBatchButton);
    // No answer is queued, which the scripted prompt treats as Cancel, though it still records the
    // request.
    EXPECT_EQ(prompts.seriesRequests.size(), 1u);
    EXPECT_EQ(script.runs, 0);
    EXPECT_EQ(Path(), before);
    prompts.seriesAnswers.push_back(Range(true, 10, 90, 9));
    CDlgOptimizer::SetSeriesObserver([](CTrialProgressDlg& progress, int results) {
        if (results != 2)
            return;
        // Presses the stop button from within the observer, while the series is under way. The
        // button is found by its control id.
        for (QPushButton* b : progress.findChildren<QPushButton*>())
            if (qlm::GetDlgCtrlID(b) == CTrialProgressDlg::kStopId)
                b->click();
    });
    Command(pane, kOptBatchButton);
    ASSERT_EQ(script.runs, 1);
    // The two finished trials are still offered; the other seven of the nine are never made.
    EXPECT_EQ(script.keys.size(), 2u);
    EXPECT_EQ(Path(), before);
}

TEST_F(OptimizerResults, GifColourSeriesInTheWindow) {
    Start(120, 90);
    const GifOptions gif = Gif(1, 0);
    ASSERT_TRUE(pane->SetGifOptions(&gif, 0, nullptr, nullptr));
    prompts.seriesAnswers.push_back(Range(false, 8, 64, 4));
    bool shot = false;
    // Replaces the fixture's runner with one that opens the real window. It refers to local
    // variables, which is fine since it is called only during the command below.
    SetHistoryWindowRunner([&](HistoryWindowRun& run) {
        CDlgImageHistory window(&parent);
        window.SetRecords(run.records);
        window.SetBackdrop(run.backdrop);
        window.Prepare();
        window.show();
        window.ZoomIn();
        EXPECT_EQ(window.GetZoom(), 2);
        shot = qlm::test::SaveScreenshot(qlm::test::Grab(window), "history_window.png");
        // One item for each of the four trials.
        EXPECT_EQ(window.Combo(3)->count(), 4);
        // Answers as Cancel does, so no trial is applied.
        return FALSE;
    });
    Command(pane, kOptBatchButton);
    EXPECT_TRUE(shot);
}

// Compress to size ------------------------------------------------------------------------

TEST_F(OptimizerResults, CompressToSizeLoadsTheSearchResult) {
    // The larger pattern makes a file well above the target, so the search has to reduce
    // something.
    Start(384, 288);
    const std::string before = Path();
    const JpegOptions jpeg = settings->jpegOptions;
    // Cancel leaves the settings and the file.
    EXPECT_EQ(pane->CompressToSize(), 0);
    ASSERT_EQ(prompts.compressBySizeRequests.size(), 1u);
    EXPECT_EQ(Path(), before);
    EXPECT_TRUE(settings->jpegOptions == jpeg);

    ASSERT_GT(item->GetFileSize(), 24000);
    // The target is 20480 bytes. The check below allows a tenth either way, that is 18432 to
    // 22528.
    prompts.compressBySizeAnswers.push_back(20 * 1024);
    EXPECT_EQ(pane->CompressToSize(), 1);
    EXPECT_NE(Path(), before);
    // The item has moved to a new file, and the old one must be gone.
    EXPECT_FALSE(fs::exists(before));
    const long long size = item->GetFileSize();
    EXPECT_EQ(fs::file_size(Path()), std::uintmax_t(size));
    EXPECT_NEAR(double(size), 20480.0, 20480.0 * 0.1);
    EXPECT_EQ(settings->format, 0);
    EXPECT_EQ(settings->jpegOptions.quality, settings->jpegOptions.secondQuality);
    EXPECT_EQ(settings->jpegPresetId, presets.FindJpegPreset(settings->jpegOptions));
    EXPECT_EQ(pane->ControlText(kOptOptimizedSize), SizeText());
    EXPECT_TRUE(host.messages.empty());
}

// Save as ---------------------------------------------------------------------------------

TEST_F(OptimizerResults, SaveAsGivesTheFormatsExtension) {
    Start();
    PngOptions png{};
    ASSERT_TRUE(pane->SetPngOptions(&png, 0, nullptr, nullptr));
    const std::string written = Path();
    const std::string bytes = qlm::test::ReadFileBytes(written);
    ASSERT_FALSE(bytes.empty());
    const std::string dir = env.WorkDir() + "/";
    fs::create_directories(dir);
    // The extension is added unless the name already ends in it, whatever its case. Since a.png
    // and a.PNG are two results, the later count of three files needs a file system that tells
    // case apart.
    struct Case {
        const char* given;
        const char* file;
    } cases[] = {{"a", "a.png"}, {"a.gif", "a.gif.png"}, {"a.PNG", "a.PNG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Each save takes one answer from the queue.
        prompts.fileAnswers.push_back(dir + c.given);
        static_cast<QPushButton*>(pane->Control(kOptSaveButton))->click();
        EXPECT_EQ(qlm::test::ReadFileBytes(dir + c.file), bytes);
    }
    ASSERT_EQ(prompts.fileRequests.size(), 3u);
    // A reference into the vector, so it is used only before the next save, which may make the
    // vector grow.
    const qlm::FileDialogRequest& request = prompts.fileRequests[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.title, "保存当前优化后图像为");
    EXPECT_EQ(request.defaultExtension, "png");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].patterns, std::vector<std::string>{"*.png"});
    // The folder is remembered.
    EXPECT_EQ(prompts.fileRequests[1].initialFolder, dir);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

    // The written file itself: nothing copied.
    prompts.fileAnswers.push_back(written);
    // Source and target are the same file here, and copying it onto itself could destroy it; the
    // contents must be intact and no message shown.
    Command(pane, kOptSaveButton);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(qlm::test::ReadFileBytes(written), bytes);

    // A folder that does not exist: 20077 with its detail, no file.
    prompts.fileAnswers.push_back(dir + "missing/a.png");
    const std::string defaultText = DefaultErrorText;
    // The detail text is a global, replaced just for this command and put back straight after it.
    DefaultErrorText = "(detail)"; // what a detail without text shows
    Command(pane, kOptSaveButton);
    DefaultErrorText = defaultText;
    // The text, then its detail.
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text, "无法保存当前优化后图像。");
    EXPECT_EQ(prompts.boxes[1].text, "(detail)");
    // A failed save must not create the folder either.
    EXPECT_FALSE(fs::exists(dir + "missing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    EXPECT_TRUE(Enabled(pane->Control(kOptSaveButton)));
}

} // namespace
