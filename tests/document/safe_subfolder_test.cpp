// Sub-folders from the preferences that pages may copy images and sounds to.
#include "cell_image_source.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeSubfolder, OnlyFoldersBelowThePage) {
    const struct {
        const char* folder;
        bool safe;
    } cases[] = {
        {"", true},           {"images/", true},     {"a/b/", true},    {"a..b/", true},
        {"../", false},       {"..", false},         {"a/../", false},  {"a/..", false},
        {"/tmp/", false},     {"a\\b/", false},      {"..\\", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qlm::IsSafeSubfolder(c.folder), c.safe) << '"' << c.folder << '"';
}

} // namespace
