#pragma once
// Helpers for window tests: message boxes answered through the platform layer, and modal dialogs
// driven as soon as they come up.

#include "platform/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <vector>

namespace qv::test {

// Records every message box and answers it from a queue (Ok, or Yes for a question, by default).
class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        SetMessageBoxResponder([this](const MessageBoxCall& call) {
            calls.push_back(call);
            if (!answers.empty()) {
                const MsgResult answer = answers.front();
                answers.pop_front();
                return answer;
            }
            return call.Buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxResponder({}); }

    std::vector<MessageBoxCall> calls;
    std::deque<MsgResult> answers;
};

// Runs one action on each of the next modal dialogs (of the wanted class, when one is given), in
// order, as soon as each is up; fails if one never came.
class ModalDriver {
public:
    using Action = std::function<void(QWidget*)>;
    explicit ModalDriver(Action action, const QMetaObject* wanted = nullptr)
        : ModalDriver({std::move(action)}, wanted) {}
    ModalDriver(std::initializer_list<Action> actions, const QMetaObject* wanted = nullptr)
        : actions_(actions), wanted_(wanted) {
        QTimer::singleShot(0, &context_, [this] { Poll(); });
    }
    ~ModalDriver() { EXPECT_EQ(done_, actions_.size()) << "an expected dialog never came up"; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        const bool wanted = modal != nullptr && modal != last_ &&
                            (wanted_ == nullptr || modal->metaObject()->inherits(wanted_));
        if (wanted) {
            last_ = modal;
            // Under a real X server the dialog is driven once it is on screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
            actions_[done_++](modal);
        } else if (++tries_ >= 1000) {
            return;
        }
        if (done_ < actions_.size())
            QTimer::singleShot(10, &context_, [this] { Poll(); });
    }

    std::vector<Action> actions_;
    const QMetaObject* wanted_;
    size_t done_ = 0;
    int tries_ = 0;
    QPointer<QWidget> last_; // the dialog driven last, which may still be closing
    QObject context_;        // its timers end with the driver
};

// Types a password into the base password dialog and confirms it.
inline void AnswerPassword(QWidget* dialog, const QString& password) {
    dialog->findChild<QLineEdit*>()->setText(password);
    static_cast<QDialog*>(dialog)->accept();
}

// Types a file's name into Qt's own file dialog and confirms it.
inline void TypeFileName(QWidget* dialog, const std::filesystem::path& file) {
    ASSERT_NE(qobject_cast<QFileDialog*>(dialog), nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(file.string()));
    QTest::keyClick(name, Qt::Key_Return);
}

// Fills in the registration dialog and confirms it.
inline void Register(QWidget* dialog, const QString& name, const QString& group) {
    const auto edits = dialog->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    edits[0]->setText(name);
    edits[1]->setText(group);
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Ok"))
            button->click();
}

inline void Reject(QWidget* dialog) {
    static_cast<QDialog*>(dialog)->reject();
}

} // namespace qv::test
