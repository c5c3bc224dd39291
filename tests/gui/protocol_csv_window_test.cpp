// The protocol window's "Сохранить в CSV...": Qt's own file dialog, the table written, the teacher
// told what was written and which rows were skipped; a typed name's characters that windows-1251
// lacks shown in the window and written to the table.

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "platform/MessageBox.h"
#include "print/Protocol.h"
#include "print/ui/GenProtocol.h"
#include "print/ui/ProtocolTableModel.h"
#include "session/Pages.h"
#include "settings/FilePlaces.h"
#include "settings/Settings.h"
#include "support/GuiSupport.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ProtocolWindowCsv, SavesTheTableUnderTheChosenName) {
    test::TempFolder folder("qv_csv_window");
    const std::filesystem::path& dir = folder.Path();
    Settings settings;
    settings.ResultFilePath = dir.string();
    const std::filesystem::path protocol = ProtocolPath(settings);
    ASSERT_TRUE(ConfirmProtocolFolder(dir));
    ProtocolLines page = ProtocolHeaderLines();
    // As the registration keeps a typed name.
    BeginProtocolRow(page, Utf8ToCp1251WithReferences("Иванов <Ваня> ≤ 𝑥"), "9", "", "12.12.2026",
                     "10:00:00");
    const std::string row = EndProtocolRow(page, "50,00", "3");
    ASSERT_EQ(
        AppendRow({protocol, row, true, PageBytes(ProtocolHeaderLines()), std::nullopt}).Status,
        AppendStatus::Written);

    test::MessageBoxRecorder boxes;
    TGenerateFrm window(nullptr, settings);
    ASSERT_TRUE(window.btnSaveCsv->isEnabled());
    ASSERT_EQ(window.Rows->rowCount(), 1);
    EXPECT_EQ(window.Rows->index(0, 0).data().toString(), QString::fromUtf8("Иванов <Ваня> ≤ 𝑥"));
    {
        test::ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), QStringLiteral("RESULT.csv"));
            name->setText(QString::fromStdString((dir / "table").string())); // no extension typed
            QTest::keyClick(name, Qt::Key_Return);
        });
        window.btnSaveCsv->click();
    }
    while (!window.Ready()) // the table is written in the background
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(ReadWholeFile(dir / "table.csv"),
              "\xEF\xBB\xBF"
              "Тестируемый(ая);Группа;Дисциплина;Дата сдачи;Время сдачи;Набрано процентов;"
              "Оценка\r\nИванов <Ваня> ≤ 𝑥;9;;2026-12-12;10:00:00;50,00;3\r\n");
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Information);
    EXPECT_TRUE(boxes.calls[0].Text.endsWith(QString::fromUtf8("table.csv, попыток: 1.")))
        << boxes.calls[0].Text.toStdString();
}

TEST(ProtocolWindowCsv, NoProtocolNoButton) {
    test::TempFolder folder("qv_csv_window");
    Settings settings;
    settings.ResultFilePath = folder.Path().string();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder.Path().string())); // no fallback file either
    TGenerateFrm window(nullptr, settings);
    QDir::setCurrent(previous);
    EXPECT_FALSE(window.btnSaveCsv->isEnabled());
}

} // namespace
} // namespace qv
