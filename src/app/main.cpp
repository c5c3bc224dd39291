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
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* Help =
    "Использование: quorvalen [--station-socket СОКЕТ] [БАЗА]\n"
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
    "На экзаменационной станции (установлена служба quorvalen-station) попытки\n"
    "проводит служба: программа лишь показывает их и выбирает базу из папки баз\n"
    "службы. Без связи со службой тестирование на такой станции невозможно.\n"
    "\n"
    "  --station-socket СОКЕТ   сокет службы станции (по умолчанию\n"
    "                           /run/quorvalen/station.sock на экзаменационной станции)\n"
    "  -h, --help               показать эту справку\n";

bool AsksForHelp(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

constexpr const char* StationSocketOption = "--station-socket";
// For the start-up benchmark only: the program ends as soon as its main window has painted.
constexpr const char* QuitWhenShownOption = "--quit-when-shown";

// Quits the application after the first paint of a widget in the watched window.
class QuitAfterFirstPaint final : public QObject {
public:
    explicit QuitAfterFirstPaint(const QWidget& window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &window_)
            QTimer::singleShot(0, qApp, &QApplication::quit); // once the paint is flushed
        return QObject::eventFilter(watched, event);
    }

private:
    const QWidget& window_;
};

// The station service's socket named on the command line (another than the exam station's own,
// or a service for a portable copy); empty when none is.
std::string StationSocketArgument(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QString::fromLatin1(StationSocketOption));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toStdString() : "";
}

// The base named on the command line. A portable copy looks a relative name up in its own folder;
// an installed one, in the folder it was started from, as any installed program would.
QString BaseArgument(const QStringList& arguments, const qv::FilePlaces& places) {
    QStringList rest = arguments.mid(1);
    const qsizetype option = rest.indexOf(QString::fromLatin1(StationSocketOption));
    if (option >= 0)
        rest.remove(option, std::min<qsizetype>(2, rest.size() - option));
    rest.removeAll(QString::fromLatin1(QuitWhenShownOption));
    if (rest.isEmpty())
        return {};
    if (!places.Installed)
        return rest[0];
    return QFileInfo(rest[0]).absoluteFilePath();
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
    const QStringList arguments = QApplication::arguments();
    if (const std::string socket = StationSocketArgument(arguments); !socket.empty())
        places.StationSocket = socket;
    const QString baseArgument = BaseArgument(arguments, places);
    qv::TTestForm form(vars, std::move(places), baseArgument, clock);
    QObject::connect(&instance, &qv::SingleInstance::ActivateRequested, &form,
                     [&form] { qv::BringToFront(&form); });
    QuitAfterFirstPaint quitWhenShown(form);
    if (arguments.contains(QString::fromLatin1(QuitWhenShownOption)))
        app.installEventFilter(&quitWhenShown);
    form.show(); // maximised or full screen, as the settings say
    if (vars.Settings.ScreenReader && !qv::StartScreenReader())
        qv::ShowMessageBox(&form,
                           QString::fromUtf8("Экранный диктор Orca не запущен: он не установлен "
                                             "(пакет orca)."),
                           QString::fromUtf8("Экранный диктор"), qv::MsgIcon::Warning);
    return QApplication::exec();
}
