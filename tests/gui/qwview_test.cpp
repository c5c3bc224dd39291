// The base viewer on plain and encoded bases: what it shows, what each save writes, and what a
// cancel or a refused password leaves untouched. Dialogs are driven as they come up.

#include "about/ui/AboutFrm.h"
#include "baseview/BaseText.h"
#include "baseview/ui/QwView.h"
#include "cipher/EncodedBase.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "common/MemoryStream.h"
#include "exchange/BankImport.h"
#include "platform/QtText.h"
#include "platform/ShellOpen.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "support/GuiSupport.h"
#include "support/MainFormAccess.h"
#include "support/OwnFoldersPerTest.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace qv {
namespace {

using test::AnswerPassword;
using test::MessageBoxRecorder;
using test::ModalDriver;
using test::Reject;

// A base with a no-break space, which an editor's plain text form would turn into a space.
const std::string PlainBase = Utf8ToCp1251("<DISCIPLINE>Физика\u00A010 кл.\r\n/\\Единица силы?\r\n"
                                           "+Ньютон\r\n-Паскаль\r\n\\/\r\n");
const std::string Password = "secret";

std::string Encoded(const std::string& plain, const std::string& password) {
    TBlowfish cipher;
    MemoryStream in(plain);
    MemoryStream out;
    EncodeBaseStream(cipher, in, out, password);
    return out.TakeBytes();
}

std::string Deciphered(const std::string& encoded, const std::string& password) {
    TBlowfish cipher;
    return DecodeBaseChecked(cipher, encoded, password);
}

QString EditorTextOf(const std::string& plain) {
    return QString::fromStdU32String(EditorTextOfBase(plain, BaseEncoding::Windows1251));
}

// Types a name into the save dialog and confirms it; checks the name it suggested first.
ModalDriver::Action SaveAs(const QString& name, std::optional<QString> suggested = std::nullopt) {
    return [name, suggested](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->windowTitle(), QString::fromUtf8("Сохранение базы"));
        auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        if (suggested) {
            EXPECT_EQ(edit->text(), *suggested);
        }
        edit->setText(name);
        static_cast<QDialog*>(files)->accept(); // the file dialog's own accept reads the name
    };
}

class BaseViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousDir = QDir::currentPath();
        dir = std::filesystem::path(folder.path().toStdString());
    }
    void TearDown() override {
        viewer.reset();
        form.reset();
        QDir::setCurrent(previousDir);
    }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) { return ReadWholeFile(dir / name); }
    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files); }

    // The main window with the named base loaded (an encoded one with Password).
    void Start(const std::string& name) {
        Write(name, IsEncodedBasePath(name) ? Encoded(PlainBase, Password) : PlainBase);
        form = std::make_unique<TTestForm>(vars, test::OwnPlaces(dir / "Quorvalen"),
                                           QString::fromStdString(name), clock);
        std::optional<ModalDriver> driver;
        if (IsEncodedBasePath(name))
            driver.emplace([](QWidget* d) { AnswerPassword(d, QString::fromUtf8("secret")); });
        form->show(); // the first activation opens the base
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::Base(*form).QuestionCount() == 1; }));
        driver.reset();
        // The offscreen platform gives no window the focus back when a modal dialog closes.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void OpenViewer() { viewer = std::make_unique<TQwViewForm>(*form, form.get()); }

    QString Editor() const { return viewer->RichEdit1->toPlainText(); }

    QTemporaryDir folder;
    QString previousDir;
    std::filesystem::path dir;
    const SystemClock clock;
    Vars vars;
    std::unique_ptr<TTestForm> form;
    std::unique_ptr<TQwViewForm> viewer;
    MessageBoxRecorder boxes;
};

