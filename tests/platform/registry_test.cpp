/*
 * Tests the registry store from one thread, several threads, forked children and separate
 * processes. The fixture opens a base key in a fresh test environment, and the tests then use the
 * Reg functions directly or start one of two programs: lmdev for single get, set, delete and dump
 * commands, and the platform helper for transactions held open, repeated commits and races. The
 * helper and the test keep in step by lines on its stdin and stdout, so a test acts only after the
 * expected line has arrived. Much of the checking concerns what others may see of a transaction
 * before, during and after its end.
 */
#include "registry.h"

#include "child_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kBase = "Software\\Quenra Systems\\Test";

using qlm::test::ChildProcess;

// Runs lmdev to its end; its output and exit code.
int Lmdev(const std::vector<std::string>& args, std::string* output = nullptr) {
    // Callers give only the subcommand and its arguments; "reg" is put in front here.
    std::vector<std::string> all{"reg"};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess child(QLM_LMDEV, all);
    // -1 cannot be mistaken for the exit codes 0, 1 and 2 that the tests expect of lmdev.
    if (!child.Started()) return -1;
    std::string out = child.ReadAll();
    if (output) *output = out;
    return child.Finish();
}

// Owns one key handle and closes it at the end of the scope, also when an ASSERT returns early. It
// cannot be copied, as two holders would close the same handle twice. Out() gives the address of
// the slot for the Reg functions to fill and closes nothing itself.
class KeyHolder {
public:
    KeyHolder() = default;
    ~KeyHolder() {
        if (m_key) RegCloseKey(m_key);
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// A record that crosses processes is accepted only with exactly its size.
bool ReadExactBinary(HKEY key, const char* name, BYTE* out, DWORD size) {
    DWORD type = REG_NONE;
    DWORD got = size;
    // Too small a buffer fails on the status, too large a one on the last comparison. For a
    // 32-byte value, size 31 gives ERROR_MORE_DATA, while size 33 succeeds but leaves got at 32.
    return RegQueryValueEx(key, name, &type, out, &got) == ERROR_SUCCESS &&
           type == REG_BINARY && got == size;
}

std::vector<BYTE> Bytes(std::initializer_list<int> list) {
    std::vector<BYTE> v;
    for (int b : list) v.push_back(BYTE(b));
    return v;
}

std::string HexOf(const std::vector<BYTE>& data) {
    std::string out;
    // Two digits and the terminator.
    char buf[3];
    for (BYTE b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use Base() without
    // checking it.
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kBase, m_base.Out()), ERROR_SUCCESS);
    }
    HKEY Base() const { return m_base.Get(); }

    // Declared before m_base, so it is set up first and taken down last: the base key is opened
    // and closed while the test environment is in place.
    qlm::test::ScopedTestEnv m_env;
    KeyHolder m_base;
};

