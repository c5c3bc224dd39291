#pragma once
// The about window: the logo, the name and version, a short description and the two contact
// lines that open the mail program and the browser.

#include <QDialog>

#include <functional>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

namespace qv {

class TAboutBox final : public QDialog {
    Q_OBJECT
public:
    // linksLocked: asked at each click; true while an attempt runs or task switching is blocked,
    // when a mail program or a browser over the station would be a way out of the test.
    TAboutBox(QWidget* owner, std::function<bool()> linksLocked);

    void Label6Click();
    void Label7Click();

    QGroupBox* GroupBox1 = nullptr;
    QFrame* Shape1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label6 = nullptr; // the e-mail address
    QLabel* Label7 = nullptr; // the home page
    QPushButton* OKButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> linksLocked_;
};

} // namespace qv
