#pragma once
// The text whose bytes are the initialisation vector of every cipher the program keeps data with:
// the encoded bases and the settings passwords.

#include <string_view>

namespace qv {

inline constexpr std::string_view ProgramIVText = "Mint Pillow";

} // namespace qv
