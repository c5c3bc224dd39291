/*
 * Builds a fixed-size About dialog with every widget placed at absolute pixel positions: a white
 * framed box holding the logo and version, description labels, two link labels and an OK button
 * that accepts the dialog. The dialog filters events for the two link labels, and a left-button
 * release on either calls its click handler. Each handler first asks the `linksLocked` callback
 * and does nothing while it returns true; otherwise it opens a mailto link or the home page
 * through ShellOpen.
 */
#include "about/ui/AboutFrm.h"

#include "htmlview/PageText.h"
#include "platform/QtText.h"
#include "platform/ShellOpen.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace qv {
namespace {

// Also sets the logo's horizontal centring inside the 110-pixel-wide white frame.
constexpr QSize LogoSize(92, 61);
const char* const ContactAddress = QV_CONTACT_ADDRESS;
const char* const HomePage = QV_HOME_PAGE;

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The label is sized twice: once by AddLabel, and again here because the underlined font set
// afterwards may change the text's size.
QLabel* AddLinkLabel(QWidget* parent, const char* text, int left, int top) {
    QLabel* label = AddLabel(parent, QString::fromUtf8(text), left, top);
    label->setCursor(Qt::PointingHandCursor);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 160));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->adjustSize();
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* owner, std::function<bool()> linksLocked)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      linksLocked_(std::move(linksLocked)) {
    setWindowTitle(QString::fromUtf8("О программе..."));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(319, 191);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(8, 4, 303, 146);
    Shape1 = new QFrame(GroupBox1);
    Shape1->setGeometry(10, 14, 110, 120);
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape1->setAutoFillBackground(true);
    QPalette white = Shape1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Shape1->setPalette(white);
    Image1 = new QLabel(Shape1);
    // The x offset (110 - 92) / 2 = 9 centres the 92-pixel logo in the frame.
    Image1->setGeometry((110 - LogoSize.width()) / 2, 12, LogoSize.width(), LogoSize.height());
    // The pixmap is taken at the widget's device pixel ratio, so on a 2x screen it is rendered at
    // 184 by 122 pixels.
    Image1->setPixmap(
        QIcon(QStringLiteral(":/about/logo.png")).pixmap(LogoSize, devicePixelRatioF()));
    Label1 = new QLabel(QStringLiteral("Version ") + ToQString(ShownVersion), Shape1);
    Label1->setGeometry(1, 84, 108, 18);
    Label1->setAlignment(Qt::AlignCenter);

    AddLabel(GroupBox1, QStringLiteral("Desription:"), 132, 16);
    AddLabel(GroupBox1, QStringLiteral("Universal and easy to use"), 132, 34);
    AddLabel(GroupBox1, QStringLiteral("knowledge testing programm."), 132, 50);
    AddLabel(GroupBox1, QStringLiteral("Author: the Quorvalen team"), 132, 76);
    QLabel* mailCaption = AddLabel(GroupBox1, QStringLiteral("e-mail:"), 132, 100);
    // AddLabel already sized the caption, so the address starts 4 pixels after the caption's real
    // width, whatever the font makes it.
    Label6 = AddLinkLabel(GroupBox1, ContactAddress, 132 + mailCaption->width() + 4, 100);
    Label7 = AddLinkLabel(GroupBox1, HomePage, 132, 118);
    Label6->installEventFilter(this);
    Label7->installEventFilter(this);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    // (319 - 75) / 2 = 122 centres the 75-pixel button in the 319-pixel dialog.
    OKButton->setGeometry((319 - 75) / 2, 158, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// The mail program reads the subject from the "subject" header of the link (RFC 6068).
void TAboutBox::Label6Click() {
    // The lock is asked at each click, so a change of state takes effect without rebuilding the
    // dialog.
    if (linksLocked_())
        return;
    ShellOpen(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(ContactAddress) +
                   QStringLiteral("?subject=Quorvalen")));
}

void TAboutBox::Label7Click() {
    if (linksLocked_())
        return;
    ShellOpen(QUrl(QString::fromUtf8(HomePage)));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    // Only the release of the left button counts; presses and other buttons fall through
    // unhandled.
    const bool click = event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (click && watched == Label6)
        Label6Click();
    else if (click && watched == Label7)
        Label7Click();
    // The base class's answer is returned, so the click is handled here without being consumed.
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
