// The page writer: whole pages compared byte for byte with the fixtures in
// tests/data/pages, the spacer image, name keys, character sets, failed
// saves and the checks the commands use.
#include "batch_settings.h"
#include "doc_command_host.h"
#include "file_reference.h"
#include "files.h"
#include "image_map_area.h"
#include "launch_mode.h"
#include "q32comm.h"
#include "read_only_folder.h"
#include "rollover_state.h"
#include "shape_circle.h"
#include "shape_rect.h"
#include "temp_files.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qlm::test::DocCommandTest;
using qlm::test::ReadFileBytes;

struct Segment {
    bool vertical;
    int pos, from, to;
};

class DocPage : public DocCommandTest {
protected:
    void SetUp() override {
        DocCommandTest::SetUp();
        m_imageFolder = PreferWebImageFolder;
        m_audioFolder = PreferWebAudioFolder;
        PreferFlags &= ~(kPreferImageSubfolder | kPreferAudioSubfolder | kPreferLayers);
        LaunchMode = kLaunchPlain;
        for (int event = 0; event < kRolloverEventCount; ++event) {
            m_events[std::size_t(event)] = qlm::RolloverEventEnabled(event);
            qlm::SetRolloverEventEnabled(event, 0);
        }
    }
    void TearDown() override {
        for (int event = 0; event < kRolloverEventCount; ++event)
            qlm::SetRolloverEventEnabled(event, m_events[std::size_t(event)]);
        PreferWebImageFolder = m_imageFolder;
        PreferWebAudioFolder = m_audioFolder;
        LaunchMode = kLaunchPlain;
        DocCommandTest::TearDown();
    }

    std::string Work(const std::string& name) const { return env.WorkDir() + "/" + name; }

    // An image of that size cut by the segments, every cell written as GIF,
    // the document named after the page (table key "page").
    void Make(CQSlicerDoc& doc, int width, int height, const std::vector<Segment>& segments,
              const std::string& page = "page.htm") {
        Open(doc, width, height);
        for (const Segment& s : segments)
            ASSERT_TRUE(doc.GetLines()->AddSegment(s.pos, s.from, s.to, s.vertical));
        ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
        for (int i = 0; i < doc.GetCellCount(); ++i)
            doc.GetCell(i)->Opti().format = 1;
        doc.SetPathName(page.empty() ? std::string() : Work(page));
    }
    void UseImageFolder() {
        PreferFlags |= kPreferImageSubfolder;
        PreferWebImageFolder = "images";
        ASSERT_TRUE(fs::create_directories(Work("images")));
    }
    // The page saved beside the document, compared with its fixture.
    void ExpectGolden(CQSlicerDoc& doc, const std::string& fixture) {
        ASSERT_TRUE(doc.SaveHtml(Work("page.htm").c_str(), kHtmlPage, FALSE));
        const std::string want = ReadFileBytes(std::string(QLM_TEST_DATA) + "/pages/" + fixture);
        ASSERT_FALSE(want.empty()) << fixture;
        EXPECT_EQ(ReadFileBytes(Work("page.htm")), want) << fixture;
        EXPECT_TRUE(prompts.boxes.empty());
    }
    std::string TableCode(CQSlicerDoc& doc) {
        std::string out;
        EXPECT_TRUE(doc.BuildTableHtml(&out, kHtmlClipboard, doc.GetPathName().c_str()));
        return out;
    }

private:
    std::string m_imageFolder, m_audioFolder;
    std::array<int, kRolloverEventCount> m_events{};
};

TEST_F(DocPage, OneCell) {
    CQSlicerDoc doc;
    Make(doc, 40, 30, {});
    ExpectGolden(doc, "one_cell.htm");
    EXPECT_TRUE(fs::is_regular_file(Work("page.gif")));
    EXPECT_FALSE(fs::exists(Work("lmp-shim.gif")));
}

