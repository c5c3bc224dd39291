#pragma once
// The frame of every dialog of the program under a window manager.

class QApplication;

namespace qv {

// From now on every dialog (ours and Qt's own: message boxes, file dialogs) opens without
// minimise button and, unless it asks for one itself, without maximise button, transient for the
// main window so that the window manager keeps the two together, and centred on the screen unless
// it placed itself.
void KeepDialogsWithTheMainWindow(QApplication& app);

} // namespace qv
