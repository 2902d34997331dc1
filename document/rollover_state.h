// The process-wide rollover state shared by the document, the rollover bar,
// the page writer and the rollover data files: the current event, whether
// each event is offered in the page, and the scope chosen in the bar.
#pragma once

#include "wintypes.h"

// Mouse events of a rollover.
enum RolloverEvent : int {
    kRolloverOver = 0,
    kRolloverClick = 1,
    kRolloverDown = 2,
    kRolloverOut = 3,
};
inline constexpr int kRolloverEventCount = 4;

// The scope as the data files store it (the document's own flag is 0 for
// rollover cells and 1 for all cells).
inline constexpr int kRolloverScopeNone = 0;
inline constexpr int kRolloverScopeCells = 1;
inline constexpr int kRolloverScopeAll = 2;

namespace qlm {

// Negative until the first rollover data object takes it from the
// preferences.
int CurrentRolloverEvent();
void SetCurrentRolloverEvent(int event);

// 1 when the event is offered in the page; events outside 0..3 answer 0.
int RolloverEventEnabled(int event);
// Stores the value as given (loaders normalise with NormaliseRolloverFlags).
void SetRolloverEventEnabled(int event, int value);
// Every enable flag becomes 0 or 1.
void NormaliseRolloverFlags();

int RolloverScopeCode();
void SetRolloverScopeCode(int code);

} // namespace qlm
