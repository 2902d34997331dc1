/*
 * Checks that a protected secret comes back unchanged, and that a blob altered, cut, extended or
 * made under another key is refused. Each test sets up its own ScopedTestEnv first, and KeyFile
 * looks the path up on every call, so it follows the environment in force. The last test forks
 * children to check that concurrent first use settles on one key.
 */
#include "secret.h"

#include "registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string KeyFile() { return qlm::RegistryFolder(1) + "/secret.key"; }

// std::search finds an empty text at the start of a blob, so without the guard the empty case
// would count as a leak.
bool Contains(const std::vector<BYTE>& blob, const std::string& text) {
    return !text.empty() && std::search(blob.begin(), blob.end(), text.begin(), text.end()) !=
                                blob.end();
}

TEST(SecretTest, RoundTripsAnyText) {
    qlm::test::ScopedTestEnv env;
    const std::string cases[] = {
        "",
        "hunter2",
        "\xE5\xAF\x86\xE7\xA0\x81\xE6\xB5\x8B\xE8\xAF\x95", // Chinese
        std::string("with\0zero", 9),
        std::string(5000, 'x'),
    };
    for (const std::string& clear : cases) {
        SCOPED_TRACE(clear.size());
        std::vector<BYTE> blob = qlm::ProtectSecret(clear);
        // A blob is 32 bytes longer than its text, so the 7 bytes of hunter2 give 39.
        ASSERT_EQ(blob.size(), clear.size() + 32);
        EXPECT_FALSE(Contains(blob, clear));
        EXPECT_NE(qlm::ProtectSecret(clear), blob); // a fresh nonce each time
        std::optional<std::string> back = qlm::UnprotectSecret(blob);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, clear);
    }
    struct stat st {};
    ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(SecretTest, DamagedOrForeignBlobIsRefused) {
    qlm::test::ScopedTestEnv env;
    const std::vector<BYTE> blob = qlm::ProtectSecret("password");
    ASSERT_FALSE(blob.empty());
    for (std::size_t i = 0; i < blob.size(); ++i) {
        std::vector<BYTE> bad = blob;
        bad[i] ^= 0x01;
        EXPECT_FALSE(qlm::UnprotectSecret(bad).has_value()) << "byte " << i;
    }
    // The whole blob is 8 + 32 = 40 bytes; 31 falls just short of the fixed part, 39 loses only
    // the last byte.
    for (std::size_t len : {std::size_t(0), std::size_t(4), std::size_t(31), blob.size() - 1}) {
        EXPECT_FALSE(qlm::UnprotectSecret({blob.begin(), blob.begin() + long(len)}).has_value())
            << "length " << len;
    }
    std::vector<BYTE> longer = blob;
    longer.push_back(0);
    EXPECT_FALSE(qlm::UnprotectSecret(longer).has_value());

    qlm::test::ScopedTestEnv otherUser; // another key
    EXPECT_FALSE(qlm::UnprotectSecret(blob).has_value());
    EXPECT_NE(access(KeyFile().c_str(), F_OK), 0); // reading makes no key
}

TEST(SecretTest, KeyFileOthersCanReadIsNotUsed) {
    qlm::test::ScopedTestEnv env;
    const std::vector<BYTE> blob = qlm::ProtectSecret("password");
    ASSERT_FALSE(blob.empty());
    ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
    EXPECT_FALSE(qlm::UnprotectSecret(blob).has_value());
    EXPECT_TRUE(qlm::ProtectSecret("password").empty());
}

TEST(SecretTest, RacingProcessesShareOneKey) {
    qlm::test::ScopedTestEnv env;
    int go[2], results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    constexpr int kChildren = 4;
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A child that kept its copy of the write end would never see end of file and would
            // hang in read.
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1); // released together when the parent closes it
            std::vector<BYTE> blob = qlm::ProtectSecret("shared");
            // 6 bytes of text plus 32 make 38, small enough for one atomic pipe write, so the
            // children's blobs don't mix.
            bool ok = blob.size() == 38 && write(results[1], blob.data(), 38) == 38;
            _exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    // The read loop below ends only once every write end is closed, the parent's included.
    close(results[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The spare byte, 153 for 4 blobs of 38, lets surplus output push got past 152 and fail the
    // check.
    std::vector<BYTE> all(38 * kChildren + 1);
    ssize_t got = 0, n;
    while ((n = read(results[0], all.data() + got, all.size() - std::size_t(got))) > 0) got += n;
    close(results[0]);
    ASSERT_EQ(got, 38 * kChildren);
    for (int i = 0; i < kChildren; ++i) {
        std::vector<BYTE> blob(all.begin() + i * 38, all.begin() + (i + 1) * 38);
        EXPECT_EQ(qlm::UnprotectSecret(blob), std::optional<std::string>("shared"));
    }
}

} // namespace
