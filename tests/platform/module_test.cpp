#include "module.h"

#include <gtest/gtest.h>

namespace {

TEST(Module, HandlesAndFileNames) {
    const std::string program = qlm::GetModuleFileName(nullptr);
    EXPECT_NE(program.find("platform_tests"), std::string::npos) << program;
    EXPECT_EQ(qlm::GetModuleFileName(qlm::GetProgramInstance()), program);

    // A function of the platform library leads to the library.
    const HINSTANCE core =
        qlm::GetModuleHandleOf(reinterpret_cast<const void*>(&qlm::GetModuleFileName));
    ASSERT_NE(core, nullptr);
    EXPECT_NE(core, qlm::GetProgramInstance());
    EXPECT_NE(qlm::GetModuleFileName(core).find("libqlmplatform"), std::string::npos);

    // Not the start of a module.
    EXPECT_EQ(
        qlm::GetModuleFileName(reinterpret_cast<HINSTANCE>(reinterpret_cast<char*>(core) + 16)),
        "");
    EXPECT_EQ(qlm::GetModuleHandleOf(nullptr), nullptr);
}

} // namespace
