/*
 * Returns a view of a fixed table holding the run-time class of each concrete shape.
 */
#include "shape_classes.h"

#include "shape_circle.h"
#include "shape_line.h"
#include "shape_oval.h"
#include "shape_polygon.h"
#include "shape_rect.h"

namespace qlm {

std::span<const CRuntimeClass* const> ShapeClasses() {
    // Static, so the returned span stays valid after the call.
    static const CRuntimeClass* const kClasses[] = {
        QLM_RUNTIME_CLASS(CQRect), QLM_RUNTIME_CLASS(CQOval),    QLM_RUNTIME_CLASS(CQCircle),
        QLM_RUNTIME_CLASS(CQLine), QLM_RUNTIME_CLASS(CQPolygon),
    };
    return kClasses;
}

} // namespace qlm
