// The program's message boxes on screen: placed on their final size.

#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A box of several lines is wider and taller than the box Qt first lays out; it used to be
// centred on that first size and stood far left of the middle.
TEST(MessageBoxes, ABoxOfSeveralLinesStandsInTheMiddleOfTheScreen) {
    const QString texts[] = {
        QString::fromUtf8("Коротко."),
        QString::fromUtf8("Файл не найден или параметр задан неверно. Пример:\r\n\r\n"
                          "Quorvalen [файл с базой вопросов]\r\n\r\n"
                          "Например: Quorvalen testbase.ask, а также длинная строка, которая "
                          "делает окно сообщения заметно шире, чем его первая раскладка"),
    };
    for (const QString& text : texts) {
        QPoint offset(1000, 1000);
        QTimer::singleShot(0, [&offset] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            offset = box->frameGeometry().center() - box->screen()->availableGeometry().center();
            box->close();
        });
        ShowMessageBox(nullptr, text, QStringLiteral("Quorvalen"), MsgIcon::Information);
        EXPECT_LE(offset.manhattanLength(), 2)
            << offset.x() << "," << offset.y() << " for " << text.toStdString();
    }
}

} // namespace
} // namespace qv
