#pragma once
// Helpers of the page view's window tests: a current directory holding the pages' images, mouse
// clicks sent to the view, pixel counts and screenshots.

#include "common/FileIo.h"
#include "htmlview/ui/THtmlView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace qv::test {

inline std::string ReadPage(const char* name) {
    return ReadWholeFile(std::string(QV_SOURCE_DIR "/tests/data/html/") + name);
}

// Makes a fresh folder with the program's images the current directory for one test.
class ImageFolder {
public:
    ImageFolder() : previous_(QDir::currentPath()) {
        for (const char* name : {"gray2.jpg", "333.gif", "space.gif"})
            QFile::copy(QStringLiteral(QV_SOURCE_DIR "/resources/") + QLatin1String(name),
                        folder_.filePath(QLatin1String(name)));
        QDir::setCurrent(folder_.path());
    }
    ~ImageFolder() { QDir::setCurrent(previous_); }
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    [[nodiscard]] QString Path(const char* name) const {
        return folder_.filePath(QLatin1String(name));
    }

private:
    QString previous_;
    QTemporaryDir folder_;
};

// Set up as the main window sets up its question view.
inline void SetUpAsQuestionView(THtmlView& view) {
    view.SetDefBackground(Qt::white);
    view.SetDefFontName(QStringLiteral("Arial"));
    view.SetDefFontSize(12);
    view.SetNoSelect(true);
    view.SetScrollBars(ScrollBarsKind::Vertical);
    view.resize(800, 600);
    view.show();
}

// What the paints left on the screen in the view's page area; QWidget::grab would paint it all
// again.
inline QImage ViewportOnScreen(THtmlView& view) {
    const QRect area(view.viewport()->mapTo(&view, QPoint(0, 0)), view.viewport()->size());
    return view.screen()
        ->grabWindow(view.winId())
        .copy(area)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline void Click(THtmlView& view, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF local(at);
    const QPointF global = view.viewport()->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, modifiers);
    QCoreApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(view.viewport(), &release);
}

// Pixels within a small distance of a colour (text edges are blended with the background).
inline int CountPixels(const QImage& image, QRgb color, int tolerance = 24) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            if (std::abs(qRed(p) - qRed(color)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(color)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(color)) <= tolerance)
                ++count;
        }
    return count;
}

inline void SaveScreenshot(const QImage& image, const char* name) {
    const QString folder = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QStringLiteral("/htmlview_") + QLatin1String(name) +
                           QStringLiteral(".png")))
        << name;
}

} // namespace qv::test
