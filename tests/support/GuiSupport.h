#pragma once
// Helpers for window tests: message boxes answered through the platform layer, and modal dialogs
// driven as soon as they come up.

#include "platform/MessageBox.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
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

// Runs an action on the next modal dialog (of the wanted class, when one is given) as soon as it
// is up; fails if none ever came.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> action, const QMetaObject* wanted = nullptr)
        : action_(std::move(action)), wanted_(wanted) {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    ~ModalDriver() { EXPECT_TRUE(done_) << "the expected dialog never came up"; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && (wanted_ == nullptr || modal->metaObject()->inherits(wanted_))) {
            done_ = true;
            // Under a real X server the dialog is driven once it is on screen.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
            action_(modal);
            return;
        }
        if (++tries_ < 1000)
            QTimer::singleShot(10, [this] { Poll(); });
    }

    std::function<void(QWidget*)> action_;
    const QMetaObject* wanted_;
    bool done_ = false;
    int tries_ = 0;
};

} // namespace qv::test