TEST_F(DocPage, TwoByTwoGridWithLinkAndAltInTheImageFolder) {
    UseImageFolder();
    CQSlicerDoc doc;
    Make(doc, 80, 60, {{true, 40, 0, 60}, {false, 30, 0, 80}});
    doc.GetCell(0)->Prop().GetLink().SetStrings("http://example.com/a?b=1&c=2", "_blank", "");
    doc.GetCell(3)->Prop().m_alt = "Fourth \"cell\"";
    ExpectGolden(doc, "grid_2x2.htm");
    for (const char* name : {"page-1x1.gif", "page-1x2.gif", "page-2x1.gif", "page-2x2.gif"})
        EXPECT_TRUE(fs::is_regular_file(Work(std::string("images/") + name))) << name;
}

TEST_F(DocPage, TJunctionSpansRowsWithoutSpacer) {
    CQSlicerDoc doc;
    Make(doc, 120, 90, {{true, 60, 0, 90}, {false, 40, 0, 60}});
    ASSERT_EQ(doc.GetCellCount(), 3);
    ExpectGolden(doc, "t_junction.htm");
    EXPECT_FALSE(fs::exists(Work("lmp-shim.gif")));
}

// Rows without a common horizontal segment need the spacer column, whose
// cells are as high as the rows; a cell without an image file shows the
// spacer stretched. The spacer is the 1 x 1 transparent GIF, 43 bytes.
TEST_F(DocPage, StaggeredLayoutGetsTheSpacerColumn) {
    UseImageFolder();
    CQSlicerDoc doc;
    Make(doc, 200, 100, {{true, 100, 0, 100}, {false, 30, 0, 100}, {false, 60, 100, 200}});
    ASSERT_EQ(doc.GetCellCount(), 4);
    doc.GetCell(3)->SetKind(kCellNoImage);
    ExpectGolden(doc, "staggered.htm");
    const unsigned char shim[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x90,
                                  0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                                  0x01, 0x00, 0x00, 0x01, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                  0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00, 0x3B};
    static_assert(sizeof shim == 43);
    EXPECT_EQ(ReadFileBytes(Work("images/lmp-shim.gif")),
              std::string(reinterpret_cast<const char*>(shim), sizeof shim));
    EXPECT_FALSE(fs::exists(Work("images/page-3x1.gif")));
}

// Each cell an area meets gets a MAP closed by a whole-cell area with the
// cell's own link and ALT (no HREF without a URL); areas on top come first.
TEST_F(DocPage, ImageMapBlocksPerCell) {
    CQSlicerDoc doc;
    Make(doc, 200, 50, {{true, 100, 0, 50}});
    doc.GetCell(0)->Prop().GetLink().SetStrings("http://x.com/", "", "");
    doc.GetCell(1)->Prop().m_alt = "B";
    CQIMArea linked;
    linked.GetLink().SetStrings("a.htm", "", "");
    linked.SetAlt("A");
    CQIMArea plain;
    const RECT rect{10, 10, 40, 40}, box{110, 10, 131, 31};
    const CQRect square(&rect, 0, nullptr, 0, 1, 0, 0, 0, 0);
    const CQCircle circle(&box, 0, nullptr, 0, 1, 0, 0, 0, 0);
    ASSERT_EQ(doc.ImageMap().AddArea(&square, &linked), 1);
    ASSERT_EQ(doc.ImageMap().AddArea(&circle, &plain), 1);
    ExpectGolden(doc, "image_map.htm");
}

// Absolute positions: the marker before the layer, which sits at the page
// background image's offset.
TEST_F(DocPage, AbsoluteLayer) {
    PreferFlags |= kPreferLayers;
    CQSlicerDoc doc;
    Make(doc, 100, 50, {{true, 50, 0, 50}});
    doc.PageBackground().SetOffset(-5, -7);
    ExpectGolden(doc, "absolute.htm");
}