// "Сохранить изменения" writes the very file shown, in its own form, and says so with the full
// path; nothing deciphered reaches the folder; the loaded questions stay as they were.
TEST_F(BaseViewerTest, SaveChangesRewritesTheFileShown) {
    for (const std::string name : {"phys.ask", "phys.csk"}) {
        SCOPED_TRACE(name);
        const bool encoded = IsEncodedBasePath(name);
        folder.remove();
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        vars = Vars{};
        boxes.calls.clear();
        Start(name);
        const std::string original = Read(name);
        const QStringList before = Files();
        OpenViewer();
        const QString path = QString::fromStdString((dir / name).string());
        EXPECT_EQ(viewer->lblFileName->text(), path);
        EXPECT_EQ(viewer->lblDisc->text(), QString::fromUtf8("Физика\u00A010 кл."));
        EXPECT_EQ(viewer->lblQwestCount->text(), QStringLiteral("1"));
        EXPECT_EQ(Editor(), EditorTextOf(PlainBase).replace(QChar(0xA0), QLatin1Char(' ')));
        EXPECT_EQ(Files(), before);

        viewer->N4Click();
        EXPECT_EQ(Read(name), original) << "an unchanged text must give the same bytes";
        ASSERT_EQ(boxes.calls.size(), 1U);
        EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Сохранение..."));
        EXPECT_EQ(boxes.calls[0].Text,
                  QString::fromUtf8("Изменения в файле ") + path + QString::fromUtf8(" сохранены"));
        EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Information);

        viewer->RichEdit1->moveCursor(QTextCursor::End);
        viewer->RichEdit1->insertPlainText(QString::fromUtf8("/\\Вопрос 2\n+Да\n\\/\n"));
        viewer->N4Click();
        const std::string expected = PlainBase + Utf8ToCp1251("/\\Вопрос 2\r\n+Да\r\n\\/\r\n");
        EXPECT_EQ(encoded ? Deciphered(Read(name), Password) : Read(name), expected);
        EXPECT_TRUE(viewer->RichEdit1->toPlainText().endsWith(QString::fromUtf8("+Да\n\\/\n")));
        EXPECT_EQ(test::Base(*form).QuestionCount(), 1);
        EXPECT_EQ(Files(), before);
        viewer.reset();
        form.reset();
    }
}

TEST_F(BaseViewerTest, SaveAsAskSuggestsThePlainNameAndForcesTheExtension) {
    Start("phys.csk");
    OpenViewer();
    viewer->RichEdit1->moveCursor(QTextCursor::End);
    viewer->RichEdit1->insertPlainText(QString::fromUtf8("x \u2264 5\n"));
    {
        ModalDriver driver(SaveAs(QStringLiteral("phys2.txt"), QStringLiteral("phys.ask")));
        viewer->mnuSaveASKClick();
    }
    EXPECT_EQ(Read("phys2.ask"), PlainBase + "x &#8804; 5\r\n");
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("phys2.txt"))));
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(viewer->lblFileName->text(), QString::fromStdString((dir / "phys.csk").string()));
}

// The encoded copy opens in the station with its password and is the same base to qvbase.
TEST_F(BaseViewerTest, SaveAsCskMakesABaseTheStationAndQvbaseRead) {
    Start("phys.ask");
    OpenViewer();
    for (const char* typed : {"out.txt", "again"}) {
        ModalDriver driver({[](QWidget* d) {
                                EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Шифровка базы"));
                                AnswerPassword(d, QStringLiteral("new1"));
                            },
                            SaveAs(QString::fromLatin1(typed))});
        viewer->mnuSaveCSKClick();
    }
    ASSERT_EQ(boxes.calls.size(), 2U);
    EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Предупреждение"));
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_TRUE(boxes.calls[0].Text.startsWith(QString::fromUtf8("Внимание! При потере пароля")));
    EXPECT_EQ(Deciphered(Read("out.csk"), "new1"), PlainBase);
    EXPECT_EQ(Read("again.csk"), Read("out.csk")) << "one text and one password, one file";
    EXPECT_EQ(form->BasePassword(), "new1");
    EXPECT_EQ(viewer->lblFileName->text(), QString::fromStdString((dir / "phys.ask").string()));
    viewer.reset();

    const QuestionBase plain = test::Base(*form);
    test::Base(*form) = {};
    {
        ModalDriver driver([](QWidget* d) { AnswerPassword(d, QStringLiteral("new1")); });
        form->LoadBase(dir / "out.csk");
    }
    EXPECT_EQ(test::Base(*form).Discipline, plain.Discipline);
    EXPECT_EQ(test::Base(*form).QuestionCount(), plain.QuestionCount());

    const auto info = [&](const QStringList& arguments, const QByteArray& input) {
        QProcess qvbase;
        qvbase.start(QStringLiteral(QV_BINARY_DIR "/qvbase"), arguments);
        qvbase.write(input);
        qvbase.closeWriteChannel();
        EXPECT_TRUE(qvbase.waitForFinished(10000));
        EXPECT_EQ(qvbase.exitCode(), 0);
        return qvbase.readAllStandardOutput();
    };
    const QByteArray fromPlain =
        info({QStringLiteral("info"), folder.filePath(QStringLiteral("phys.ask"))}, {});
    EXPECT_FALSE(fromPlain.isEmpty());
    EXPECT_EQ(info({QStringLiteral("info"), folder.filePath(QStringLiteral("out.csk"))}, "new1\n"),
              fromPlain);
}

