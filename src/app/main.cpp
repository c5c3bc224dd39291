// Program entry: one copy per executable, Russian texts for Qt's own dialogs, then the main window.

#include "platform/AppSetup.h"
#include "platform/SingleInstance.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvalen"));
    const QString executable = QApplication::applicationFilePath();

    qv::SingleInstance instance(executable);
    if (!instance.StartAsFirstInstance())
        return 0;

    qv::SetUpApplication(app);
    const QStringList arguments = QApplication::arguments();
    qv::Vars vars;
    qv::TTestForm form(vars, executable.toStdString(),
                       arguments.size() > 1 ? arguments[1] : QString());
    QObject::connect(&instance, &qv::SingleInstance::ActivateRequested, &form,
                     [&form] { qv::BringToFront(&form); });
    form.showMaximized();
    return QApplication::exec();
}