TEST_F(RegistryTest, NamesIgnoreAsciiCaseAndKeepTheirSpelling) {
    KeyHolder key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(Base(), "MixedCase\\Inner", key.Out(), &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_TRUE(qlm::RegWriteDword(key.Get(), "Width", 7));
    ASSERT_TRUE(qlm::RegWriteDword(key.Get(), "WIDTH", 8)); // same value, spelling kept

    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {
        {"Software\\Quenra Systems\\Test\\MixedCase\\Inner", true},
        {"SOFTWARE\\quenra systems\\TEST\\mixedcase\\INNER", true},
        {"\\Software\\\\Quenra Systems\\Test\\MixedCase\\Inner\\", true},
        {"Software\\Quenra Systems\\Test\\MixedCase\\Inner\\Missing", false},
        {"Software\\Quenra Systems\\Test\\MixedCase Inner", false},
    };
    // Leading, doubled and trailing backslashes are ignored, but a blank in place of a backslash
    // makes one longer name, which does not exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KeyHolder k;
        LSTATUS st = RegOpenKeyEx(HKEY_CURRENT_USER, c.path, k.Out());
        ASSERT_EQ(st, c.found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (!c.found) continue;
        DWORD v = 0;
        EXPECT_TRUE(qlm::RegReadDword(k.Get(), "width", &v));
        // 8 shows that the second write replaced the value of the first instead of adding another.
        EXPECT_EQ(v, 8u);
    }

    KeyHolder limit;
    // The limit for one key name is 255 bytes: 255 is accepted and 256 refused.
    EXPECT_EQ(RegCreateKeyEx(Base(), std::string(255, 'k').c_str(), limit.Out()), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyEx(Base(), std::string(256, 'k').c_str(), limit.Out()),
              ERROR_INVALID_PARAMETER);
    // The upper-case spelling deletes the key made in lower case. It has to go, or it would turn
    // up in the list of names below.
    EXPECT_EQ(RegDeleteKey(Base(), std::string(255, 'K').c_str()), ERROR_SUCCESS);

    // Only ASCII letters fold: these are two keys.
    KeyHolder upper, lower;
    ASSERT_EQ(RegCreateKeyEx(Base(), "\xC3\x84", upper.Out(), &disposition), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyEx(Base(), "\xC3\xA4", lower.Out(), &disposition), ERROR_SUCCESS);
    // Bytes above 0x7F are compared as they are. With folding, the second call would have opened
    // the first key.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    ASSERT_EQ(RegCreateKeyEx(Base(), "mixedCASE", key.Out(), &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    std::string name;
    std::vector<std::string> names;
    for (DWORD i = 0; RegEnumKey(Base(), i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
    // MixedCase keeps its first spelling although it was opened as mixedCASE. The other two
    // follow, since their first byte 0xC3 is greater than any ASCII letter.
    EXPECT_EQ(names, (std::vector<std::string>{"MixedCase", "\xC3\x84", "\xC3\xA4"}));
    // key now refers to MixedCase itself. Width was written to Inner, and enumeration does not go
    // down into sub-keys.
    ASSERT_EQ(RegEnumValue(key.Get(), 0, &name), ERROR_NO_MORE_ITEMS);
    KeyHolder inner;
    ASSERT_EQ(RegOpenKeyEx(key.Get(), "inner", inner.Out()), ERROR_SUCCESS);
    ASSERT_EQ(RegEnumValue(inner.Get(), 0, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Width");
}

TEST_F(RegistryTest, QueryValueReportsSizesLikeTheOriginal) {
    ASSERT_TRUE(qlm::RegWriteString(Base(), "Text", "abc"));
    struct Case {
        bool withBuffer;
        DWORD given;
        LSTATUS status;
        DWORD reported;
    };
    const Case cases[] = {
        {false, 0, ERROR_SUCCESS, 4},   // size only; the terminator counts
        {true, 0, ERROR_MORE_DATA, 4},  // too small: the size needed
        {true, 3, ERROR_MORE_DATA, 4},
        {true, 4, ERROR_SUCCESS, 4},
        {true, 100, ERROR_SUCCESS, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.withBuffer << " " << c.given);
        BYTE buf[100];
        // The fill pattern makes a write into the buffer visible when the call reports
        // ERROR_MORE_DATA.
        std::memset(buf, 0xEE, sizeof buf);
        DWORD type = REG_NONE, size = c.given;
        EXPECT_EQ(RegQueryValueEx(Base(), "TEXT", &type, c.withBuffer ? buf : nullptr, &size),
                  c.status);
        EXPECT_EQ(type, REG_SZ);
        // The size is reported in every case: 3 characters and the terminator make 4, whether the
        // caller gave 0, 3 or 100.
        EXPECT_EQ(size, c.reported);
        if (c.status == ERROR_SUCCESS && c.withBuffer) {
            EXPECT_STREQ(reinterpret_cast<const char*>(buf), "abc");
        }
        if (c.status == ERROR_MORE_DATA) {
            EXPECT_EQ(buf[0], 0xEE); // untouched
        }
    }
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueEx(Base(), "Missing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    BYTE buf[4];
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueEx(Base(), "Text", nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, ConvenienceFormsCheckTheType) {
    // The zero bytes inside must survive, so the length has to come from the stored size and not
    // from a terminator.
    const std::vector<BYTE> blob = Bytes({0, 1, 0, 2});
    ASSERT_TRUE(qlm::RegWriteBinary(Base(), "Bin", blob.data(), DWORD(blob.size())));
    ASSERT_TRUE(qlm::RegWriteBinary(Base(), "Empty", nullptr, 0));
    ASSERT_TRUE(qlm::RegWriteString(Base(), "Sz", "\xE5\x9B\xBE\xE5\x83\x8F")); // UTF-8 kept
    ASSERT_TRUE(qlm::RegWriteDword(Base(), "Dw", 0xA1B2C3D4));
    const BYTE shortDword[2] = {1, 2};
    // The raw call stores a REG_DWORD of 2 bytes without complaint. The check is left to
    // RegReadDword, which refuses it below because it wants the type and 4 bytes.
    ASSERT_EQ(RegSetValueEx(Base(), "ShortDw", REG_DWORD, shortDword, 2), ERROR_SUCCESS);

    std::vector<BYTE> bin;
    std::string text;
    DWORD dw = 0;
    EXPECT_TRUE(qlm::RegReadBinary(Base(), "Bin", &bin));
    EXPECT_EQ(bin, blob);
    // bin still holds the four bytes of the previous read, so an empty result shows that the
    // output is replaced and not appended to.
    EXPECT_TRUE(qlm::RegReadBinary(Base(), "Empty", &bin));
    EXPECT_TRUE(bin.empty());
    EXPECT_TRUE(qlm::RegReadString(Base(), "Sz", &text));
    EXPECT_EQ(text, "\xE5\x9B\xBE\xE5\x83\x8F");
    EXPECT_TRUE(qlm::RegReadDword(Base(), "Dw", &dw));
    EXPECT_EQ(dw, 0xA1B2C3D4u);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(Base(), "Dw", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);

    EXPECT_FALSE(qlm::RegReadBinary(Base(), "Sz", &bin));
    EXPECT_FALSE(qlm::RegReadString(Base(), "Bin", &text));
    EXPECT_FALSE(qlm::RegReadDword(Base(), "Bin", &dw));
    EXPECT_FALSE(qlm::RegReadDword(Base(), "ShortDw", &dw));
    EXPECT_FALSE(qlm::RegReadString(Base(), "Missing", &text));
}

TEST_F(RegistryTest, DefaultValueHasTheEmptyName) {
    DWORD size = 0;
    // A null name means the default value, which does not exist until it is written.
    EXPECT_EQ(RegQueryValueEx(Base(), nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(qlm::RegWriteString(Base(), nullptr, "default"));
    ASSERT_TRUE(qlm::RegWriteString(Base(), "Named", "named"));
    std::string text;
    // Written with a null name and read with an empty one: both mean the same value.
    EXPECT_TRUE(qlm::RegReadString(Base(), "", &text));
    EXPECT_EQ(text, "default");
    // Starts as "x" so that an empty name afterwards must have come from the call.
    std::string name = "x";
    ASSERT_EQ(RegEnumValue(Base(), 0, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "");
    ASSERT_EQ(RegDeleteValue(Base(), ""), ERROR_SUCCESS);
    EXPECT_FALSE(qlm::RegReadString(Base(), nullptr, &text));
    // Deleting with an empty name removes only the default value, not the other values of the key.
    EXPECT_TRUE(qlm::RegReadString(Base(), "Named", &text));
    EXPECT_EQ(RegDeleteValue(Base(), ""), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationIsInNameOrder) {
    // Made out of order and in mixed case on purpose. By plain byte order GAMMA would come before
    // beta; the expected order ignores case.
    for (const char* k : {"beta", "Alpha", "GAMMA", "delta"}) {
        KeyHolder sub;
        ASSERT_EQ(RegCreateKeyEx(Base(), k, sub.Out()), ERROR_SUCCESS);
    }
    for (const char* v : {"zeta", "Eta", "theta"}) ASSERT_TRUE(qlm::RegWriteDword(Base(), v, 1));

    std::vector<std::string> keys, values;
    std::string name;
    DWORD i = 0;
    for (; RegEnumKey(Base(), i, &name) == ERROR_SUCCESS; ++i) keys.push_back(name);
    // i has stopped at 4, the first index past the four keys. Running off the end has its own
    // status, apart from real errors.
    EXPECT_EQ(RegEnumKey(Base(), i, &name), ERROR_NO_MORE_ITEMS);
    DWORD type = 0;
    std::vector<BYTE> data;
    for (i = 0; RegEnumValue(Base(), i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
        values.push_back(name);
        EXPECT_EQ(type, REG_DWORD);
        // A dword is stored with its low byte first, so 1 becomes 01 00 00 00.
        EXPECT_EQ(data, Bytes({1, 0, 0, 0}));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "delta", "GAMMA"}));
    EXPECT_EQ(values, (std::vector<std::string>{"Eta", "theta", "zeta"}));
}

TEST_F(RegistryTest, DeletingKeys) {
    KeyHolder leaf;
    ASSERT_EQ(RegCreateKeyEx(Base(), "Tree\\Branch\\Leaf", leaf.Out()), ERROR_SUCCESS);
    ASSERT_TRUE(qlm::RegWriteDword(leaf.Get(), "v", 1));
    KeyHolder tree;
    ASSERT_EQ(RegOpenKeyEx(Base(), "Tree", tree.Out()), ERROR_SUCCESS);
    ASSERT_TRUE(qlm::RegWriteDword(tree.Get(), "top", 1));

    // RegDeleteKey takes only a key without sub-keys; a whole branch needs RegDeleteTree.
    EXPECT_EQ(RegDeleteKey(Base(), "Tree"), ERROR_ACCESS_DENIED); // has sub-keys
    EXPECT_EQ(RegDeleteKey(Base(), "Tree\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, nullptr), ERROR_ACCESS_DENIED); // the hive
    ASSERT_EQ(RegDeleteKey(Base(), "Tree\\Branch\\Leaf"), ERROR_SUCCESS);

    // Without a sub-key the tree is emptied and the key stays.
    KeyHolder again;
    ASSERT_EQ(RegCreateKeyEx(Base(), "Tree\\Branch\\Leaf2", again.Out()), ERROR_SUCCESS);
    // Emptied through its own handle, which must stay usable for the two checks that follow.
    ASSERT_EQ(RegDeleteTree(tree.Get(), nullptr), ERROR_SUCCESS);
    std::string name;
    EXPECT_EQ(RegEnumKey(tree.Get(), 0, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValue(tree.Get(), 0, &name), ERROR_NO_MORE_ITEMS);

    // Branch went with the emptied tree, so this call makes both levels again below the Tree key
    // that stayed.
    ASSERT_EQ(RegCreateKeyEx(Base(), "Tree\\Branch\\Leaf3", again.Out()), ERROR_SUCCESS);
    // With a name given, the key itself goes too, and the name ignores case here as well.
    ASSERT_EQ(RegDeleteTree(Base(), "TREE"), ERROR_SUCCESS);
    KeyHolder gone;
    EXPECT_EQ(RegOpenKeyEx(Base(), "Tree", gone.Out()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(Base(), "Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandleOfDeletedKeyNeverReachesANewOne) {
    KeyHolder old;
    ASSERT_EQ(RegCreateKeyEx(Base(), "Gone", old.Out()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(Base(), "Gone"), ERROR_SUCCESS);
    KeyHolder fresh;
    // The same path exists again from here on. A handle that merely remembered its path would now
    // reach this new key and its value 5.
    ASSERT_EQ(RegCreateKeyEx(Base(), "Gone", fresh.Out()), ERROR_SUCCESS);
    ASSERT_TRUE(qlm::RegWriteDword(fresh.Get(), "v", 5));

    DWORD size = 0;
    std::string name;
    KeyHolder sub;
    EXPECT_EQ(RegQueryValueEx(old.Get(), "v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(old.Get(), "v", REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyEx(old.Get(), "Sub", sub.Out()), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValue(old.Get(), 0, &name), ERROR_KEY_DELETED);
    // The handle of a deleted key must still be closed once. The second close is refused, and the
    // slot is then cleared so that the holder does not close it again.
    EXPECT_EQ(RegCloseKey(old.Get()), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(old.Get()), ERROR_INVALID_HANDLE);
    *old.Out() = nullptr;

    // Handles of a store that was closed are refused, the predefined ones stay.
    qlm::RegistryReset();
    EXPECT_EQ(RegQueryValueEx(fresh.Get(), "v", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    KeyHolder reopened;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kBase, reopened.Out()), ERROR_SUCCESS);
    // The missing value is the proof: the predefined handle was accepted and the store was
    // searched, where a stale handle gives ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "none", nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HivesAreSeparateFiles) {
    KeyHolder machine;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kBase, machine.Out()), ERROR_SUCCESS);
    ASSERT_TRUE(qlm::RegWriteDword(machine.Get(), "Where", 2));
    // Same path and same value name as in the machine hive, written later. If the hives shared
    // their data, the read below would give 1.
    ASSERT_TRUE(qlm::RegWriteDword(Base(), "Where", 1));
    DWORD v = 0;
    EXPECT_TRUE(qlm::RegReadDword(machine.Get(), "Where", &v));
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(qlm::RegistryFolder(1), m_env.RegistryDir());
    EXPECT_EQ(access((m_env.RegistryDir() + "/user.db").c_str(), F_OK), 0);
    EXPECT_EQ(access((m_env.RegistryDir() + "/machine.db").c_str(), F_OK), 0);
}

TEST_F(RegistryTest, ThreadsShareTheStore) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 100;
    std::vector<std::thread> threads;
    // The threads only count their failures; the count is checked once after all of them are
    // joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string name = "T" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                KeyHolder key;
                DWORD v = 0;
                if (RegCreateKeyEx(HKEY_CURRENT_USER, kBase, key.Out()) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                // The inner block ends the transaction before thread 0 writes its own value below.
                // Otherwise that write would be rolled back too.
                if (t == 0) {
                    // Rolled back: none of it may reach the other threads' values.
                    qlm::RegTransaction tx(key.Get());
                    qlm::RegWriteDword(key.Get(), "Dropped", DWORD(i));
                }
                if (!qlm::RegWriteDword(key.Get(), name.c_str(), DWORD(i)) ||
                    !qlm::RegReadDword(key.Get(), name.c_str(), &v) || v != DWORD(i))
                    ++failures;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    DWORD v = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(qlm::RegReadDword(Base(), ("T" + std::to_string(t)).c_str(), &v));
        // Each thread writes 0 to 99 under its own name, so 99 must remain.
        EXPECT_EQ(v, DWORD(kRounds - 1));
    }
    EXPECT_FALSE(qlm::RegReadDword(Base(), "Dropped", &v));
}

TEST_F(RegistryTest, NestedTransactions) {
    {
        qlm::RegTransaction outer(HKEY_CURRENT_USER);
        ASSERT_TRUE(outer.Active());
        ASSERT_TRUE(qlm::RegWriteDword(Base(), "Outer", 1));
        {
            qlm::RegTransaction inner(Base());
            ASSERT_TRUE(qlm::RegWriteDword(Base(), "Inner", 1));
            // Committing the inner transaction only hands its writes to the outer one; they last
            // because outer commits further down.
            EXPECT_TRUE(inner.Commit());
        }
        {
            // Left without a commit, so its write alone is undone while those of outer and inner
            // stay.
            qlm::RegTransaction dropped(Base());
            ASSERT_TRUE(qlm::RegWriteDword(Base(), "Dropped", 1));
        }
        DWORD v = 0;
        EXPECT_TRUE(qlm::RegReadDword(Base(), "Inner", &v)); // own writes are seen
        EXPECT_FALSE(qlm::RegReadDword(Base(), "Dropped", &v));
        EXPECT_TRUE(outer.Commit());
        // A transaction commits once; a further call returns false.
        EXPECT_FALSE(outer.Commit());
    }
    {
        qlm::RegTransaction rolledBack(HKEY_CURRENT_USER);
        ASSERT_TRUE(qlm::RegWriteDword(Base(), "Lost", 1));
        // Declared after rolledBack, so it is destroyed first and the nesting ends in the right
        // order.
        qlm::RegTransaction inner(HKEY_CURRENT_USER);
        ASSERT_TRUE(qlm::RegWriteDword(Base(), "LostToo", 1));
        EXPECT_TRUE(inner.Commit()); // only the outermost commits
    }
    DWORD v = 0;
    EXPECT_TRUE(qlm::RegReadDword(Base(), "Outer", &v));
    EXPECT_TRUE(qlm::RegReadDword(Base(), "Inner", &v));
    EXPECT_FALSE(qlm::RegReadDword(Base(), "Dropped", &v));
    // The outer transaction was never committed, so both writes are gone, even the one whose inner
    // commit returned true.
    EXPECT_FALSE(qlm::RegReadDword(Base(), "Lost", &v));
    EXPECT_FALSE(qlm::RegReadDword(Base(), "LostToo", &v));
}

// Forks a child that writes "Child" = 2 and returns its exit code (0 when the
// write succeeded).
int ForkAndWrite() {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        alarm(20); // a hang fails the test instead of the run
        KeyHolder key;
        bool ok = RegOpenKeyEx(HKEY_CURRENT_USER, kBase, key.Out()) == ERROR_SUCCESS &&
                  qlm::RegWriteDword(key.Get(), "Child", 2);
        // _exit leaves without running destructors, exit handlers or the rest of the test program,
        // which belong to the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal gives 128 plus its number, so the alarm shows up as 142 and not as
    // the 1 of a refused write.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RegistryTest, ForkedChildOpensItsOwnConnection) {
    ASSERT_TRUE(qlm::RegWriteDword(Base(), "Before", 1)); // the parent's connection is open
    ASSERT_EQ(ForkAndWrite(), 0);
    DWORD v = 0;
    // The parent reads the child's value through the handle it already had, so both connections
    // reach the same store.
    EXPECT_TRUE(qlm::RegReadDword(Base(), "Child", &v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(qlm::RegWriteDword(Base(), "After", 3));
}

TEST_F(RegistryTest, ChildForkedInsideATransactionIsRefusedTheStore) {
    // The child must neither write into the parent's transaction, nor hang on
    // its lock, nor corrupt it: it is told the store is not available.
    qlm::RegTransaction tx(HKEY_CURRENT_USER);
    ASSERT_TRUE(qlm::RegWriteDword(Base(), "Parent", 1));
    // 1 is the child's own exit code for a refused open or write. A hang would end in the alarm
    // and give a different number.
    EXPECT_EQ(ForkAndWrite(), 1);
    // The parent's transaction must outlive the child's attempt and its exit.
    EXPECT_TRUE(tx.Commit());
    DWORD v = 0;
    EXPECT_FALSE(qlm::RegReadDword(Base(), "Child", &v));
    EXPECT_TRUE(qlm::RegReadDword(Base(), "Parent", &v));
    EXPECT_TRUE(qlm::RegWriteDword(Base(), "After", 3));
    // The refusal applies only while a transaction is open: the same child succeeds once the
    // parent has committed.
    EXPECT_EQ(ForkAndWrite(), 0);
    EXPECT_TRUE(qlm::RegReadDword(Base(), "Child", &v));
}

// --- Across processes -----------------------------------------------------

TEST_F(RegistryTest, BinaryWrittenByAnotherProcessIsReadOnlyWithItsExactSize) {
    std::vector<BYTE> record(32);
    // Gives 1, 8, 15 and so on up to 218, all different, so a shifted or shortened copy would be
    // noticed.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = BYTE(i * 7 + 1);
    const std::string ipc = std::string(kBase) + "\\IPC\\004711";
    ASSERT_EQ(Lmdev({"set", "HKCU", ipc, "Batch Data", "bin", HexOf(record)}), 0);

    KeyHolder key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, ipc.c_str(), key.Out()), ERROR_SUCCESS);
    BYTE buf[64];
    ASSERT_TRUE(ReadExactBinary(key.Get(), "Batch Data", buf, 32));
    EXPECT_EQ(std::vector<BYTE>(buf, buf + 32), record);
    // One byte too few and one too many are both refused, although the second buffer could hold
    // the whole record.
    EXPECT_FALSE(ReadExactBinary(key.Get(), "Batch Data", buf, 31));
    EXPECT_FALSE(ReadExactBinary(key.Get(), "Batch Data", buf, 33));

    std::string out;
    // "user" is another spelling of the hive, and the value name is given in lower case.
    ASSERT_EQ(Lmdev({"get", "user", ipc, "batch data"}, &out), 0);
    EXPECT_EQ(out, HexOf(record) + "\n");
}

TEST_F(RegistryTest, LmdevWritesAndReadsEachType) {
    struct Case {
        const char* type;
        const char* text;
        DWORD storedType;
        std::vector<BYTE> stored;
        const char* printed;
    };
    const Case cases[] = {
        {"dword", "42", REG_DWORD, Bytes({42, 0, 0, 0}), "42 (0x0000002a)"},
        {"dword", "0xFFFFFFFF", REG_DWORD, Bytes({255, 255, 255, 255}),
         "4294967295 (0xffffffff)"},
        {"sz", "\xE5\x9B\xBE a", REG_SZ, Bytes({0xE5, 0x9B, 0xBE, ' ', 'a', 0}), "\xE5\x9B\xBE a"},
        {"sz", "", REG_SZ, Bytes({0}), ""},
        {"bin", "00fF10", REG_BINARY, Bytes({0, 255, 16}), "00ff10"},
        {"bin", "", REG_BINARY, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        // Every case writes the same value, so each one also replaces the type and length of the
        // one before.
        ASSERT_EQ(Lmdev({"set", "HKEY_CURRENT_USER", kBase, "Value", c.type, c.text}), 0);
        DWORD type = REG_NONE;
        BYTE buf[16];
        DWORD size = sizeof buf;
        ASSERT_EQ(RegQueryValueEx(Base(), "Value", &type, buf, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.storedType);
        // size now holds the stored length, so only those bytes are compared. An empty sz still
        // has one byte, its terminator, while an empty bin has none.
        EXPECT_EQ(std::vector<BYTE>(buf, buf + size), c.stored);
        std::string out;
        ASSERT_EQ(Lmdev({"get", "hkcu", kBase, "Value"}, &out), 0);
        EXPECT_EQ(out, std::string(c.printed) + "\n");
    }

    std::string dump;
    ASSERT_TRUE(qlm::RegWriteDword(Base(), "Count", 3));
    // Starts two levels above the base key, so finding it in the output shows that the dump goes
    // down into sub-keys.
    ASSERT_EQ(Lmdev({"dump", "HKCU", "Software"}, &dump), 0);
    EXPECT_NE(dump.find("[HKCU\\Software\\Quenra Systems\\Test]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  \"Count\" (dword) = 3 (0x00000003)\n"), std::string::npos) << dump;

    ASSERT_EQ(Lmdev({"delete", "HKCU", kBase, "Count"}), 0);
    DWORD v = 0;
    EXPECT_FALSE(qlm::RegReadDword(Base(), "Count", &v));
}

TEST_F(RegistryTest, LmdevRefusesBadInput) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit code 2 means the arguments were refused, 1 that they were fine but the key or value
    // does not exist. 4294967296 is one more than a dword can hold, "abc" has an odd number of
    // digits, and a lone backslash names the hive itself, which must not be deleted.
    const Case cases[] = {
        {{"set", "HKCU", kBase, "V", "dword", "12x"}, 2},
        {{"set", "HKCU", kBase, "V", "dword", "0x"}, 2},
        {{"set", "HKCU", kBase, "V", "dword", "4294967296"}, 2},
        {{"set", "HKCU", kBase, "V", "dword", "-1"}, 2},
        {{"set", "HKCU", kBase, "V", "bin", "abc"}, 2},
        {{"set", "HKCU", kBase, "V", "bin", "0g"}, 2},
        {{"set", "HKCU", kBase, "V", "qword", "1"}, 2},
        {{"set", "HKXX", kBase, "V", "sz", "1"}, 2},
        {{"set", "HKCU", kBase, "V", "sz"}, 2},
        {{"delete", "HKCU", "\\"}, 2},
        {{"frobnicate"}, 2},
        {{"get", "HKCU", "Software\\Missing"}, 1},
        {{"get", "HKCU", kBase, "Missing"}, 1},
        {{"delete", "HKCU", "Software\\Missing"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(Lmdev(c.args), c.exitCode);
    }
    // No case may leave a partial write behind, so the base key must still have no value at all.
    std::string name;
    EXPECT_EQ(RegEnumValue(Base(), 0, &name), ERROR_NO_MORE_ITEMS); // nothing written
}

TEST_F(RegistryTest, SubKeyDeletedByAnotherProcess) {
    KeyHolder held;
    ASSERT_EQ(RegCreateKeyEx(Base(), "Shared\\Inner", held.Out()), ERROR_SUCCESS);
    ASSERT_TRUE(qlm::RegWriteDword(held.Get(), "v", 1));

    // Deletes Shared together with Inner below it, while this process still holds a handle to
    // Inner.
    ASSERT_EQ(Lmdev({"delete", "HKCU", std::string(kBase) + "\\Shared"}), 0);
    DWORD v = 0;
    DWORD size = 0;
    EXPECT_FALSE(qlm::RegReadDword(held.Get(), "v", &v));
    // The handle learns of the deletion from the store, though another process made it.
    EXPECT_EQ(RegQueryValueEx(held.Get(), "v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    KeyHolder reopened;
    EXPECT_EQ(RegOpenKeyEx(Base(), "Shared", reopened.Out()), ERROR_FILE_NOT_FOUND);

    // Made again by the other process: the old handle still does not see it.
    ASSERT_EQ(Lmdev({"set", "HKCU", std::string(kBase) + "\\Shared\\Inner", "v", "dword", "2"}),
              0);
    EXPECT_EQ(RegQueryValueEx(held.Get(), "v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // Only opening the path again leads to the new key and its value 2.
    ASSERT_EQ(RegOpenKeyEx(Base(), "Shared\\Inner", reopened.Out()), ERROR_SUCCESS);
    EXPECT_TRUE(qlm::RegReadDword(reopened.Get(), "v", &v));
    EXPECT_EQ(v, 2u);
}

TEST_F(RegistryTest, TransactionOfAnotherProcessIsInvisibleUntilCommit) {
    const std::string path = std::string(kBase) + "\\Pending";
    // The helper creates the key and writes the value inside one transaction, then waits. The hex
    // text 0102 becomes the bytes 1 and 2.
    ChildProcess helper(QLM_PLATFORM_HELPER, {"reg", "hold", path, "Data", "0102"});
    ASSERT_TRUE(helper.Started());
    std::string line;
    ASSERT_TRUE(helper.ReadLine(&line));
    // From this line on the write has been made but not committed, which is the state the next
    // checks need.
    ASSERT_EQ(line, "ready");

    KeyHolder key;
    // Even the key itself is hidden, not just its value, and the lookup returns although the other
    // process has a write pending.
    EXPECT_EQ(RegOpenKeyEx(Base(), "Pending", key.Out()), ERROR_FILE_NOT_FOUND);
    std::string out;
    EXPECT_EQ(Lmdev({"get", "HKCU", path, "Data"}, &out), 1); // nor to a third process

    ASSERT_TRUE(helper.WriteLine("commit"));
    ASSERT_TRUE(helper.ReadLine(&line));
    // Waiting for the answer matters: before it arrives the commit may still be under way.
    ASSERT_EQ(line, "committed");
    ASSERT_EQ(RegOpenKeyEx(Base(), "Pending", key.Out()), ERROR_SUCCESS);
    std::vector<BYTE> data;
    EXPECT_TRUE(qlm::RegReadBinary(key.Get(), "Data", &data));
    EXPECT_EQ(data, Bytes({1, 2}));
    EXPECT_EQ(helper.Finish(), 0);
}

TEST_F(RegistryTest, ProcessKilledInsideTransactionLeavesTheOldValue) {
    const std::vector<BYTE> old = Bytes({0xAA, 0xBB});
    ASSERT_TRUE(qlm::RegWriteBinary(Base(), "Data", old.data(), DWORD(old.size())));
    // The new value is longer than the old one, so a partly applied write would show in the length
    // as well as in the bytes.
    ChildProcess helper(QLM_PLATFORM_HELPER, {"reg", "hold", kBase, "Data", "010203"});
    ASSERT_TRUE(helper.Started());
    std::string line;
    ASSERT_TRUE(helper.ReadLine(&line));
    ASSERT_EQ(line, "ready");
    // 128 + 9 = 137: the helper was killed and had no chance to roll back by itself.
    EXPECT_EQ(helper.Kill(), 128 + SIGKILL);

    std::vector<BYTE> data;
    EXPECT_TRUE(qlm::RegReadBinary(Base(), "Data", &data));
    EXPECT_EQ(data, old);
    // The dead writer's lock went with it.
    EXPECT_EQ(Lmdev({"set", "HKCU", kBase, "Data", "bin", "0c"}), 0);
    EXPECT_TRUE(qlm::RegReadBinary(Base(), "Data", &data));
    EXPECT_EQ(data, Bytes({0x0c}));
}

// Values "A" and "B" and dword "Seq" of one transaction of the loop helper.
void ExpectCompleteLoopRecord(HKEY key) {
    std::vector<BYTE> a, b;
    DWORD seq = 0;
    ASSERT_TRUE(qlm::RegReadBinary(key, "A", &a));
    ASSERT_TRUE(qlm::RegReadBinary(key, "B", &b));
    ASSERT_TRUE(qlm::RegReadDword(key, "Seq", &seq));
    // Must match kLoopValueSize in the helper. An ASSERT here returns only from this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(a.size(), 4096u);
    EXPECT_EQ(a, b);
    // The helper fills both values with the low byte of its counter: with Seq 300 each byte must
    // be 300 - 256 = 44. A mismatch means that the parts come from different commits.
    EXPECT_EQ(std::vector<BYTE>(a.size(), BYTE(seq)), a) << "seq " << seq;
}

TEST_F(RegistryTest, ProcessKilledDuringCommitsLeavesOneCompleteRecord) {
    // The count is far more than the test waits for, so the helper is still committing when it is
    // killed.
    ChildProcess helper(QLM_PLATFORM_HELPER, {"reg", "loop", kBase, "1000000"});
    ASSERT_TRUE(helper.Started());
    std::string line;
    ASSERT_TRUE(helper.ReadLine(&line));
    // The helper says this after its first commit, so a complete record exists before the first
    // read.
    ASSERT_EQ(line, "ready");
    // Read while the other process keeps committing: never half a record.
    for (int i = 0; i < 50; ++i) {
        // One transaction so that the three reads see one snapshot.
        qlm::RegTransaction snapshot(HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(ExpectCompleteLoopRecord(Base()));
    }
    EXPECT_EQ(helper.Kill(), 128 + SIGKILL);
    // Wherever the kill fell, the last finished commit must be there in full and nothing of a
    // later one.
    ASSERT_NO_FATAL_FAILURE(ExpectCompleteLoopRecord(Base()));
    // A write succeeds, so the killed process has left no lock behind.
    EXPECT_TRUE(qlm::RegWriteDword(Base(), "After", 1));
}

TEST_F(RegistryTest, OnlyOneOfRacingProcessesCreatesAKey) {
    constexpr int kKeys = 300;
    const std::string prefix = std::string(kBase) + "\\Race";
    std::vector<std::unique_ptr<ChildProcess>> helpers;
    for (int i = 0; i < 3; ++i) {
        helpers.push_back(std::make_unique<ChildProcess>(
            QLM_PLATFORM_HELPER,
            std::vector<std::string>{"reg", "create-race", prefix, std::to_string(kKeys)}));
        // Checked one by one, as a helper that did not start would never send its line.
        ASSERT_TRUE(helpers.back()->Started());
    }
    std::string line;
    for (auto& h : helpers) {
        ASSERT_TRUE(h->ReadLine(&line));
        // All helpers have opened the store and are waiting before the first one is released, so
        // their loops overlap as far as possible.
        ASSERT_EQ(line, "ready");
    }
    for (auto& h : helpers) ASSERT_TRUE(h->WriteLine("go"));
    std::vector<std::string> results;
    for (auto& h : helpers) {
        ASSERT_TRUE(h->ReadLine(&line));
        // One letter per key, in key order, so position k means the same key in every helper's
        // line.
        ASSERT_EQ(line.size(), std::size_t(kKeys)) << line;
        results.push_back(line);
        EXPECT_EQ(h->Finish(), 0);
    }
    for (int k = 0; k < kKeys; ++k) {
        int created = 0;
        for (const std::string& r : results) {
            EXPECT_NE(r[k], 'E');
            created += r[k] == 'C';
        }
        // For each key one helper must report C and the other two O. Two C would mean that both
        // believed they had made the key, none that the creation went unreported.
        EXPECT_EQ(created, 1) << "key " << k;
    }
}

} // namespace
