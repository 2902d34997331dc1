// Handing a batch or web-page batch run to a second copy of the program: a
// new hand-over record with the batch values, a list file in the shared
// hand-over place, and the second copy started with the switch, the
// record's six digits, "/fls" and the list file. This copy keeps running.
#pragma once

#include "wintypes.h"

#include <functional>
#include <string>
#include <vector>

namespace qlm {

// The numbers of the record search come from one generator seeded once
// from the clock; every try draws the next number (seeding again on each
// try would give the same number every time).
using HandoverClock = unsigned long long (*)();
// Tests fix the clock; the generator is seeded again on its next draw.
// Null goes back to the system clock.
void SetHandoverClock(HandoverClock clock);
unsigned DrawHandoverNumber();

// How the second copy is started: the program and the argument vector it
// gets (argv[0], the program, first). Tests install their own; null goes
// back to starting the running program.
using SecondCopyStarter =
    std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
void SetSecondCopyStarter(SecondCopyStarter starter, const std::string& program = {});

// Writes the hand-over for a batch (url false) or web-page batch (url true)
// from the settings store's values, with the list text (full paths each
// followed by "|"), calls saveSettings so that the second copy starts with
// this copy's settings, and starts it. Every failure shows its message
// (parented to owner) and leaves neither record nor list file. TRUE when
// the second copy was started.
BOOL HandBatchToSecondCopy(HWND owner, bool url, const std::string& listText,
                           const std::function<void()>& saveSettings);

} // namespace qlm
