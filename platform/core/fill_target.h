// The least a painter must offer to the shared fill routines (such as the
// checkerboard behind transparent pixels). The widgets layer implements it
// over its painter; tests record the calls.
#pragma once

#include "geometry.h"

class IFillTarget {
public:
    virtual ~IFillTarget() = default;
    // Fills the rectangle (right and bottom excluded) with one colour.
    virtual void FillSolidRect(const RECT& rect, COLORREF colour) = 0;
};
