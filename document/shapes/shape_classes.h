// The run-time classes of every concrete shape. Code that loads shapes from
// archives calls ShapeClasses once, which links all of them into the program
// (from a static library only what is referenced is linked), so that any
// stored shape can be created by its class name.
#pragma once

#include "object.h"

#include <span>

namespace qlm {

std::span<const CRuntimeClass* const> ShapeClasses();

} // namespace qlm
