/*
 * Shows Qt's own colour, font and folder dialogs unless a responder is set, in which case each
 * chooser asks the responder's function and opens no dialog.
 */
#include "platform/Choosers.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>

namespace qv {
namespace {

std::optional<ChooserResponder>& Responder() {
    // One responder, shared by all three choosers and replaced as a whole by SetChooserResponder.
    static std::optional<ChooserResponder> responder;
    return responder;
}

} // namespace

std::optional<QColor> ChooseColor(QWidget* owner, const QColor& initial) {
    if (Responder())
        return Responder()->Color ? Responder()->Color(initial) : std::nullopt;
    const QColor chosen =
        QColorDialog::getColor(initial, owner, QString(), QColorDialog::DontUseNativeDialog);
    // The dialog returns an invalid colour when cancelled, which becomes nothing here.
    return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
}

std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial) {
    if (Responder())
        return Responder()->Font ? Responder()->Font(initial) : std::nullopt;
    bool chosen = false;
    const QFont font =
        QFontDialog::getFont(&chosen, initial, owner, QString(), QFontDialog::DontUseNativeDialog);
    return chosen ? std::optional<QFont>(font) : std::nullopt;
}

QString ChooseFolder(QWidget* owner, const QString& prompt, const QString& startFolder) {
    if (Responder())
        return Responder()->Folder ? Responder()->Folder(prompt) : QString();
    // A start folder that does not exist falls back to the home folder.
    const QString start = QDir(startFolder).exists() ? startFolder : QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(
        owner, prompt, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return {};
    // Native separators, and no trailing one except on a root.
    return QDir::toNativeSeparators(QDir::cleanPath(folder));
}

void SetChooserResponder(std::optional<ChooserResponder> responder) {
    // Passing nothing brings the real dialogs back.
    Responder() = std::move(responder);
}

} // namespace qv
