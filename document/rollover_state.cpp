/*
 * Keeps the rollover state in file-level variables behind getters and setters. The per-event flags
 * alone are range-checked: an event outside the table reads as 0 and is ignored on write, while
 * the current event and scope code are stored unchecked.
 */
#include "rollover_state.h"

namespace {
int g_currentEvent = -1;
int g_enabled[kRolloverEventCount] = {};
int g_scopeCode = kRolloverScopeNone;

bool IsEvent(int event) {
    return event >= 0 && event < kRolloverEventCount;
}
} // namespace

namespace qlm {

int CurrentRolloverEvent() {
    return g_currentEvent;
}
void SetCurrentRolloverEvent(int event) {
    g_currentEvent = event;
}

int RolloverEventEnabled(int event) {
    return IsEvent(event) ? g_enabled[event] : 0;
}
void SetRolloverEventEnabled(int event, int value) {
    if (IsEvent(event))
        g_enabled[event] = value;
}
void NormaliseRolloverFlags() {
    for (int& flag : g_enabled)
        flag = flag != 0 ? 1 : 0;
}

int RolloverScopeCode() {
    return g_scopeCode;
}
void SetRolloverScopeCode(int code) {
    g_scopeCode = code;
}

} // namespace qlm
