#pragma once
// What every start of the program's windows needs: Russian texts in Qt's own dialogs and buttons,
// installed fonts for the Windows font names the pages use, yellow hints.

class QApplication;

namespace qv {

void SetUpApplication(QApplication& app);

} // namespace qv
