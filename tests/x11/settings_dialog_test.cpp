// The settings dialog under a real X server and window manager: a real message box takes the focus
// from the password fields and gives it back, which must not run their check a second time. The
// three pages, the sample after a picked colour and font, and the password dialog are saved as PNG
// for a person to look at.

#include "cipher/Blowfish.h"
#include "htmlview/ui/THtmlView.h"
#include "platform/Choosers.h"
#include "platform/MessageBox.h"
#include "session/Pages.h"
#include "session/ui/mainfrm.h"
#include "session/vars.h"
#include "settings/Settings.h"
#include "settings/ui/PassDlg.h"
#include "settings/ui/setupunit.h"
#include "support/MainFormAccess.h"
#include "support/OwnFoldersPerTest.h"
#include "x11_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

QString ScreenshotPath(const char* name) {
    const QString folder = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
}

// Every message box is a real one, closed by the test a moment after it came up, and counted.
class RealBoxes final {
public:
    RealBoxes() {
        SetMessageBoxResponder([this](const MessageBoxCall& call) {
            texts.push_back(call.Text);
            QMessageBox box(QMessageBox::Critical, call.Caption, call.Text, QMessageBox::Ok,
                            QApplication::activeWindow());
            QTimer::singleShot(300, &box, &QMessageBox::accept);
            box.exec();
            return MsgResult::Ok;
        });
    }
    ~RealBoxes() { SetMessageBoxResponder({}); }

    QStringList texts;
};

class SettingsDialogX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server";
        cipher.SetCipherMode(TCipherMode::CFB);
        cipher.SetStringMode(TStringMode::smEncode);
        settings.ResultFilePath = "/srv/results";
        dialog = std::make_unique<TSetup>(nullptr, settings, cipher, [](const Settings& shown) {
            return PageBytes(ComposeSamplePage(shown));
        });
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    // Types differing passwords and leaves the focus in the confirmation.
    void TypeDifferentPasswords() {
        dialog->IFace->setCurrentWidget(dialog->SysParam);
        dialog->AdmPas->setText(QStringLiteral("secret"));
        dialog->AdmPasVerif->setText(QStringLiteral("secreT"));
        dialog->AdmPasVerif->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->AdmPasVerif->hasFocus(); }, 2000));
    }

    Settings settings;
    TBlowfish cipher;
    std::unique_ptr<TSetup> dialog;
};

TEST_F(SettingsDialogX11, OkWithDifferentPasswordsWarnsOnce) {
    const struct {
        const char* name;
        std::function<void(TSetup&)> pressOk;
    } cases[] = {
        {"Enter in the confirmation",
         [](TSetup& d) { QTest::keyClick(d.AdmPasVerif, Qt::Key_Return); }},
        {"a click on Ok", [](TSetup& d) { QTest::mouseClick(d.Button1, Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealBoxes boxes;
        TypeDifferentPasswords();
        c.pressOk(*dialog);
        // The box has gone and the dialog has its focus back; a second box from a field's own
        // check would come up now, as the focus moves, or as the window manager hands the
        // activation back.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return dialog->isActiveWindow() && dialog->AdmPas->hasFocus(); }, 5000));
        WaitForWindowManager();
        EXPECT_EQ(boxes.texts, QStringList{QString::fromUtf8("Введенные пароли не сопадают!")});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->AdmPasVerif->text().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->AdmPas->hasFocus(); }, 2000));
    }
}

