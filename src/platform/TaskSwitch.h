#pragma once
// The block of the system's task-switching keys for the whole run of the program.

class QWidget;

namespace qv {

// Blocks task switching while the window lives; returns whether a block was set, so that the
// release mirrors exactly what was done at start-up.
[[nodiscard]] bool BlockTaskSwitch(QWidget* window);
void ReleaseTaskSwitch();

} // namespace qv
