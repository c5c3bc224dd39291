#pragma once
// The windowing system's side of the task-switch block: one implementation per system, chosen by
// the build. Used only by TaskSwitch.cpp.

namespace qv::native {

enum class KeyboardGrab {
    Taken,       // every key now comes to this program
    Refused,     // another program holds the keyboard
    Unsupported, // this windowing system has no such grab
};

[[nodiscard]] KeyboardGrab GrabKeyboard();
void UngrabKeyboard();

} // namespace qv::native
