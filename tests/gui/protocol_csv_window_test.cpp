// The protocol window's "Сохранить в CSV...": Qt's own file dialog, the table written, the teacher
// told what was written and which rows were skipped.

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "platform/MessageBox.h"
#include "print/ui/GenProtocol.h"
#include "session/Protocol.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace qv {
namespace {

// Runs the action on the modal dialog once it is up.
void OnNextModal(std::function<void(QWidget*)> action, int triesLeft = 200) {
    QTimer::singleShot(10, [action = std::move(action), triesLeft]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr)
            action(modal);
        else if (triesLeft > 0)
            OnNextModal(std::move(action), triesLeft - 1);
    });
}

TEST(ProtocolWindowCsv, SavesTheTableUnderTheChosenName) {
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    Settings settings;
    settings.ResultFilePath = dir.string();
    const std::filesystem::path protocol = ProtocolPath(settings);
    ProtocolLines page = LoadProtocol(protocol, dir / "Result.htm");
    BeginProtocolRow(page, {Utf8ToCp1251("Иванов <Ваня>"), "9"}, "", "12.12.2026", "10:00:00");
    (void)EndProtocolRow(page, "50,00", "3", protocol, dir / "Result.htm");

    std::vector<MessageBoxCall> boxes;
    SetMessageBoxResponder([&boxes](const MessageBoxCall& call) {
        boxes.push_back(call);
        return MsgResult::Ok;
    });
    TGenerateFrm window(nullptr, settings);
    ASSERT_TRUE(window.btnSaveCsv->isEnabled());
    bool dialogSeen = false;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialogSeen = true;
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QStringLiteral("RESULT.csv"));
        name->setText(QString::fromStdString((dir / "table").string())); // no extension typed
        QTest::keyClick(name, Qt::Key_Return);
    });
    window.btnSaveCsv->click();
    SetMessageBoxResponder({});

    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(ReadWholeFile(dir / "table.csv"),
              "\xEF\xBB\xBF"
              "Тестируемый(ая);Группа;Дисциплина;Дата сдачи;Время сдачи;Набрано процентов;"
              "Оценка\r\nИванов <Ваня>;9;;12.12.2026;10:00:00;50,00;3\r\n");
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].Icon, MsgIcon::Information);
    EXPECT_TRUE(boxes[0].Text.endsWith(QString::fromUtf8("table.csv, попыток: 1.")))
        << boxes[0].Text.toStdString();
}

TEST(ProtocolWindowCsv, NoProtocolNoButton) {
    QTemporaryDir folder;
    Settings settings;
    settings.ResultFilePath = folder.path().toStdString();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path()); // no fallback file either
    TGenerateFrm window(nullptr, settings);
    QDir::setCurrent(previous);
    EXPECT_FALSE(window.btnSaveCsv->isEnabled());
}

} // namespace
} // namespace qv
