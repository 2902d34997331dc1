/*
 * Checks how a newly generated block is put into an existing HTML page, first as text and then as
 * a file. Helpers build marked tables, scripts, variables and sound lists, from which the old
 * pages, the new blocks and the expected pages are assembled. UpdatePageText replaces the table
 * with the same key or finds a place for the block, and reports whether the user must be asked.
 * UpdatePageFile reads the page, asks through a callback and writes the result, and a refusal or
 * an error has to leave the old file as it was.
 */
#include "page_update.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using qlm::UpdatePageText;

// Ends before the key, so Table can add the key and the closing bracket. One case takes the first
// 34 characters to break the marker in its middle, so a change of this text means a new count
// there. These strings are initialised from top to bottom, and the blocks below are built from
// them, so they must stay first.
const std::string kTableStart = "<! TableStart -- Quenra Lumivo Pro 3.0 -- Key=";
const std::string kTableEnd = "<! TableEnd -- Quenra Lumivo Pro 3.0 -- Key=";
// Kept without a line break for the cases that put several markers on one line; kScriptStart is
// the full line.
const std::string kScriptMarker = "<! Java Start -- Quenra Lumivo Pro 3.0 -->";
const std::string kScriptEndMarker = "<! Java End -- Quenra Lumivo Pro 3.0 -->";
const std::string kScriptStart = kScriptMarker + "\r\n";
const std::string kScriptEnd = kScriptEndMarker + "\r\n";
// Both variables markers include their line break; Marker takes it off where text has to follow on
// the same line.
const std::string kVarStart =
    "<! Java Variable Start *** ONLY 1 copie needed in a HTML file *** LMP3>\r\n";
const std::string kVarEnd =
    "<! Java Variable End *** ONLY 1 copie needed in a HTML file *** LMP3>\r\n";
// The line that must end up in the head when a page has sounds.
const std::string kBgsound = "<bgsound id='JSSound' src=''>\r\n";

// The key stands in the start and the end marker, and both must match the key given to the update
// for the table to count as this document's.
std::string Table(const std::string& key, const std::string& body) {
    return kTableStart + key + ">\r\n<TABLE>" + body + "</TABLE>\r\n" + kTableEnd + key + ">\r\n";
}
// A marker line without its line break.
std::string Marker(const std::string& line) { return line.substr(0, line.size() - 2); }
std::string Variables(const std::string& body) {
    return kVarStart + "<SCRIPT>" + body + "</SCRIPT>\r\n" + kVarEnd;
}
std::string Script(const std::string& body) {
    return kScriptStart + "<SCRIPT>" + body + "</SCRIPT>\r\n" + kScriptEnd;
}
// The lines must bring their own line breaks, or the end marker would not start a line. A slash
// closes the key here, where table markers use a bracket.
std::string SoundList(const std::string& key, const std::string& lines) {
    return "// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=" + key + "/\r\n" + lines +
           "// AudioEnd -- Quenra Lumivo Pro 3.0 -- Key=" + key + "/\r\n";
}

// The block the page writer makes for a plain page and for a rollover page.
const std::string kPlainBlock = "\r\n" + Table("page", "NEW");
// Variables come first, then the marked script, then the table. The update can take these parts
// separately: behind another table, the script part goes before that table and the new table to
// the old one's place.
const std::string kRolloverBlock =
    Variables("NEWVARS") + "\r\n" + Script("NEWSCRIPT") + Table("page", "NEW");
// Its script has no script markers, only the sound list inside it has. A page that already holds
// the list for this key keeps its own functions and gets just the new list and the new table.
const std::string kSoundBlock = Variables("NEWVARS") + "\r\n<SCRIPT>NEWFUNCS\r\n" +
                                SoundList("page", "NEWSOUNDS\r\n") + "</SCRIPT>\r\n" +
                                Table("page", "NEW");

// An ordinary page is kHead, some body text and kTail, so text placed between the two lies
// directly before the closing body tag.
const std::string kHead = "<HTML>\r\n<HEAD>\r\n<TITLE>t</TITLE>\r\n</HEAD>\r\n<BODY>\r\n";
const std::string kTail = "</BODY>\r\n</HTML>\r\n";

