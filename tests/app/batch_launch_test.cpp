// Handing a batch to a second copy: the record, the list file in the
// hand-over place, the second copy's arguments, and the record search.
#include "batch_launch.h"
#include "batch_settings.h"
#include "files.h"
#include "message.h"
#include "q32comm.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "temp_files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

const std::string kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";

unsigned long long FixedClock() { return 1234567ull; }

std::vector<std::string> HandoverKeys() {
    qlm::RegistryReset();
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (kProductKey + "\\IPC").c_str(), &key) != ERROR_SUCCESS)
        return names;
    std::string name;
    for (DWORD i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
    RegCloseKey(key);
    return names;
}

std::string Digits(unsigned draw) {
    char text[8];
    std::snprintf(text, sizeof text, "%06u", draw % 1000000u);
    return text;
}

// The detail of the one message shown: in its box, or in a second plain box
// when no window can carry both.
std::string DetailOf(const qlm::test::ScriptedPrompts& prompts) {
    if (prompts.boxes.size() == 2) return prompts.boxes[1].text;
    return prompts.boxes.empty() ? std::string() : prompts.boxes[0].detail;
}

class BatchLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::SetProductKey(kProductKey);
        qlm::SetHandoverClock(FixedClock);
        qlm::SetSecondCopyStarter(
            [this](const std::string& program, const std::vector<std::string>& args) {
                started.push_back(args);
                EXPECT_EQ(program, "/opt/fake/qlmpro");
                return startSucceeds;
            },
            "/opt/fake/qlmpro");
        BatchStore = BatchValues{};
        BatchStore.data = BatchSettings{9301, 9311, 9321, 3, 3, 100, 100, 2};
    }
    void TearDown() override {
        qlm::SetSecondCopyStarter(nullptr);
        qlm::SetHandoverClock(nullptr);
    }
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    std::vector<std::vector<std::string>> started;
    bool startSucceeds = true;
    int saved = 0;
};

// The record holds a 32-byte "Batch Data", the list file lies in the
// hand-over place with the list, and the second copy gets the switch, the
// six digits, "/fls" and the list file, after the settings were saved.
TEST_F(BatchLaunch, WritesRecordAndListAndStartsTheSecondCopy) {
    for (const bool automatic : {false, true}) {
        BatchStore.flag = automatic ? kBatchAutomatic : 0;
        started.clear();
        ASSERT_TRUE(qlm::HandBatchToSecondCopy(nullptr, false, "/p/a b.png|/p/c.png|",
                                               [this] { ++saved; }));
        EXPECT_TRUE(prompts.boxes.empty());
        ASSERT_EQ(started.size(), 1u);
        const std::vector<std::string>& args = started[0];
        ASSERT_EQ(args.size(), 5u);
        EXPECT_EQ(args[0], "/opt/fake/qlmpro");
        EXPECT_EQ(args[1], automatic ? "/aba" : "/ba");
        ASSERT_EQ(args[2].size(), 6u);
        EXPECT_EQ(args[2].find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(args[3], "/fls");
        EXPECT_EQ(std::filesystem::path(args[4]).parent_path(),
                  std::filesystem::path(qlm::HandoverTempDir()));
        EXPECT_EQ(qlm::test::ReadFileBytes(args[4]), "/p/a b.png|/p/c.png|");

        qlm::RegistryReset();
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER,
                               (kProductKey + "\\IPC\\" + args[2]).c_str(), &key),
                  ERROR_SUCCESS);
        std::vector<BYTE> data;
        EXPECT_TRUE(qlm::RegReadBinary(key, "Batch Data", &data));
        EXPECT_EQ(data.size(), 32u);
        RegCloseKey(key);
    }
    EXPECT_EQ(saved, 2);
}

// The web-page batch uses "/uba" or "/uaba".
TEST_F(BatchLaunch, UrlBatchUsesItsSwitches) {
    UrlBatchStore = UrlBatchValues{};
    UrlBatchStore.flag = kUrlBatchAutomatic | kUrlBatchLocalPage;
    ASSERT_TRUE(qlm::HandBatchToSecondCopy(nullptr, true, "/p/x.html|", {}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][1], "/uaba");
}

// With the clock fixed, the generator is seeded once: the tries draw
// different numbers, so a taken first number does not stop the search.
TEST_F(BatchLaunch, SeedsOnceSoATakenNumberIsPassedOver) {
    const std::string first = Digits(qlm::DrawHandoverNumber());
    const std::string second = Digits(qlm::DrawHandoverNumber());
    ASSERT_NE(first, second);
    qlm::SetHandoverClock(FixedClock); // the same sequence again
    HKEY taken = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (kProductKey + "\\IPC\\" + first).c_str(), &taken),
              ERROR_SUCCESS);
    RegCloseKey(taken);

    ASSERT_TRUE(qlm::HandBatchToSecondCopy(nullptr, false, "/p/a.png|", {}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][2], second);
}

// 100 taken numbers: 20075 with detail 20076, no new record, no list file
// and no second copy.
TEST_F(BatchLaunch, HundredTakenNumbersFail) {
    std::set<std::string> draws;
    for (int i = 0; i < 100; ++i) draws.insert(Digits(qlm::DrawHandoverNumber()));
    qlm::SetHandoverClock(FixedClock);
    for (const std::string& digits : draws) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (kProductKey + "\\IPC\\" + digits).c_str(),
                                 &key),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    const size_t before = HandoverKeys().size();

    EXPECT_FALSE(qlm::HandBatchToSecondCopy(nullptr, false, "/p/a.png|", {}));
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20075));
    EXPECT_EQ(DetailOf(prompts), qlm::LoadOwnString(20076));
    EXPECT_EQ(HandoverKeys().size(), before);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(std::filesystem::is_empty(qlm::HandoverTempDir()));
}

// A second copy that cannot be started: 20075 with detail 1001, and the
// record and list file are taken back.
TEST_F(BatchLaunch, FailedStartTakesBackRecordAndList) {
    startSucceeds = false;
    EXPECT_FALSE(qlm::HandBatchToSecondCopy(nullptr, true, "/p/a.png|", {}));
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20075));
    EXPECT_EQ(DetailOf(prompts), c32GetString(1001));
    EXPECT_TRUE(HandoverKeys().empty());
    EXPECT_TRUE(std::filesystem::is_empty(qlm::HandoverTempDir()));
}

} // namespace
