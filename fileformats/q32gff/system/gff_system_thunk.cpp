// The installed bridge uses the system's thunk, which never connects.
#include "gff.h"

std::unique_ptr<qlm::GffThunk> gff::MakeThunk() { return qlm::MakeSystemGffThunk(); }
