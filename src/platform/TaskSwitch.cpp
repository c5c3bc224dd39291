#include "platform/TaskSwitch.h"

namespace qv {
namespace {
bool taskSwitchBlocked = false;
} // namespace

// This windowing layer offers no system-wide block of the switching keys; the window's own
// stay-on-top and full-screen modes are what keeps the examinee in the test here.
bool BlockTaskSwitch(QWidget*) {
    taskSwitchBlocked = false;
    return taskSwitchBlocked;
}

void ReleaseTaskSwitch() {
    taskSwitchBlocked = false;
}

} // namespace qv
