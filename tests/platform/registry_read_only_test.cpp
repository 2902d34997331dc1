/*
 * Checks a registry store whose folder has been made read-only: reading goes on, while each kind
 * of write is refused with ERROR_ACCESS_DENIED and the system's error is kept as the cause. The
 * value is written first, the store closed, the folder locked and the store opened again; that
 * order is needed because the setup itself writes. The same is then checked from outside through
 * lmdev.
 */
#include "registry.h"

#include "child_process.h"
#include "read_only_folder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr const char* kBase = "Software\\Quenra Systems\\Test";

// Closes its handle at the end of the scope, also when an ASSERT leaves the test early.
struct Key {
    HKEY handle = nullptr;
    ~Key() {
        if (handle)
            RegCloseKey(handle);
    }
};

// Runs lmdev reg; its output (errors included) and exit code.
int LmdevReg(std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), "reg");
    const qlm::test::ProgramRun run = qlm::test::RunToEnd(QLM_LMDEV, args);
    *output = run.output;
    return run.code;
}

TEST(RegistryReadOnly, StoreThatCannotBeWrittenIsReadAndRefusesEveryWriteWithTheCause) {
    qlm::test::ScopedTestEnv env;
    {
        Key key;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kBase, &key.handle), ERROR_SUCCESS);
        ASSERT_TRUE(qlm::RegWriteDword(key.handle, "Width", 7));
    }
    // Closed, so the store is one file again, as a clean exit leaves it.
    qlm::RegistryReset();
    qlm::test::ReadOnlyFolder readOnly(env.RegistryDir());
    // Where the folder cannot be made read-only the writes would succeed, so the test is skipped
    // with the reason.
    if (!readOnly.Active())
        GTEST_SKIP() << readOnly.Why();
    const std::string cause = std::strerror(readOnly.Error());

    Key key;
    // A new handle is needed, since RegistryReset closed the store the first one belonged to.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kBase, &key.handle), ERROR_SUCCESS);
    DWORD width = 0;
    EXPECT_TRUE(qlm::RegReadDword(key.handle, "Width", &width));
    EXPECT_EQ(width, 7u);

    const struct {
        const char* what;
        std::function<LSTATUS()> write;
    } writes[] = {
        {"set", [&] { return RegSetValueEx(key.handle, "Width", REG_DWORD, nullptr, 0); }},
        {"create",
         [&] {
             Key sub;
             return RegCreateKeyEx(key.handle, "New", &sub.handle);
         }},
        {"delete value", [&] { return RegDeleteValue(key.handle, "Width"); }},
        {"delete tree", [&] { return RegDeleteTree(HKEY_CURRENT_USER, kBase); }},
    };
    for (const auto& w : writes) {
        EXPECT_EQ(w.write(), ERROR_ACCESS_DENIED) << w.what;
        // The status is the same for all four writes; RegLastCause keeps the underlying errno
        // value.
        EXPECT_EQ(qlm::RegLastCause(), readOnly.Error()) << w.what;
    }
    {
        qlm::RegTransaction transaction(HKEY_CURRENT_USER);
        EXPECT_FALSE(transaction.Active());
        EXPECT_EQ(qlm::RegLastCause(), readOnly.Error());
    }
    EXPECT_TRUE(qlm::RegReadDword(key.handle, "Width", &width));
    EXPECT_EQ(width, 7u);
    // A successful call sets the cause back to 0, so it must be fetched right after the failure.
    EXPECT_EQ(qlm::RegLastCause(), 0);

    // The driver reads the value and names the cause of a refused write.
    std::string output;
    EXPECT_EQ(LmdevReg({"get", "HKCU", kBase, "Width"}, &output), 0) << output;
    EXPECT_NE(output.find("7"), std::string::npos) << output;
    EXPECT_EQ(LmdevReg({"set", "HKCU", kBase, "Width", "dword", "9"}, &output), 1) << output;
    // lmdev runs as its own process, so the cause can only be recognised by its strerror text.
    EXPECT_NE(output.find(cause), std::string::npos) << output;
    qlm::RegistryReset();
}

} // namespace
