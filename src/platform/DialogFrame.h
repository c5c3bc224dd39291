#pragma once
// The frame of every dialog of the program under a window manager.

class QApplication;
class QWidget;

namespace qv {

// From now on every dialog (ours and Qt's own: message boxes, file dialogs) opens without
// minimise and maximise buttons unless it asks for them itself, transient for the main window so
// that the window manager keeps the two together, and centred on the screen unless it placed
// itself. A dialog minimised takes the main window with it, and comes back with it.
void KeepDialogsWithTheMainWindow(QApplication& app);

// Puts the window's frame in the middle of the main window's screen.
void CentreOnScreen(QWidget* window);

} // namespace qv
