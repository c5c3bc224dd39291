// qvrender: shows how the program's page view renders a page, without starting the program and
// without a display. A windows-1251 HTML file becomes a PNG of the whole page at a width, or a
// PDF on A4 paper with the protocol view's print margins. Images named "file://NAME" are read
// from the current directory, as the program does.
//
//   qvrender PAGE.htm OUT.png [--width N] [--font NAME] [--font-size PT]
//   qvrender PAGE.htm OUT.pdf [--font NAME] [--font-size PT]
//
// Exit status: 0 done, 2 an error (one line on standard error).

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "htmlview/ui/THtmlView.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int ExitDone = 0;
constexpr int ExitError = 2;

constexpr std::string_view Usage =
    "Использование: qvrender СТРАНИЦА.htm ВЫХОД.png [--width N] [--font ИМЯ] [--font-size ПТ]\n"
    "               qvrender СТРАНИЦА.htm ВЫХОД.pdf [--font ИМЯ] [--font-size ПТ]";

struct Options {
    QString page;
    QString output;
    int width = 800;
    QString font;
    double fontSize = 0;
};

int Fail(std::string_view utf8Message) {
    std::fprintf(stderr, "qvrender: %.*s\n", static_cast<int>(utf8Message.size()),
                 utf8Message.data());
    return ExitError;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc < 3)
        return false;
    options.page = QString::fromLocal8Bit(argv[1]);
    options.output = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc)
            return false;
        const QString value = QString::fromLocal8Bit(argv[++i]);
        bool ok = true;
        if (name == "--width")
            options.width = value.toInt(&ok);
        else if (name == "--font")
            options.font = value;
        else if (name == "--font-size")
            options.fontSize = value.toDouble(&ok);
        else
            return false;
        if (!ok || options.width < 1 || options.width > 20000 || options.fontSize < 0)
            return false;
    }
    return options.output.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ||
           options.output.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

int Render(const Options& options) {
    qv::THtmlView view;
    if (!options.font.isEmpty())
        view.SetDefFontName(options.font);
    if (options.fontSize > 0)
        view.SetDefFontSize(options.fontSize);
    view.SetPrintMargins({2.0, 2.0, 2.0, 2.0});
    view.LoadFromFile(options.page.toStdString());
    if (options.output.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        if (!qv::PrintToPdf(view, options.output))
            return Fail("не удалось записать PDF");
        return ExitDone;
    }
    if (!view.RenderPage(options.width).save(options.output, "PNG"))
        return Fail("не удалось записать PNG");
    return ExitDone;
}

} // namespace

int main(int argc, char** argv) {
    // No display is needed: the offscreen platform unless the caller chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options))
        return Fail(Usage);
    try {
        return Render(options);
    } catch (const qv::Exception& error) {
        return Fail(qv::Cp1251ToUtf8(error.what()));
    }
}
