// Texts of the filter plug-in, kept sorted by id.
#include "filter_context.h"

namespace psplugin {

namespace {
// Holds the filter plug-in's English messages and labels in one constant array, wraps it in a
// table and hands that table out through Strings(), so that callers fetch a text by its number.
constexpr qlm::StringEntry kEntries[] = {
    {20093, "The Lumivo Pro plug-in is already engaged.\nPlease close it down and try again."},
    {20200, "Unable to get the installation information from Registry.\n\nSuggestion: Please "
            "re-install Quenra Lumivo Pro."},
    {20203, "Unable to load the library '%s'."},
    {40005, "This filter only supports Grayscale and True Color images."},
    {40006, "Unable to create temporary file."},
    {40007, "Unable to create the file."},
    {40008, "Internal memory leak."},
    {40009, "Unable to write data into the file, disk maybe full."},
    {40010, "Unable to run Quenra Lumivo Pro - system resources are too low."},
    {40302, "Selection Mask"},
    {40303, "Lumivo Pro 3.0 filter plug-in\nHands the current image to Quenra Lumivo Pro.\n"
            "Copyright (C) Quenra Systems."},
    {40304, "Quenra Lumivo Pro"},
};
// Stops the build when an entry breaks the id order; put a new text at the place of its number,
// not at the end.
static_assert(qlm::IdsAscend(kEntries), "string ids must ascend");
const qlm::StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const qlm::StringTable& Strings() { return kTable; }

} // namespace psplugin
