#pragma once
// What the settings dialog decides that is not about widgets: the stored form of a picked colour
// and which typed characters the number fields take.

#include "settings/Settings.h"

#include <string>
#include <vector>

namespace qv {

// A colour as the settings file keeps it: six upper-case hexadecimal digits, red first.
[[nodiscard]] std::string ColourText(int red, int green, int blue);

// The number fields discard a typed character that is no digit, except control characters and
// the blank (so that Backspace still works).
[[nodiscard]] bool DigitFilterPasses(char32_t typed);

} // namespace qv
