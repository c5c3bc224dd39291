#include "platform/AppSetup.h"

#include "platform/DialogFrame.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QPalette>
#include <QToolTip>
#include <QTranslator>

namespace qv {
namespace {

// Qt's own dialogs and standard buttons ("Да", "Нет", "Отмена") in Russian.
void InstallRussianTranslations(QApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_ru", "qt_ru"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(name), folder))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }
}

// Windows font names used by the pages, mapped to installed metric equivalents with Cyrillic.
void SubstituteFonts() {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                              QStringLiteral("Liberation Serif"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

// Hints in yellow, shown quickly and kept up long enough to read.
void StyleHints() {
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 0));
    palette.setColor(QPalette::ToolTipText, QColor(0, 0, 0));
    QToolTip::setPalette(palette);
}

} // namespace

void SetUpApplication(QApplication& app) {
    // Qt's own file, colour and font dialogs: the same on every station, in Russian, and working
    // under the task-switch block (a desktop's dialog is another program and gets no keys then).
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/quorvalen.png")));
    InstallRussianTranslations(app);
    UseProgramIconTheme();
    KeepDialogsWithTheMainWindow(app);
    SubstituteFonts();
    StyleHints();
}

} // namespace qv
