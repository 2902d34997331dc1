// Texts of the editor plug-in, kept sorted by id.
#include "plugin_object.h"

namespace qpidll {

namespace {
// PutText places 41101 and 41102 in 64-byte menu fields, so longer wording there is cut.
constexpr qlm::StringEntry kEntries[] = {
    {20093, "Lumivo plug-in mode already running.\nPlease close the Lumivo and try again."},
    {20200, "Unable to get the installation information from Registry.\n\nSuggestion: Please "
            "re-install Quenra Lumivo Pro."},
    {40006, "Unable to create temporary file."},
    {40007, "Unable to create the file."},
    {40008, "Internal memory leak."},
    {40009, "Unable to write data into the file, maybe disk is full."},
    {40010, "Unable to run Quenra Lumivo Pro because memory or system resources are too low."},
    {41101, "Lumivo Pro..."},
    {41102, "&Export"},
    {41103, " Mask"},
    {41105, "(Untitled)"},
};
// Checked while compiling: a new 41104 has to stand between 41103 and 41105.
static_assert(qlm::IdsAscend(kEntries), "string ids must ascend");
const qlm::StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

// Attach keeps the address of this table, so it must remain a static object.
const qlm::StringTable& Strings() { return kTable; }

} // namespace qpidll