// The clipboard's table code: the saved page's table block, references into
// the image folder, and no image written.
TEST_F(DocPage, ClipboardTableCode) {
    UseImageFolder();
    CQSlicerDoc doc;
    Make(doc, 80, 60, {{true, 40, 0, 60}, {false, 30, 0, 80}});
    doc.GetCell(0)->Prop().GetLink().SetStrings("http://example.com/a?b=1&c=2", "_blank", "");
    doc.GetCell(3)->Prop().m_alt = "Fourth \"cell\"";
    EXPECT_EQ(TableCode(doc),
              ReadFileBytes(std::string(QLM_TEST_DATA) + "/pages/clipboard_2x2.txt"));
    EXPECT_TRUE(fs::is_empty(Work("images")));
    EXPECT_TRUE(prompts.boxes.empty());
}

// Table code only refers to the spacer: without a folder to write it to
// (no image sub-folder beside the image, or the spacer's place taken) the
// code is still built and refers to it where a save would put it.
TEST_F(DocPage, ClipboardTableCodeWithoutRoomForTheSpacer) {
    struct Case {
        const char* name;
        bool subfolder;     // images go to "images/", which is missing
        const char* taken;  // a folder where the spacer must go
        bool emptyCell;     // the spacer stands in for a cell without an image
    } const cases[] = {
        {"no images folder, spacer column", true, nullptr, false},
        {"no images folder, cell without image", true, nullptr, true},
        {"spacer place taken", false, "lmp-shim.gif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(env.WorkDir());
        fs::create_directories(env.WorkDir());
        prompts.boxes.clear();
        PreferFlags &= ~kPreferImageSubfolder;
        if (c.subfolder) {
            PreferFlags |= kPreferImageSubfolder;
            PreferWebImageFolder = "images";
        }
        if (c.taken) {
            ASSERT_TRUE(fs::create_directory(Work(c.taken)));
        }
        CQSlicerDoc doc;
        if (c.emptyCell) {
            Make(doc, 80, 60, {{true, 40, 0, 60}});
            doc.GetCell(1)->SetKind(kCellNoImage);
        } else {
            Make(doc, 200, 100, {{true, 100, 0, 100}, {false, 30, 0, 100}, {false, 60, 100, 200}});
        }
        const std::string reference =
            std::string(c.subfolder ? "images/" : "") + "lmp-shim.gif";
        const std::string code = TableCode(doc);
        EXPECT_NE(code.find("SRC=\"" + reference + "\""), std::string::npos) << code;
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_FALSE(fs::exists(Work("images")));
    }
}

// An image whose title holds ".." or "\\" still gives every cell a file of
// its own, and the page refers to each of them.
TEST_F(DocPage, CellsOfAnOddlyNamedImageGetFilesOfTheirOwn) {
    // Percent escapes of the page's references undone.
    const auto decode = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    for (const char* title : {"x..y", "a\\b", "..", "x...", "x\\..\\y"}) {
        SCOPED_TRACE(title);
        fs::remove_all(env.WorkDir());
        fs::create_directories(env.WorkDir());
        CQSlicerDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(Png(std::string(title) + ".png", 80, 60)));
        ASSERT_TRUE(doc.MakeEvenGrid(2, 2, TRUE));
        for (int i = 0; i < doc.GetCellCount(); ++i)
            doc.GetCell(i)->Opti().format = 1;
        ASSERT_TRUE(doc.SaveHtml(Work("page.htm").c_str(), kHtmlPage, FALSE));
        const std::string page = ReadFileBytes(Work("page.htm"));
        std::vector<std::string> files;
        for (std::size_t at = page.find(" SRC=\""); at != std::string::npos;
             at = page.find(" SRC=\"", at + 1)) {
            const std::size_t start = at + 6;
            const std::string file = decode(page.substr(start, page.find('"', start) - start));
            EXPECT_TRUE(fs::is_regular_file(Work(file))) << file;
            EXPECT_NE(GetFileTitlePart(file), "") << file;
            EXPECT_EQ(std::count(files.begin(), files.end(), file), 0) << file;
            files.push_back(file);
        }
        EXPECT_EQ(files.size(), 4u) << page;
    }
}