TEST_F(BaseViewerTest, CancelledDialogsWriteNothing) {
    Start("phys.csk");
    OpenViewer();
    const QStringList before = Files();
    {
        ModalDriver driver(Reject);
        viewer->mnuSaveCSKClick();
    }
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(form->BasePassword(), Password);
    {
        ModalDriver driver(Reject);
        viewer->mnuSaveASKClick();
    }
    {
        ModalDriver driver(
            {[](QWidget* d) { AnswerPassword(d, QStringLiteral("other")); }, Reject});
        viewer->mnuSaveCSKClick();
    }
    EXPECT_EQ(boxes.calls.size(), 1U) << "the warning comes before the file dialog";
    EXPECT_EQ(form->BasePassword(), "other") << "the new password stays, as the product has it";
    EXPECT_EQ(Files(), before);
}

// An empty or over-long password is refused with the cipher's message before the warning, the
// file dialog or any write, and the current password stays.
TEST_F(BaseViewerTest, RefusedPasswordChangesNothing) {
    Start("phys.csk");
    OpenViewer();
    const QStringList before = Files();
    for (const QString& refused : {QString(), QString(57, QLatin1Char('k'))}) {
        boxes.calls.clear();
        {
            ModalDriver driver([refused](QWidget* d) { AnswerPassword(d, refused); });
            viewer->mnuSaveCSK->trigger();
        }
        ASSERT_EQ(boxes.calls.size(), 1U);
        EXPECT_EQ(boxes.calls[0].Text,
                  QString::fromUtf8("Пароль должен быть длиной от 1 до 56 знаков. Повторите "
                                    "действие с другим паролем."));
        EXPECT_EQ(form->BasePassword(), Password);
        EXPECT_EQ(Files(), before);
    }
}

// A password that does not fit the file shown (a new one from "Сохранить в формате CSK", or a
// text that deciphers to a character 0) is caught by the loader's checks; the viewer asks for
// the right one and never offers to save meaningless bytes over the base.
TEST_F(BaseViewerTest, MismatchedPasswordIsCaughtAndAskedFor) {
    struct Case {
        const char* Name;
        std::string Key;   // what the file was enciphered with
        std::string Plain; // what it holds
    };
    const std::string withZero = PlainBase + std::string(1, '\0') + "tail\r\n";
    const Case cases[] = {{"another password", "other", PlainBase},
                          {"a character 0", Password, withZero}};
    Start("phys.ask");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.calls.clear();
        // The base was opened with Password; then the file changed under it.
        Write("enc.csk", Encoded(PlainBase, Password));
        {
            ModalDriver driver([](QWidget* d) { AnswerPassword(d, QString::fromUtf8("secret")); });
            form->LoadBase(dir / "enc.csk");
        }
        Write("enc.csk", Encoded(c.Plain, c.Key));
        const std::string stored = Read("enc.csk");
        {
            ModalDriver driver(Reject);
            OpenViewer();
        }
        ASSERT_EQ(boxes.calls.size(), 1U);
        EXPECT_EQ(boxes.calls[0].Caption, QString::fromUtf8("Расшифровка базы"));
        EXPECT_TRUE(boxes.calls[0].Text.contains(folder.filePath(QStringLiteral("enc.csk"))));
        EXPECT_TRUE(Editor().isEmpty());
        EXPECT_FALSE(viewer->HoldsFileText());
        EXPECT_FALSE(viewer->N4->isEnabled());
        viewer->N4Click();
        EXPECT_EQ(Read("enc.csk"), stored);
        EXPECT_EQ(form->BasePassword(), Password);
        viewer.reset();
    }
    Write("enc.csk", Encoded(cases[0].Plain, cases[0].Key));
    {
        ModalDriver driver([](QWidget* d) { AnswerPassword(d, QStringLiteral("other")); });
        OpenViewer();
    }
    EXPECT_EQ(Editor(), EditorTextOf(cases[0].Plain).replace(QChar(0xA0), QLatin1Char(' ')));
    EXPECT_TRUE(viewer->N4->isEnabled());
    EXPECT_EQ(form->BasePassword(), "other");
}

// The discipline is a line of HTML: the label shows its text, characters that windows-1251 lacks
// included, and interprets nothing in it again.
TEST_F(BaseViewerTest, DisciplineLabelShowsTheCharactersOfItsReferences) {
    Start("phys.ask");
    Write("algebra.ask", Utf8ToCp1251("<DISCIPLINE><b>Алгебра</b> &#8804; &#x221A; &frac12; "
                                      "&#119909; &lt;i&gt;\r\n/\\Q\r\n+A\r\n\\/\r\n"));
    ASSERT_TRUE(form->LoadBase(dir / "algebra.ask"));
    OpenViewer();
    EXPECT_EQ(viewer->lblDisc->text(), QString::fromUtf8("Алгебра ≤ √ ½ 𝑥 <i>"));
    EXPECT_EQ(viewer->lblDisc->textFormat(), Qt::PlainText);
}

