/*
 * Turns a picked colour into its stored text and decides which typed characters the number fields
 * keep.
 */
#include "settings/SetupRules.h"

#include "common/Cp1251.h"

#include <cstdio>

namespace qv {

std::string ColourText(int red, int green, int blue) {
    char text[16];
    // Each part is masked to 0..255 so it always takes two digits; for example 177, 220, 187 gives
    // "B1DCBB".
    std::snprintf(text, sizeof text, "%.2X%.2X%.2X", static_cast<unsigned>(red & 0xFF),
                  static_cast<unsigned>(green & 0xFF), static_cast<unsigned>(blue & 0xFF));
    return text;
}

bool DigitFilterPasses(char32_t typed) {
    return (typed >= U'0' && typed <= U'9') || typed <= 32;
}

} // namespace qv