struct UpdateCase {
    const char* name;
    std::string page; // CRLF form; the test also runs its LF form
    std::string block;
    // Asks for the sound line in the head; a page that has the script form of that line gets it
    // there even when this is false.
    bool audio;
    std::string expected; // empty: 61283
    // True where the block is inserted as something new, false where a table with the key is
    // replaced. It is not compared when an error is expected.
    bool ask;
};

// Works on a copy and takes out every CR, so a CRLF page becomes an LF page.
std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The order of choice is the same throughout: a table with the same key is replaced where it
// stands, otherwise the block goes before the first table of another document, otherwise before
// the closing body tag. Only the last two raise the question. The head must be closed in any case,
// but a closing body tag is needed only when the block has to be inserted.
TEST(PageUpdateTest, Cases) {
    // A start marker without its end makes the whole update fail, because the extent of the old
    // block would be unknown. Closing tags and markers inside a marked script do not count as
    // places for the block. Where a marker shares the line with the closing body tag, the block
    // goes before the whole line, unless that line also ends a script; then it goes directly
    // before the tag.
    const UpdateCase cases[] = {
        {"no markers: the block goes before </BODY> after a question",
         kHead + "<P>text</P>\r\n" + kTail, kPlainBlock, false,
         kHead + "<P>text</P>\r\n" + kPlainBlock + kTail, true},
        {"another document's table: the block goes before it and it stays",
         kHead + "<P>a</P>\r\n" + Table("other", "OLD") + "<P>b</P>\r\n" + kTail, kPlainBlock,
         false,
         kHead + "<P>a</P>\r\n" + kPlainBlock + Table("other", "OLD") + "<P>b</P>\r\n" + kTail,
         true},
        {"this document's table is replaced in place without a question",
         kHead + "<P>a</P>\r\n" + Table("page", "OLD") + "<P>b</P>\r\n" + kTail, kPlainBlock, false,
         kHead + "<P>a</P>\r\n" + kPlainBlock + "<P>b</P>\r\n" + kTail, false},
        {"after another table: the script part stays before it, the table moves behind",
         kHead + Table("other", "OTHER") + "<P>between</P>\r\n" + Table("page", "OLD") + kTail,
         kRolloverBlock, false,
         kHead + Variables("NEWVARS") + "\r\n" + Script("NEWSCRIPT") + Table("other", "OTHER") +
             "<P>between</P>\r\n" + Table("page", "NEW") + kTail,
         false},
        {"two variables blocks are reduced to the first; the page keeps its script",
         "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\n" + Variables("OLDVARS") + "\r\n" +
             Script("OLDSCRIPT") + Table("page", "OLD") + kTail,
         kRolloverBlock, false,
         "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\n" + Variables("OLDVARS") + "\r\n" +
             Script("OLDSCRIPT") + Table("page", "NEW") + kTail,
         false},
        {"a repeated variables block from an earlier update goes",
         "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\n" + Variables("A") + Variables("B") + kTail,
         kPlainBlock, false,
         "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\n" + Variables("A") + "\r\n" + kPlainBlock +
             kTail,
         true},
        {"lower-case end tags are written back in upper case",
         "<html>\r\n<head></head>\r\n<body>\r\n<p>x</p></body></html>\r\n", kPlainBlock, false,
         "<html>\r\n<head></HEAD>\r\n<body>\r\n<p>x</p>" + kPlainBlock + "</BODY></html>\r\n",
         true},
        {"the key is compared exactly", kHead + Table("Page", "OLD") + kTail, kPlainBlock, false,
         kHead + kPlainBlock + Table("Page", "OLD") + kTail, true},
        {"no </HEAD>", "<HTML>\r\n<BODY>\r\n" + kTail, kPlainBlock, false, "", false},
        {"no </BODY> where the block must go", kHead + "</HTML>\r\n", kPlainBlock, false, "",
         false},
        {"no </BODY> is fine when the table is replaced",
         kHead + Table("page", "OLD") + "</HTML>\r\n", kPlainBlock, false,
         kHead + kPlainBlock + "</HTML>\r\n", false},
        {"a script block without its end line", kHead + kScriptStart + "<SCRIPT>\r\n" + kTail,
         kRolloverBlock, false, "", false},
        {"a table without its end line leaves the page alone",
         kHead + kTableStart + "page>\r\n<TABLE></TABLE>\r\n" + kTail, kPlainBlock, false, "",
         false},
        {"sounds: the bgsound line goes into the head", kHead + Table("page", "OLD") + kTail,
         kPlainBlock, true,
         "<HTML>\r\n<HEAD>\r\n<TITLE>t</TITLE>\r\n" + kBgsound + "</HEAD>\r\n<BODY>\r\n" +
             kPlainBlock + kTail,
         false},
        {"the script form of the bgsound line moves into the head",
         kHead + "<SCRIPT>document.write(\"<bgsound id='JSSound' src=''>\");</SCRIPT>\r\n" +
             Table("page", "OLD") + kTail,
         kPlainBlock, false,
         "<HTML>\r\n<HEAD>\r\n<TITLE>t</TITLE>\r\n" + kBgsound + "</HEAD>\r\n<BODY>\r\n" +
             "<SCRIPT></SCRIPT>\r\n" + kPlainBlock + kTail,
         false},
        {"the sound list of this table is replaced inside the page's own script",
         kHead + "<SCRIPT>OLDFUNCS\r\n" + SoundList("page", "OLDSOUNDS\r\n") + "</SCRIPT>\r\n" +
             Table("page", "OLD") + kTail,
         kSoundBlock, false,
         kHead + "<SCRIPT>OLDFUNCS\r\n" + SoundList("page", "NEWSOUNDS\r\n") + "</SCRIPT>\r\n" +
             Table("page", "NEW") + kTail,
         false},
        {"a </BODY> inside the page's script block is not where the block goes",
         kHead + kScriptStart + "<SCRIPT>w('</BODY>')</SCRIPT>\r\n" + kScriptEnd + kTail,
         kPlainBlock, false,
         kHead + kScriptStart + "<SCRIPT>w('</BODY>')</SCRIPT>\r\n" + kScriptEnd + kPlainBlock +
             kTail,
         true},
        {"variables markers around another table are no block: the tables stay",
         kHead + Variables("A") + kVarStart + Table("other", "OLD") + kVarEnd + kTail,
         kPlainBlock, false,
         kHead + Variables("A") + kVarStart + kPlainBlock + Table("other", "OLD") + kVarEnd +
             kTail,
         true},
        {"variables markers around a sound list are no block: the list stays",
         kHead + Variables("A") + kVarStart + "<SCRIPT>\r\n" + SoundList("other", "S\r\n") +
             "</SCRIPT>\r\n" + kVarEnd + kTail,
         kPlainBlock, false,
         kHead + Variables("A") + kVarStart + "<SCRIPT>\r\n" + SoundList("other", "S\r\n") +
             "</SCRIPT>\r\n" + kVarEnd + Table("page", "NEW") + kTail,
         true},
        {"a script marker the script form of the sound line splits is read as one",
         "<HTML>\r\n<HEAD></HEAD>\r\n<BODY></BODY><! Java Start -- Quenra Lum"
         "document.write(\"<bgsound id='JSSound' src=''>\");ivo Pro 3.0 -->\r\n</HTML>\r\n",
         kPlainBlock, false, "", false},
        {"a sound list marker before </BODY> on its line: the block goes before the line",
         kHead + "// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=page/</BODY>\r\n</HTML>\r\n",
         kSoundBlock, false,
         kHead + SoundList("page", "NEWSOUNDS\r\n") + Table("page", "NEW") +
             "// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=page/</BODY>\r\n</HTML>\r\n",
         true},
        {"markers before </BODY> on a line that ends a script: the block goes before </BODY>",
         kHead + kScriptMarker + "\r\n" + kScriptEndMarker + "</BODY>\r\n</HTML>\r\n",
         kPlainBlock, false,
         kHead + kScriptMarker + "\r\n" + kScriptEndMarker + kPlainBlock + "</BODY>\r\n</HTML>\r\n",
         true},
        {"a sound list marker on this table's start line goes with it and cuts nothing",
         kHead + kTableStart.substr(0, 34) + "// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=page>\r\n" +
             "<TABLE>OLD</TABLE>\r\n" + kTableEnd + "page>\r\n" + kTail,
         kRolloverBlock, false, kHead + kRolloverBlock + kTail, false},
        {"a marker before </HEAD> on its line: the sound line goes before the whole line",
         "<HTML>\r\n<HEAD>// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=x/</HEAD>\r\n<BODY>\r\n" +
             Table("page", "OLD") + kTail,
         kPlainBlock, true,
         "<HTML>\r\n" + kBgsound +
             "<HEAD>// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=x/</HEAD>\r\n<BODY>\r\n" +
             Table("page", "NEW") + kTail,
         false},
        {"a marker after </BODY> on a line that ends a script: nothing can go there",
         kHead + kScriptMarker + "\r\n" + kScriptEndMarker + "</BODY>" + kTableStart +
             "page>\r\n</HTML>\r\n",
         kPlainBlock, false, "", false},
        {"a script block opened after another's end on one line has no end line",
         kHead + "<P>x</P>" + kScriptMarker + kScriptEndMarker + "</BODY>" + kScriptMarker +
             "\r\n</HTML>\r\n",
         kPlainBlock, false, "", false},
        {"with new sounds a marked script block of the page is dropped",
         kHead + Script("OLDSCRIPT") + Table("page", "OLD") + kTail, kSoundBlock, false,
         kHead + kSoundBlock + kTail, false},
    };
    for (const UpdateCase& c : cases) {
        // Both forms must give the same CRLF result, so an update also settles the line breaks of
        // an LF page.
        for (const bool lf : {false, true}) {
            // Names the case and the line break form in a failure message, since the checks below
            // are shared by the whole table.
            SCOPED_TRACE(std::string(c.name) + (lf ? " (LF page)" : " (CRLF page)"));
            const std::string page = lf ? WithoutCr(c.page) : c.page;
            const qlm::PageUpdateResult r = UpdatePageText(page, c.block, "page", c.audio);
            // An empty expectation stands for the error, as no successful update gives an empty
            // page here.
            if (c.expected.empty()) {
                EXPECT_EQ(r.error, qlm::kPageMarkersMissingMessage);
                // The failed result carries no half-changed page that a caller could write.
                EXPECT_TRUE(r.page.empty());
                continue;
            }
            EXPECT_EQ(r.error, 0u);
            EXPECT_EQ(r.page, c.expected);
            EXPECT_EQ(r.askInsert, c.ask);
        }
    }
}