// The preview page names its images JS0, JS1, ... and refers to the
// temporary files beside it by bare name; the spacer goes beside it too.
TEST_F(DocPage, PreviewTableUsesScriptNamesAndBareFileNames) {
    CQSlicerDoc doc;
    Make(doc, 200, 100, {{true, 100, 0, 100}, {false, 30, 0, 100}, {false, 60, 100, 200}});
    const std::string folder = qlm::ProcessTempDir();
    ASSERT_FALSE(folder.empty());
    std::string code;
    ASSERT_TRUE(doc.BuildTableHtml(&code, kHtmlPreview, (folder + "/preview.htm").c_str()));
    for (int i = 0; i < doc.GetCellCount(); ++i) {
        const std::string name = "<IMG NAME=\"JS" + std::to_string(i) + "\" SRC=\"";
        const std::size_t at = code.find(name);
        ASSERT_NE(at, std::string::npos) << code;
        const std::size_t start = at + name.size();
        const std::string file = code.substr(start, code.find('"', start) - start);
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        EXPECT_TRUE(fs::is_regular_file(folder + "/" + file)) << file;
    }
    EXPECT_NE(code.find("<IMG SRC=\"lmp-shim.gif\" WIDTH=1 HEIGHT=30 BORDER=0>"),
              std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(folder + "/lmp-shim.gif"));
}

