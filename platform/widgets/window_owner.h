// Floating bars and modeless windows stay above the window that owns them:
// their native window is made transient for the owner's top-level window
// each time it is shown or re-created (a window created before its owner
// had a native window would otherwise belong to no one and drop behind).
#pragma once

class QWidget;

namespace qlm {

// Keeps the window transient for the owner's window from now on.
void KeepAboveOwner(QWidget* window, QWidget* owner);

} // namespace qlm
