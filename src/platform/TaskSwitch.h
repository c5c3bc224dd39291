#pragma once
// The block of the system's task-switching keys for the whole run of the program.

#include <QString>

class QWidget;

namespace qv {

// Blocks task switching while the window lives; returns whether a block was set, so that the
// release mirrors exactly what was done at start-up. Where the windowing system offers no block,
// or refuses it, nothing is blocked and the result says so.
[[nodiscard]] bool BlockTaskSwitch(QWidget* window);
// Takes the block again where the windowing system may have dropped it (the toolkit lets go of
// the keyboard when a menu or list of ours closes); does nothing when no block was set.
void RenewTaskSwitchBlock();
void ReleaseTaskSwitch();

// Whether the block can be had on this station, and if not, why, in words for the administrator.
struct TaskSwitchSupport {
    bool Available = false;
    QString Reason; // empty when available
};
[[nodiscard]] TaskSwitchSupport TaskSwitchBlockSupport();

} // namespace qv