// The main window's two items open their windows; while an attempt runs, the about window's
// contact lines open nothing.
TEST_F(BaseViewerTest, MainMenuOpensTheViewerAndTheAboutWindow) {
    Start("phys.ask");
    {
        ModalDriver driver([](QWidget* d) {
            auto* shown = qobject_cast<TQwViewForm*>(d);
            ASSERT_NE(shown, nullptr);
            EXPECT_FALSE(shown->RichEdit1->toPlainText().isEmpty());
            d->close();
        });
        test::Ui(*form).mnuViewBase->trigger();
    }
    std::vector<QUrl> opened;
    SetShellOpenRecorder([&opened](const QUrl& link) { opened.push_back(link); });
    test::Attempt(*form).TestRunning = true;
    {
        ModalDriver driver([](QWidget* d) {
            auto* about = qobject_cast<TAboutBox*>(d);
            ASSERT_NE(about, nullptr);
            about->Label6Click();
            about->Label7Click();
            about->close();
        });
        test::Ui(*form).mnuAbout->trigger();
    }
    SetShellOpenRecorder({});
    test::Attempt(*form).TestRunning = false;
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A bank imported from the menu is a new base in the editor: not saved anywhere, the current file
// untouched, "Сохранить изменения" off, and saving as ASK suggests the bank's name.
TEST_F(BaseViewerTest, ImportedBankIsAnUnsavedBaseInTheEditor) {
    Start("phys.ask");
    OpenViewer();
    const std::string bank = "Эссе {}\n\nЗемля круглая {T}\n";
    Write("bank.gift", bank);
    {
        ModalDriver driver([&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            EXPECT_TRUE(files->testOption(QFileDialog::DontUseNativeDialog));
            auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString((dir / "bank.gift").string()));
            static_cast<QDialog*>(files)->accept();
        });
        viewer->mnuImportBank->trigger();
    }
    EXPECT_EQ(Editor(), QString::fromUtf8("/\\Земля круглая\n+Верно\n-Неверно\n\\/\n"));
    EXPECT_FALSE(viewer->RichEdit1->isReadOnly());
    EXPECT_FALSE(viewer->N4->isEnabled());
    EXPECT_TRUE(viewer->mnuSaveASK->isEnabled());
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_TRUE(boxes.calls[0].Text.startsWith(QString::fromUtf8("Строка 1: вопрос-эссе")))
        << boxes.calls[0].Text.toStdString();
    EXPECT_EQ(boxes.calls[0].Icon, MsgIcon::Warning);
    EXPECT_EQ(Read("phys.ask"), PlainBase);
    // The header names the bank, not the current base.
    EXPECT_TRUE(viewer->lblFileName->text().startsWith(
        QString::fromStdString((dir / "bank.gift").string())))
        << viewer->lblFileName->text().toStdString();
    EXPECT_EQ(viewer->lblDisc->text(), QString());
    EXPECT_EQ(viewer->lblQwestCount->text(), QStringLiteral("1"));

    // Closing asks first while the text is unsaved: No keeps it, Yes drops it.
    viewer->show();
    boxes.calls.clear();
    boxes.answers = {MsgResult::No, MsgResult::No};
    viewer->btnOk->click();
    ASSERT_EQ(boxes.calls.size(), 1U);
    EXPECT_EQ(boxes.calls[0].Buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes.calls[0].DefaultButton, MsgResult::No);
    EXPECT_TRUE(viewer->isVisible());
    viewer->close();
    EXPECT_EQ(boxes.calls.size(), 2U) << "the close box asks too";
    EXPECT_TRUE(viewer->isVisible());

    {
        ModalDriver driver(SaveAs(QStringLiteral("bank"), QStringLiteral("bank.ask")));
        viewer->mnuSaveASKClick();
    }
    EXPECT_EQ(Read("bank.ask"), ImportBank(bank).BaseText);
    // Saved: closing asks nothing.
    boxes.calls.clear();
    viewer->btnOk->click();
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_FALSE(viewer->isVisible());
}

// A base written with bare line feeds (made on Linux) keeps them when its changes are saved;
// one with CR LF keeps CR LF.
TEST_F(BaseViewerTest, SaveChangesKeepsTheFileLineEnds) {
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CR LF");
        Start("phys.ask");
        const std::string base = "<DISCIPLINE>A" + lineEnd + "/\\Q" + lineEnd + "+R" + lineEnd +
                                 "-W" + lineEnd + "\\/" + lineEnd;
        Write("phys.ask", base);
        OpenViewer();
        viewer->RichEdit1->moveCursor(QTextCursor::End);
        viewer->RichEdit1->insertPlainText(QStringLiteral("/\\Q2\n+R\n\\/\n"));
        viewer->N4Click();
        EXPECT_EQ(Read("phys.ask"), base + "/\\Q2" + lineEnd + "+R" + lineEnd + "\\/" + lineEnd);
        viewer.reset();
        form.reset();
    }
}

} // namespace
} // namespace qv
