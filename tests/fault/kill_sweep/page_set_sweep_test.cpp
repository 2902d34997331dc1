// A page and its images as one set: the old and the new version name the
// same files (the same slicing of another picture), the writer is killed at
// each of its crash points, and after the recovery the program makes (its
// next start, or the next save into the folder) the page and every file it
// refers to are all of the old version or all of the new one, and no file of
// the old version is missing.
#include "fault_support.h"
#include "program_start.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace qlm::fault_test;

struct SetCase {
    const char* name;
    // Writes the old set ("{v}" is "old"); the new run is args with "new".
    std::vector<std::string> prepare;
    std::vector<std::string> args;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

const SetCase kSets[] = {
    {"page save",
     {"page", "{work}/old/photo.bmp", "{work}/site/index.htm", "--vline", "20", "--hline", "15",
      "--format", "gif"},
     {"page", "{work}/{v}/photo.bmp", "{work}/site/index.htm", "--vline", "20", "--hline", "15",
      "--format", "gif"}},
    {"page update",
     {"page", "{work}/old/photo.bmp", "{work}/site/index.htm", "--vline", "20", "--hline", "15",
      "--format", "gif", "--image-folder", "images"},
     {"update", "{work}/site/index.htm", "{work}/{v}/photo.bmp", "--vline", "20", "--hline", "15",
      "--format", "gif", "--image-folder", "images"}},
};

// The files a page refers to by a relative address (images, backgrounds).
std::set<std::string> References(const std::string& page) {
    static const std::regex kRef(R"re((?:SRC|BACKGROUND)\s*=\s*["']?([^"' >]+))re",
                                 std::regex::icase);
    std::set<std::string> refs;
    for (std::sregex_iterator it(page.begin(), page.end(), kRef), end; it != end; ++it) {
        const std::string ref = (*it)[1];
        if (ref.find(':') == std::string::npos && ref[0] != '/') refs.insert(ref);
    }
    return refs;
}

// "" when the site holds the page and its files all of one version and
// every file of the old one; else what is wrong.
std::string SetProblem(const Files& site, const Files& oldSet, const Files& newSet) {
    const auto page = site.find("index.htm");
    if (page == site.end()) return "the page is gone";
    for (const auto& [name, bytes] : oldSet)
        if (!site.count(name)) return name + " of the old version is gone";
    std::string problem = "the page is neither its old nor its new version";
    for (const Files* version : {&oldSet, &newSet}) {
        const auto own = version->find("index.htm");
        if (own == version->end() || own->second != page->second) continue;
        problem.clear();
        for (const std::string& ref : References(page->second)) {
            const auto now = site.find(ref);
            const auto then = version->find(ref);
            if (then == version->end()) return ref + " is not one of the version's files";
            if (now == site.end() || now->second != then->second) {
                problem = ref + " is not of the page's version";
                break;
            }
        }
        if (problem.empty()) return "";
    }
    return problem;
}

class PageSetSweep : public WriterCaseTest<SetCase> {
protected:
    void SetUp() override {
        fs::create_directories(m_env.WorkDir() + "/old");
        fs::create_directories(m_env.WorkDir() + "/new");
        fs::create_directories(m_env.WorkDir() + "/site");
        WriteTestBmp(m_env.WorkDir() + "/old/photo.bmp", 40, 30, 1);
        WriteTestBmp(m_env.WorkDir() + "/new/photo.bmp", 40, 30, 2);
    }
    Files Site() const { return ReadTree(m_env.WorkDir() + "/site"); }
    bool JournalLeft() const {
        for (const auto& [name, bytes] : Site())
            if (name.rfind(".qlmjournal.", 0) == 0) return true;
        return false;
    }
    std::string RecordLeft() const {
        StoreKeys store;
        const std::string problem = ReadStore(m_env.RegistryDir(), &store);
        if (!problem.empty()) return problem;
        const auto record = store.find(kInterruptedSavesKey);
        return record == store.end() || record->second.empty() ? "" : "the record is left";
    }
};