// Marker keys keep the table key as it is; names are made safe for scripts.
TEST_F(DocPage, NameKeys) {
    struct Case {
        const char* page;
        const char* marker;
        const char* image;
    };
    const Case cases[] = {
        {"2nd page.htm", "Key=2nd page>", "<IMG NAME=\"QN2ND_PAGE1\" SRC=\"2nd%20page-1x2.gif\""},
        {"", "Key=LumivoPro>", "<IMG NAME=\"LUMIVOPRO1\" SRC=\"LumivoPro-1x2.gif\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        CQSlicerDoc doc;
        Make(doc, 40, 20, {{true, 20, 0, 20}}, c.page);
        const std::string code = TableCode(doc);
        EXPECT_NE(code.find("<! TableStart -- Quenra Lumivo Pro 3.0 -- " + std::string(c.marker)),
                  std::string::npos)
            << code;
        EXPECT_NE(code.find(c.image), std::string::npos) << code;
    }
}

// Text outside ASCII goes out in the META's character set, or as numeric
// references where the set cannot hold it.
TEST_F(DocPage, NonAsciiAltFollowsTheCharacterSet) {
    struct Case {
        int charset;
        const char* meta;
        std::string alt;
    };
    const Case cases[] = {
        {3, "charset=gb2312", "ALT=\"\xCD\xBC\xCF\xF1\""},
        {16, "charset=iso-8859-1", "ALT=\"&#22270;&#20687;\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta);
        PreferSettings.charsetIndex = c.charset;
        CQSlicerDoc doc;
        Make(doc, 40, 30, {});
        doc.GetCell(0)->Prop().m_alt = "图像";
        ASSERT_TRUE(doc.SaveHtml(Work("page.htm").c_str(), kHtmlPage, FALSE));
        const std::string page = ReadFileBytes(Work("page.htm"));
        EXPECT_NE(page.find(c.meta), std::string::npos);
        EXPECT_NE(page.find("BORDER=0 " + c.alt + ">"), std::string::npos) << page;
    }
}

// A save that fails anywhere leaves the page that was there, and nothing
// unfinished beside it.
TEST_F(DocPage, FailedSaveLeavesTheOldPage) {
    // A folder where a cell image or the spacer must go.
    struct Case {
        const char* blocked;
        int sub, step; // of the recorded copy failure
    };
    for (const Case& c : {Case{"page-1x1.gif", 500, 30}, Case{"lmp-shim.gif", 700, 10}}) {
        SCOPED_TRACE(c.blocked);
        fs::remove_all(env.WorkDir());
        fs::create_directories(env.WorkDir());
        prompts.boxes.clear();
        CQSlicerDoc doc;
        Make(doc, 200, 100, {{true, 100, 0, 100}, {false, 30, 0, 100}, {false, 60, 100, 200}});
        ASSERT_TRUE(qlm::test::WriteFileBytes(Work("page.htm"), "old page"));
        ASSERT_TRUE(fs::create_directory(Work(c.blocked)));
        EXPECT_FALSE(doc.SaveHtml(Work("page.htm").c_str(), kHtmlPage, FALSE));
        EXPECT_EQ(ReadFileBytes(Work("page.htm")), "old page");
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, "生成 HTML 代码失败。");
        const DllErrInfo recorded = c32GetDLLErrInfo();
        EXPECT_EQ(recorded.id, 20045u);
        EXPECT_EQ(recorded.module, 3008);
        EXPECT_EQ(recorded.sub, c.sub);
        EXPECT_EQ(recorded.step, c.step);
        for (const auto& entry : fs::directory_iterator(env.WorkDir()))
            EXPECT_NE(entry.path().filename().string().rfind(".qlmsave", 0), 0u) << entry.path();
    }
}

// A save that the system refuses names the system's cause with the message.
TEST_F(DocPage, FailedSaveNamesTheSystemCause) {
    struct Case {
        const char* what;
        const char* readOnly; // the folder made read-only
        const char* page;
        const char* text;     // the message shown
    };
    const Case cases[] = {
        {"page folder read-only", "site", "site/page.htm", nullptr},
        {"image folder read-only", "site/images", "site/page.htm", "生成 HTML 代码失败。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(env.WorkDir());
        fs::create_directories(Work("site/images"));
        PreferFlags |= kPreferImageSubfolder;
        PreferWebImageFolder = "images";
        CQSlicerDoc doc;
        Make(doc, 200, 100, {{true, 100, 0, 100}});
        qlm::test::ReadOnlyFolder readOnly(Work(c.readOnly));
        if (!readOnly.Active()) GTEST_SKIP() << readOnly.Why();
        const int error = readOnly.Error();
        prompts.boxes.clear();
        EXPECT_FALSE(doc.OnSaveDocument(Work(c.page)));
        ASSERT_EQ(prompts.boxes.size(), 1u);
        if (c.text) {
            EXPECT_EQ(prompts.boxes[0].text, c.text);
        }
        EXPECT_NE(prompts.boxes[0].errorInfo.find(std::strerror(error)), std::string::npos)
            << prompts.boxes[0].text << " / " << prompts.boxes[0].errorInfo;
        EXPECT_FALSE(fs::exists(Work(c.page)));
    }
}

// A page reached through a link is written where the real file lies, so the
// link stays, as the page update does it.
TEST_F(DocPage, SaveWritesThroughALinkedPage) {
    CQSlicerDoc doc;
    Make(doc, 40, 30, {});
    fs::create_directories(Work("real"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(Work("real/page.htm"), "old page"));
    fs::create_symlink("real/page.htm", Work("page.htm"));
    ASSERT_TRUE(doc.OnSaveDocument(Work("page.htm")));
    EXPECT_TRUE(fs::is_symlink(Work("page.htm")));
    EXPECT_EQ(ReadFileBytes(Work("real/page.htm")).rfind("<HTML>", 0), 0u);
    // The cell images go beside the page as it was named, as the update puts them.
    EXPECT_TRUE(fs::is_regular_file(Work("page.gif")));
}

// The cells of a page are written on worker threads; what comes out is what
// one cell after the other gives: the same files, and on a failure the same
// first message, the cells before it written and none after it.
namespace parallel {

OptimizedImageWriter g_real = nullptr;
std::atomic<int> g_calls{0};
std::mutex g_mutex;
std::map<std::pair<int, int>, int> g_callsAt; // by the cell's left and top
int g_failFrom = 1 << 30;                      // cells from this left edge on fail

BOOL FailingWriter(const CCellOpti& settings, const CLMEArea& area, const RECT& rect,
                   const CQAikImage& picture, const CQAikImage* background, const char* path,
                   int flag) {
    ++g_calls;
    {
        const std::lock_guard lock(g_mutex);
        ++g_callsAt[{int(rect.left), int(rect.top)}];
    }
    if (rect.left >= g_failFrom) {
        ReportError(rect.left == g_failFrom ? 20016 : 20018, 41002, 101, 2);
        return FALSE;
    }
    return g_real(settings, area, rect, picture, background, path, flag);
}

} // namespace parallel

class DocPageParallel : public DocPage {
protected:
    void SetUp() override {
        DocPage::SetUp();
        parallel::g_real = qlm::GetOptimizedImageWriter();
        parallel::g_calls = 0;
        parallel::g_callsAt.clear();
        parallel::g_failFrom = 1 << 30;
        qlm::SetOptimizedImageWriter(&parallel::FailingWriter);
    }
    void TearDown() override {
        qlm::SetOptimizedImageWriter(parallel::g_real);
        MessageBoxesOn = 1;
        DocPage::TearDown();
    }
    // A 4 x 3 grid over an image whose every pixel differs, in its own folder.
    void MakeGrid(CQSlicerDoc& doc, const std::string& folder) {
        ASSERT_TRUE(fs::create_directories(Work(folder)));
        QImage image(120, 60, QImage::Format_RGB888);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) image.setPixel(x, y, qRgb(x * 2, y * 4, (x + y) & 0xFF));
        const std::string path = Work(folder + "/image.png");
        ASSERT_TRUE(image.save(QString::fromStdString(path)));
        ASSERT_TRUE(doc.OnOpenDocument(path));
        for (int x : {30, 60, 90})
            ASSERT_TRUE(doc.GetLines()->AddSegment(x, 0, 60, TRUE));
        for (int y : {20, 40})
            ASSERT_TRUE(doc.GetLines()->AddSegment(y, 0, 120, FALSE));
        ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
        ASSERT_EQ(doc.GetCellCount(), 12);
        for (int i = 0; i < doc.GetCellCount(); ++i)
            doc.GetCell(i)->Opti().format = i % 2; // JPEG and GIF
        doc.SetPathName(Work(folder + "/page.htm"));
    }
    std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DocPageParallel, CellsWrittenAheadAreTheFilesOfOneCellAfterTheOther) {
    CQSlicerDoc ahead, serial;
    MakeGrid(ahead, "ahead");
    MakeGrid(serial, "serial");
    const std::size_t heldBefore = FilesIn(qlm::ProcessTempDir()).size();
    for (int i = 0; i < serial.GetCellCount(); ++i) {
        std::string file;
        int written = 0;
        ASSERT_TRUE(serial.GetCell(i)->GetOutputImageFile(&file, &written)) << i;
    }
    ASSERT_TRUE(serial.SaveHtml(Work("serial/page.htm").c_str(), kHtmlPage, FALSE));
    ASSERT_TRUE(ahead.SaveHtml(Work("ahead/page.htm").c_str(), kHtmlPage, FALSE));
    const std::vector<std::string> names = FilesIn(Work("ahead"));
    EXPECT_EQ(names, FilesIn(Work("serial")));
    EXPECT_EQ(names.size(), 14u); // the image, the page and twelve cells
    for (const std::string& name : names)
        EXPECT_EQ(ReadFileBytes(Work("ahead/" + name)), ReadFileBytes(Work("serial/" + name)))
            << name;
    EXPECT_EQ(parallel::g_calls, 24);
    // Only the cells' held files stay in the temporary folder.
    EXPECT_EQ(FilesIn(qlm::ProcessTempDir()).size(), heldBefore + 24);
}

TEST_F(DocPageParallel, AFailedCellGivesTheFirstMessageAndStopsThePage) {
    CQSlicerDoc doc;
    MakeGrid(doc, "page");
    const std::size_t heldBefore = FilesIn(qlm::ProcessTempDir()).size();
    parallel::g_failFrom = 60; // the third and fourth cells of every row
    prompts.boxes.clear();
    EXPECT_FALSE(doc.SaveHtml(Work("page/page.htm").c_str(), kHtmlPage, FALSE));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "生成 HTML 代码失败。");
    const DllErrInfo recorded = c32GetDLLErrInfo();
    EXPECT_EQ(recorded.id, 20045u);
    EXPECT_EQ(recorded.sub, 500);
    EXPECT_EQ(recorded.step, 30);
    // Every cell was written ahead once; the first failing one was tried
    // again by the walk, which reports it and stops.
    EXPECT_EQ(parallel::g_calls, 13);
    EXPECT_EQ((parallel::g_callsAt[{60, 0}]), 2);
    // The failed page leaves its folder as it was: the images written for it
    // go again.
    EXPECT_EQ(FilesIn(Work("page")), (std::vector<std::string>{"image.png"}));
    // The two cells before the failure hold their files; nothing else is left.
    EXPECT_EQ(FilesIn(qlm::ProcessTempDir()).size(), heldBefore + 2);
}

// In the automatic batch the cell images take the run's naming, the page
// refers to the renamed files and their sizes go to the run's total.
TEST_F(DocPage, AutomaticBatchNamesAndCountsTheCellImages) {
    const BatchValues saved = BatchStore;
    LaunchMode = kLaunchAutoBatch;
    BatchStore.flag = kBatchPrefix;
    BatchStore.prefix = "pre_";
    CQSlicerDoc doc;
    Make(doc, 80, 30, {{true, 40, 0, 30}});
    qlm::StartOutputSizeCollection();
    const bool savedOk = doc.SaveHtml(Work("page.htm").c_str(), kHtmlPage, FALSE) != FALSE;
    const std::uint64_t total = qlm::FinishOutputSizeCollection();
    BatchStore = saved;
    ASSERT_TRUE(savedOk);
    const std::string page = ReadFileBytes(Work("page.htm"));
    EXPECT_NE(page.find("SRC=\"pre_page-1x1.gif\""), std::string::npos) << page;
    EXPECT_NE(page.find("SRC=\"pre_page-1x2.gif\""), std::string::npos) << page;
    EXPECT_EQ(total,
              fs::file_size(Work("pre_page-1x1.gif")) + fs::file_size(Work("pre_page-1x2.gif")));
}

TEST_F(DocPage, NeedsTableAndRolloverImages) {
    CQSlicerDoc doc;
    EXPECT_FALSE(doc.NeedsTable()); // no cells
    Make(doc, 40, 30, {});
    EXPECT_FALSE(doc.NeedsTable());
    doc.GetCell(0)->Prop().m_alt = "a";
    EXPECT_TRUE(doc.NeedsTable());
    doc.GetCell(0)->Prop().m_alt.clear();
    doc.GetCell(0)->Prop().GetLink().SetStrings("", "_top", "");
    EXPECT_TRUE(doc.NeedsTable());
    doc.GetCell(0)->Prop().GetLink().SetStrings("", "", "");
    ASSERT_TRUE(doc.GetLines()->AddSegment(20, 0, 30, TRUE));
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    EXPECT_TRUE(doc.NeedsTable());

    // Rollover images count only in an enabled entry.
    EXPECT_FALSE(doc.HasRolloverImages());
    CRolloverState& over = doc.GetCell(1)->Java().Entry(0);
    ASSERT_TRUE(over.ResetTargets(2, 1));
    EXPECT_FALSE(doc.HasRolloverImages()); // slots without images
    ASSERT_TRUE(over.SetTargetImage(0, std::make_unique<CCellImageSource>()));
    EXPECT_FALSE(doc.HasRolloverImages());
    qlm::SetRolloverEventEnabled(0, 1);
    EXPECT_TRUE(doc.HasRolloverImages());
}

} // namespace
