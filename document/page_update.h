// Updating an existing HTML page with the document's current table: the
// page's lines are kept as they are, except the generated blocks (table,
// script, sound list, variables), which are replaced or inserted. The page is
// handled as raw bytes in whatever character set it was written; only the
// line ends (CRLF), the case of "</HEAD>" and "</BODY>" and the generated
// blocks change.
#pragma once

#include "wintypes.h"

#include <functional>
#include <string>
#include <string_view>

namespace qlm {

// Message shown when the page cannot take the table: no "</HEAD>", no
// "</BODY>" where the table must be inserted, or a generated block whose end
// line is missing.
inline constexpr UINT kPageMarkersMissingMessage = 61283;
// Question asked before a table is inserted rather than replaced.
inline constexpr UINT kPageInsertQuestion = 61282;

struct PageUpdateResult {
    UINT error = 0;         // 0, or the message to show (61283); page is then empty
    std::string page;       // the updated page
    bool askInsert = false; // ask 61282 before writing: no table of this key was met
};

// The update as a text transform. newBlock is the table block as the page
// writer builds it for a saved page (output kind 0); tableKey the document's
// table key; hasRolloverAudio whether the document's page has sounds.
PageUpdateResult UpdatePageText(std::string_view page, std::string_view newBlock,
                                std::string_view tableKey, bool hasRolloverAudio);

// Writes the bytes beside the page and renames them into place, so a failure
// leaves the old page as it was. FALSE on any failure.
BOOL WritePageFile(const std::string& path, std::string_view bytes);

struct PageFileUpdate {
    int result = -1;  // 1 written, 0 the user declined, -1 failure
    UINT message = 0; // with -1: 61283, or 0 for a file that could not be read or written
};

// Reads the page, updates it and writes it back. confirmInsert is asked when
// the table would be inserted (question 61282); false leaves the page as it was.
PageFileUpdate UpdatePageFile(const std::string& path, std::string_view newBlock,
                              std::string_view tableKey, bool hasRolloverAudio,
                              const std::function<bool()>& confirmInsert);

} // namespace qlm