TEST_F(SettingsDialogX11, PagesAndPasswordDialogScreenshots) {
    SetChooserResponder(ChooserResponder{
        [](const QColor&) { return std::optional<QColor>(QColor(0xff, 0xff, 0x80)); },
        [](const QFont&) {
            return std::optional<QFont>(QFont(QStringLiteral("DejaVu Serif"), 16));
        },
        {}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->grab().save(ScreenshotPath("x11_settings_interface")));
    dialog->BtnBackColor->click();
    dialog->BtnFont->click();
    SetChooserResponder(std::nullopt);
    QCoreApplication::processEvents(); // the picked colour and font laid out
    EXPECT_TRUE(dialog->grab().save(ScreenshotPath("x11_settings_interface_picked")));
    for (const auto& [page, name] : {std::pair{dialog->TestParam, "x11_settings_testing"},
                                     std::pair{dialog->SysParam, "x11_settings_system"}}) {
        dialog->IFace->setCurrentWidget(page);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(ScreenshotPath(name)));
    }
    dialog->reject();

    TPasswordDlg password(nullptr);
    password.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&password));
    QCoreApplication::processEvents();
    EXPECT_TRUE(password.grab().save(ScreenshotPath("x11_password_dialog")));
}

// The window modes chosen in the settings dialog during a session take effect at once: full
// screen covers exactly the screen, status bar included; turned off, the maximised window with
// its border comes back. Each step goes through the dialog as the administrator would.
TEST(SettingsDialogWindowModes, FullScreenOnTopAndToolBarFollowTheDialogAtOnce) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager";
    QTemporaryDir folder;
    const std::filesystem::path dir =
        MakeStationFolder(folder.path(), "[Settings]\r\nQwestCount=3\r\n");
    SetMessageBoxResponder([](const MessageBoxCall&) { return MsgResult::Ok; });
    Vars vars;
    const SystemClock clock;
    TTestForm form(vars, test::OwnPlaces(dir / "Quorvalen"),
                   QString::fromStdString((dir / "demo.ask").string()), clock);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::Base(form).QuestionCount() > 0; }, 10000));

    const struct {
        bool fullScreen, onTop, toolBarOnTop;
    } steps[] = {{true, false, false}, {false, false, false}, {true, true, true},
                 {true, false, false}, {false, true, true},   {false, false, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "full screen " << step.fullScreen << ", on top "
                                        << step.onTop << ", tool bar on top " << step.toolBarOnTop);
        WithModal([&](QWidget* dialog) {
            auto* setup = qobject_cast<TSetup*>(dialog);
            ASSERT_NE(setup, nullptr);
            setup->cbFullScreen->setChecked(step.fullScreen);
            setup->cbOnTop->setChecked(step.onTop);
            setup->cbToolBarTop->setChecked(step.toolBarOnTop);
            setup->Button1->click();
        });
        test::Ui(form).ToolSetup->click();
        const QRect screen = form.screen()->geometry();
        // The window manager answers in its own time; the window settles where it belongs.
        const auto settled = [&] {
            const bool placed = step.fullScreen
                                    ? form.frameGeometry() == screen && form.geometry() == screen
                                    : form.isMaximized() && form.frameGeometry() != form.geometry();
            return placed && form.isFullScreen() == step.fullScreen &&
                   screen.contains(form.frameGeometry());
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, 5000))
            << "frame " << form.frameGeometry().x() << "," << form.frameGeometry().y() << " "
            << form.frameGeometry().width() << "x" << form.frameGeometry().height()
            << (form.isFullScreen() ? ", full screen" : "");
        const QStatusBar* bar = form.statusBar();
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(screen.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())))
            << "the countdown and the question counter are on the screen";
        EXPECT_EQ(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint), step.onTop);
        EXPECT_EQ(RunTool(QStringLiteral("xprop"),
                          {QStringLiteral("-id"), QString::number(form.windowHandle()->winId()),
                           QStringLiteral("_NET_WM_STATE")})
                      .contains(QStringLiteral("_NET_WM_STATE_ABOVE")),
                  step.onTop);
        EXPECT_EQ(test::Ui(form).ToolBar1->y() < test::Ui(form).View->y(), step.toolBarOnTop);
        if (step.fullScreen)
            SaveScreen(step.toolBarOnTop ? "x11_full_screen_set_tool_bar_top"
                                         : "x11_full_screen_set_tool_bar_bottom");
    }
    SetMessageBoxResponder({});
}

} // namespace
} // namespace qv
