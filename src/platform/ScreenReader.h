#pragma once
// The screen reader of the session (Orca), started by the station for an examinee who cannot see
// the screen. Once it runs, Qt's accessibility bridge switches itself on.

namespace qv {

// Starts Orca in place of any running one; false when it cannot be started (not installed).
[[nodiscard]] bool StartScreenReader();

} // namespace qv
