// New numbered hand-over records in the registry: "<parent>\nnnnnn" created
// atomically with its values, so two writers never share a record and a
// reader never finds one half-written.
#pragma once

#include "registry.h"

#include <functional>
#include <string>

namespace qlm {

// Draws a number for a hand-over record (any value; taken modulo 1000000).
using HandoverDraw = unsigned (*)();

// Tries up to 100 drawn numbers: in one transaction of the hive each try
// tests whether "<parent>\nnnnnn" exists (taken: next try) and otherwise
// creates it and calls write on it. Returns the six digits, or "" when the
// key could not be made, write returned false (nothing is left then) or
// every number was taken. draw null: numbers from a generator seeded once.
std::string CreateHandoverRecord(HKEY hive, const std::string& parent,
                                 const std::function<bool(HKEY)>& write,
                                 HandoverDraw draw = nullptr);

} // namespace qlm
