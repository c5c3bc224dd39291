// Program entry: one copy per executable, Russian texts for Qt's own dialogs, then the main window.
// The station's file places and its clock are found here once and handed to the window.

#include "common/TimeSource.h"
#include "platform/AppSetup.h"
#include "platform/MessageBox.h"
#include "platform/ScreenReader.h"
#include "platform/SingleInstance.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "settings/FilePlaces.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* Help =
    "Использование: quorvalen [БАЗА]\n"
    "\n"
    "Quorvalen — программа компьютерного тестирования. БАЗА — файл с вопросами:\n"
    "открытый (.ask) или закодированный паролем (.csk). Без БАЗЫ программа\n"
    "предлагает выбрать файл.\n"
    "\n"
    "Установленная программа хранит настройки в ~/.config/quorvalen/quorvalen.ini\n"
    "(или общие для станции в /etc/xdg/quorvalen/quorvalen.ini), а протокол по\n"
    "умолчанию — в ~/.local/share/quorvalen/. Копия, запущенная не из установки,\n"
    "хранит их рядом с исполняемым файлом.\n"
    "\n"
    "  -h, --help   показать эту справку\n";

bool AsksForHelp(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

// The base named on the command line. A portable copy looks a relative name up in its own folder;
// an installed one, in the folder it was started from, as any installed program would.
QString BaseArgument(const qv::FilePlaces& places) {
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2)
        return {};
    if (!places.Installed)
        return arguments[1];
    return QFileInfo(arguments[1]).absoluteFilePath();
}

} // namespace

int main(int argc, char* argv[]) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(Help, stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvalen"));
    const QString executable = QApplication::applicationFilePath();

    qv::SingleInstance instance(executable, qv::InstanceFolder());
    if (!instance.StartAsFirstInstance())
        return 0;

    qv::SetUpApplication(app);
    qv::Vars vars;
    const qv::SystemClock clock;
    qv::FilePlaces places = qv::FindFilePlaces(executable.toStdString(), qv::ProcessEnvironment());
    const QString baseArgument = BaseArgument(places);
    qv::TTestForm form(vars, std::move(places), baseArgument, clock);
    QObject::connect(&instance, &qv::SingleInstance::ActivateRequested, &form,
                     [&form] { qv::BringToFront(&form); });
    form.show(); // maximised or full screen, as the settings say
    if (vars.Settings.ScreenReader && !qv::StartScreenReader())
        qv::ShowMessageBox(&form,
                           QString::fromUtf8("Экранный диктор Orca не запущен: он не установлен "
                                             "(пакет orca)."),
                           QString::fromUtf8("Экранный диктор"), qv::MsgIcon::Warning);
    return QApplication::exec();
}