TEST_P(PageSetSweep, EveryKillLeavesOneWholeSetAfterRecovery) {
    const SetCase& c = GetParam();
    const std::string work = m_env.WorkDir();
    const auto prepared = RunWriter("-", ExpandArgs(c.prepare, work, "old"));
    ASSERT_EQ(prepared.code, 0) << prepared.output;
    const Files oldSet = Site();
    ASSERT_TRUE(oldSet.count("index.htm"));
    m_scene.Keep();

    const std::string record = m_env.Folder() + "/record.txt";
    const auto newArgs = ExpandArgs(c.args, work, "new");
    const auto full = RunWriter("record=" + record, newArgs);
    ASSERT_EQ(full.code, 0) << full.output;
    const int points = CrashPoints(ReadRecord(record));
    const Files newSet = Site();
    // Same names, other bytes: a mixed set would show.
    const std::set<std::string> refs = References(newSet.at("index.htm"));
    ASSERT_EQ(refs, References(oldSet.at("index.htm")));
    std::vector<std::string> changed;
    for (const std::string& ref : refs)
        if (oldSet.count(ref) && newSet.count(ref) && oldSet.at(ref) != newSet.at(ref))
            changed.push_back(ref);
    ASSERT_GE(changed.size(), 4u);

    // The next save into the folder: a slice table saved beside the page.
    const std::vector<std::string> nextSave = {"qvs", "export", work + "/site/table.qvs",
                                               work + "/old/photo.bmp", "--vline", "7"};
    int oldAfter = 0, newAfter = 0, journals = 0, recoveries = 0;
    bool programStarted = false;
    for (int n = 1; n <= points + 1; ++n) {
        SCOPED_TRACE("killed at crash point " + std::to_string(n) + " of " +
                     std::to_string(points));
        m_scene.Restore();
        const auto run = RunWriter("kill@" + std::to_string(n), newArgs);
        ASSERT_EQ(run.code, n <= points ? kKilled : 0) << run.output;
        const bool journal = JournalLeft();
        journals += journal;
        // Without a journal the set is whole at once.
        if (!journal) {
            EXPECT_EQ(SetProblem(Site(), oldSet, newSet), "") << "before recovery";
        }
        WriterScene killed(work, m_env.RegistryDir(), m_env.TempDir());
        killed.Keep();

        // A kill that left a journal meets both recoveries; the others, whose
        // set is whole already, one in turn.
        for (const bool atStart : {true, false}) {
            if (!journal && atStart != (n % 2 == 1)) continue;
            SCOPED_TRACE(atStart ? "next start" : "next save");
            killed.Restore();
            if (atStart && journal && !programStarted) {
                // Once, the program itself: its start finishes the set.
                programStarted = true;
                ExpectProgramStartsCleanly();
            } else {
                const auto recovery = RunWriter("-", atStart ? std::vector<std::string>{"load"} : nextSave);
                ASSERT_EQ(recovery.code, 0) << recovery.output;
            }
            const Files site = Site();
            EXPECT_EQ(SetProblem(site, oldSet, newSet), "");
            EXPECT_FALSE(JournalLeft());
            if (atStart) {
                EXPECT_EQ(RecordLeft(), "");
            }
            const auto probe = site.find(changed.front());
            const bool isNew = probe != site.end() && probe->second == newSet.at(changed.front());
            (isNew ? newAfter : oldAfter) += 1;
            ++recoveries;
        }
    }
    EXPECT_TRUE(programStarted) << "no kill left a journal";
    std::printf("%s: %d crash points, %d kills left a journal; %d recoveries: %d old sets, "
                "%d new\n",
                c.name, points, journals, recoveries, oldAfter, newAfter);
}

INSTANTIATE_TEST_SUITE_P(Sets, PageSetSweep, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<SetCase>& info) {
                             return CaseName(info.param.name);
                         });

} // namespace
