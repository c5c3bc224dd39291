#pragma once
// The pictures of the tool buttons and menus: one icon theme on every station.

#include <QIcon>

namespace qv {

// The pixel size of the tool buttons' pictures, readable from the back of a classroom.
inline constexpr int ToolIconSize = 32;

// Chooses the program's icon theme; under a plain window manager the default would be hicolor,
// which lacks most pictures, so stations would differ.
void UseProgramIconTheme();

// The theme's icon of that freedesktop name, or our own copy where the theme is not installed.
[[nodiscard]] QIcon ProgramIcon(const char* name);

} // namespace qv
