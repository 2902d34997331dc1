// Texts of the visual open library, kept sorted by id.
#include "qvofn/strings.h"

namespace qlm {

namespace {
constexpr StringEntry kEntries[] = {
    {101, "Visual Insert"},
    {102, "Small Fonts"},
    {103, "Pixels"},
    {105, "%s\nThis file cannot be found.\nMake sure that the correct path and file name are given."},
    {106, "%s\nInvalid file name."},
    {107, "The file name is too long."},
    {108, "VOCacheGroup"},
    {109, "ROpen"},
    {110, "%s\nThis path cannot be found."},
    {301, "System error."},
    {302, "Insufficient memory."},
    {303, "Unable to view the desktop folder."},
    {304, "Failed to create a window."},
    {2402, "Last Folder Visited"},
    {2403, "Up One Level"},
    {2404, "Refresh"},
    {2405, "View Menu"},
    {2406, "Keep Opening"},
};
static_assert(IdsAscend(kEntries), "string ids must ascend");
const StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const StringTable& VisualOpenStrings() {
    return kTable;
}

} // namespace qlm
