// What the extension, launcher and registrar tests share: a fresh store with
// an install folder that holds the fake program as "qlmpro" and is named by
// "Installer\Path", the hand-over records written, the fake's log and the
// debug traces.
#pragma once

#include "debug_output.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlm::test {

inline constexpr const char* kTestProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";
inline constexpr const char* kTestInstallerKey =
    "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";

// Sets the REG_SZ value "Path" (or another) of a machine-hive key.
void SetMachineValue(const char* key, const std::string& value, const char* name = "Path");

class InstallFolderTest : public ::testing::Test {
protected:
    InstallFolderTest();
    ~InstallFolderTest() override;

    static void SetInstallerPath(const std::string& folder);
    // The hand-over records under the current user's product key.
    static std::vector<std::string> Records();
    // A record's "FileList", or "<none>" without the record.
    static std::string FileList(const std::string& digits);
    // The fake's log once it recorded "done" runs times (10 s at most).
    std::vector<std::string> WaitForRuns(int runs) const;
    // The traces from the first one equal to first on.
    std::vector<std::string> TracesFrom(const std::string& first) const;

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    std::vector<std::string> traces;
    std::string m_install; // without a trailing "/"

private:
    std::string m_oldFolder;
    DebugOutputSink m_previousSink;
};

} // namespace qlm::test