// Only line breaks may change outside the generated parts.
TEST(PageUpdateTest, KeepsTheBytesOfLinesOutsideTheBlocks) {
    // GB2312 text, a byte sequence that is no valid UTF-8, a lone CR inside a
    // line, tabs and trailing blanks, and a last line without a line break.
    const std::string kept = "<P>\xc4\xe3\xba\xc3 \t</P>\r\n<P>\xff\xfe\x80</P>\r\n"
                             "<P>a\rb</P>  \r\n<!-- note -->\r\n";
    // Mixes LF and CRLF and ends without a line break, while the kept lines use CRLF throughout.
    const std::string page =
        "<HTML>\n<HEAD>\r\n</HEAD>\n<BODY>\n" + kept + Table("page", "OLD") + "</BODY>\n</HTML>";
    const qlm::PageUpdateResult r = UpdatePageText(page, kPlainBlock, "page", false);
    ASSERT_EQ(r.error, 0u);
    // LF becomes CRLF and the last line gains a line break, but the CR between a and b is no line
    // break and stays alone.
    EXPECT_EQ(r.page, "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY>\r\n" + kept + kPlainBlock +
                          "</BODY>\r\n</HTML>\r\n");
}

// Pages whose generated blocks lie out of the writer's order or share a line
// with other text: one update gives a page that a second update leaves as it
// is, and no text of the page is lost.
TEST(PageUpdateTest, SecondUpdateLeavesThePageAsItIs) {
    struct Case {
        const char* name;
        std::string page;
        std::string expected;
    };
    // Old variables of the page make way for those of the new block, and their last line break
    // stays, which explains the extra empty line in several results. They are left alone where
    // taking them out would join text into a marker: "pa" and "ge" around them would become the
    // key "page", and the next update would replace a table that is not its own. With a sound list
    // of another table in the page, only the new table is inserted.
    const Case cases[] = {
        {"text before </BODY> on its line: the block starts a line of its own",
         kHead + "<P>x</P></BODY>\r\n</HTML>\r\n",
         kHead + "<P>x</P>\r\n" + kRolloverBlock + kTail},
        {"a sound list cuts the block to its table, which starts a line of its own",
         kHead + SoundList("other", "S\r\n") + "<P>y</P></BODY>\r\n</HTML>\r\n",
         kHead + SoundList("other", "S\r\n") + "<P>y</P>\r\n" + Table("page", "NEW") + kTail},
        {"a sound list after the table: the page keeps its own script",
         kHead + Table("other", "OLD") + "<SCRIPT>\r\n" + SoundList("other", "S\r\n") +
             "</SCRIPT>\r\n" + kTail,
         kHead + Table("page", "NEW") + Table("other", "OLD") + "<SCRIPT>\r\n" +
             SoundList("other", "S\r\n") + "</SCRIPT>\r\n" + kTail},
        {"a script block after the table",
         kHead + Table("page", "OLD") + Script("OLDSCRIPT") + kTail,
         kHead + Table("page", "NEW") + Script("OLDSCRIPT") + kTail},
        {"the page's variables without a table: the new block's take their place",
         kHead + Variables("OLDVARS") + "<P>x</P>\r\n" + kTail,
         kHead + "\r\n<P>x</P>\r\n" + kRolloverBlock + kTail},
        {"a variables start of the page without its end is no block",
         kHead + kVarStart + "<P>x</P>\r\n" + kTail,
         kHead + kVarStart + "<P>x</P>\r\n" + kRolloverBlock + kTail},
        {"a variables block inside another: both go for the new block's",
         kHead + kVarStart + Variables("A") + "<P>x</P>" + kVarEnd + kTail,
         kHead + "\r\n" + kRolloverBlock + kTail},
        {"a variables block that the script form of the sound line splits is one",
         kHead + "<! Java Variable document.write(\"<bgsound id='JSSound' src=''>\");Start "
                 "*** ONLY 1 copie needed in a HTML file *** LMP3>\r\n<SCRIPT>OLD</SCRIPT>\r\n" +
             kVarEnd + Table("other", "OLD") + kTail,
         "<HTML>\r\n<HEAD>\r\n<TITLE>t</TITLE>\r\n" + kBgsound + "</HEAD>\r\n<BODY>\r\n\r\n" +
             kRolloverBlock + Table("other", "OLD") + kTail},
        {"markers before </BODY> on its line: the table goes before the whole line",
         kHead + kScriptMarker + kScriptEndMarker + "<P>x</P></BODY>" + kScriptMarker +
             "\r\n<SCRIPT>S</SCRIPT>\r\n" + kScriptEnd + "</HTML>\r\n",
         kHead + Table("page", "NEW") + kScriptMarker + kScriptEndMarker + "<P>x</P></BODY>" +
             kScriptMarker + "\r\n<SCRIPT>S</SCRIPT>\r\n" + kScriptEnd + "</HTML>\r\n"},
        {"the page's variables before another table: the new block's stay with its script",
         kHead + Variables("OLDVARS") + Table("other", "OLD") + kTail,
         kHead + "\r\n" + kRolloverBlock + Table("other", "OLD") + kTail},
        {"variables between a table marker and a key on the next line: the line break stays",
         kHead + "<! TableStart -- Quenra Lumivo Pro " + kVarStart + "<SCRIPT>OLD</SCRIPT>\r\n" +
             Marker(kVarEnd) + "Key=page>\r\n" + kTail,
         kHead + kRolloverBlock + "<! TableStart -- Quenra Lumivo Pro \r\nKey=page>\r\n" + kTail},
        {"variables whose going would make another table's key this one's stay",
         kHead + kTableStart + "pa" + Marker(kVarStart) + Marker(kVarEnd) + "ge>\r\n" + kTail,
         kHead + kRolloverBlock + kTableStart + "pa" + Marker(kVarStart) + Marker(kVarEnd) +
             "ge>\r\n" + kTail},
        {"variables whose going would join a table marker stay",
         kHead + "<P>x</P><! TableSt" + Marker(kVarStart) + Marker(kVarEnd) +
             "art -- Quenra Lumivo Pro 3.0 -- Key=other>\r\n" + kTail,
         kHead + "<P>x</P><! TableSt" + Marker(kVarStart) + Marker(kVarEnd) +
             "art -- Quenra Lumivo Pro 3.0 -- Key=other>\r\n" + kRolloverBlock + kTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first run may ask or not, depending on the case, so only its page is compared.
        const qlm::PageUpdateResult first = UpdatePageText(c.page, kRolloverBlock, "page", false);
        ASSERT_EQ(first.error, 0u);
        EXPECT_EQ(first.page, c.expected);
        // Fed with the result of the first run, which now holds the table for the key. The second
        // run therefore takes the replacing path, needs no question and must not add empty lines
        // or a second block.
        const qlm::PageUpdateResult second =
            UpdatePageText(first.page, kRolloverBlock, "page", false);
        ASSERT_EQ(second.error, 0u);
        EXPECT_FALSE(second.askInsert);
        EXPECT_EQ(second.page, first.page);
    }
}

TEST(PageUpdateTest, KeyIsReadAsTheBlockWritesIt) {
    // A key outside ASCII, as the page writer wrote it in the page's
    // character set (here GB2312 bytes), matches its own table again.
    const std::string gbKey = "\xd2\xb3";
    // The markers in the block carry the key in the page's bytes, two of them.
    const std::string block = "\r\n" + Table(gbKey, "NEW");
    const std::string page = kHead + Table(gbKey, "OLD") + kTail;
    // The key passed here is the same character in UTF-8, three bytes, and would not match the
    // marker directly. The test passes only if the key is taken from the block's own marker.
    const qlm::PageUpdateResult r = UpdatePageText(page, block, "\xe9\xa1\xb5", false);
    ASSERT_EQ(r.error, 0u);
    EXPECT_FALSE(r.askInsert);
    EXPECT_EQ(r.page, kHead + block + kTail);
}

// Gives a test its own environment and a page path in it. The environment must be declared before
// the path, because members are initialised in that order and the path is built from it.
class PageFileTest : public ::testing::Test {
protected:
    qlm::test::ScopedTestEnv m_env;
    std::string m_page = m_env.WorkDir() + "/page.htm";
};

TEST_F(PageFileTest, QuestionDecidesAndFailuresLeaveThePage) {
    // Starts with LF so that an unwanted rewrite would show even where no block was inserted.
    const std::string original = WithoutCr(kHead + "<P>x</P>\r\n" + kTail);
    ASSERT_TRUE(qlm::test::WriteFileBytes(m_page, original));
    // An unusual mode, to see below that the rewritten file keeps it.
    ASSERT_EQ(chmod(m_page.c_str(), 0640), 0);

    // Both callbacks count here, so the test can tell a question answered with no from one that
    // was never put.
    int asked = 0;
    auto no = [&] {
        ++asked;
        return false;
    };
    // A refusal gives 0, which is neither success (1) nor failure (-1), and the file keeps even
    // its LF line breaks.
    qlm::PageFileUpdate u = qlm::UpdatePageFile(m_page, kPlainBlock, "page", false, no);
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(qlm::test::ReadFileBytes(m_page), original);

    auto yes = [&] {
        ++asked;
        return true;
    };
    u = qlm::UpdatePageFile(m_page, kPlainBlock, "page", false, yes);
    EXPECT_EQ(u.result, 1);
    EXPECT_EQ(asked, 2);
    // After a yes the whole page is written with CRLF, not only the inserted block.
    const std::string updated = kHead + "<P>x</P>\r\n" + kPlainBlock + kTail;
    EXPECT_EQ(qlm::test::ReadFileBytes(m_page), updated);
    struct stat st {};
    ASSERT_EQ(stat(m_page.c_str(), &st), 0);
    // Masks out the file type bits and compares the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Now the table is there: replaced without a question.
    u = qlm::UpdatePageFile(m_page, "\r\n" + Table("page", "NEWER"), "page", false, no);
    EXPECT_EQ(u.result, 1);
    // The callback would have refused, so a result of 1 with the count still at 2 proves that it
    // was not called.
    EXPECT_EQ(asked, 2);

    // No </HEAD>: 61283 and the page as it was.
    const std::string headless = "<BODY>\n</BODY>\n";
    ASSERT_TRUE(qlm::test::WriteFileBytes(m_page, headless));
    // The answer would be yes, but the page has no closing head tag, so the update fails and the
    // file is not touched.
    u = qlm::UpdatePageFile(m_page, kPlainBlock, "page", false, yes);
    EXPECT_EQ(u.result, -1);
    EXPECT_EQ(u.message, qlm::kPageMarkersMissingMessage);
    EXPECT_EQ(qlm::test::ReadFileBytes(m_page), headless);

    u = qlm::UpdatePageFile(m_env.WorkDir() + "/missing.htm", kPlainBlock, "page", false, yes);
    EXPECT_EQ(u.result, -1);
    // A file that cannot be read gives -1 without a message number, unlike a page whose markers or
    // tags are not as needed.
    EXPECT_EQ(u.message, 0u);
}

TEST_F(PageFileTest, PageBehindALinkIsUpdatedWhereItLies) {
    const std::string real = m_env.WorkDir() + "/real.htm";
    ASSERT_TRUE(qlm::test::WriteFileBytes(real, kHead + Table("page", "OLD") + kTail));
    // The target is relative and is resolved from the folder of the link, where real.htm lies.
    std::filesystem::create_symlink("real.htm", m_page);
    const qlm::PageFileUpdate u =
        qlm::UpdatePageFile(m_page, kPlainBlock, "page", false, [] { return false; });
    EXPECT_EQ(u.result, 1);
    // Replacing the path itself by a new file would turn the link into a regular file and leave
    // real.htm old.
    EXPECT_TRUE(std::filesystem::is_symlink(m_page));
    EXPECT_EQ(qlm::test::ReadFileBytes(real), kHead + kPlainBlock + kTail);
}

TEST_F(PageFileTest, FailedWriteLeavesTheOldPage) {
    // With LF line breaks this page is 62 bytes long; it is written before the limit is set.
    const std::string original = WithoutCr(kHead + kTail);
    ASSERT_TRUE(qlm::test::WriteFileBytes(m_page, original));
    // A file size limit below the new page's size makes its write fail, for
    // root as well.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // The updated page has CRLF line breaks and the block, so it exceeds 64 bytes. Only the soft
    // limit is lowered, because without privileges a lowered hard limit could not be raised again.
    small.rlim_cur = 64;
    // Passing the limit sends SIGXFSZ, which ends the process by default. When it is ignored, the
    // write returns an error that the update can handle.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const qlm::PageFileUpdate u =
        qlm::UpdatePageFile(m_page, kPlainBlock, "page", false, [] { return true; });
    // The limit and the handler are put back before the checks, as both hold for the whole process
    // and would affect later writes and tests.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(u.result, -1);
    EXPECT_EQ(u.message, 0u);
    EXPECT_EQ(qlm::test::ReadFileBytes(m_page), original);
    // Nothing unfinished is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_env.WorkDir()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
