#pragma once
// The colour, font and folder choosers. They are Qt's own dialogs, never the desktop's: while
// task switching is blocked the keyboard is grabbed for the program's own windows, and a
// desktop's dialog, living in another process, would get no keys. Tests give the answers
// through a responder instead of a person.

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace qv {

// The colour picked, or nothing when the chooser was cancelled.
[[nodiscard]] std::optional<QColor> ChooseColor(QWidget* owner, const QColor& initial);

// The font picked (only name and point size matter to the program), or nothing.
[[nodiscard]] std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial);

// A folder of the file system, without a trailing separator (a root keeps its own), or an empty
// text when the chooser was cancelled. The chooser opens in startFolder when it exists.
[[nodiscard]] QString ChooseFolder(QWidget* owner, const QString& prompt,
                                   const QString& startFolder = QString());

// While a responder is set, no chooser is shown: the responder's function for that chooser
// answers (one left empty answers "cancelled").
struct ChooserResponder {
    std::function<std::optional<QColor>(const QColor& initial)> Color;
    std::function<std::optional<QFont>(const QFont& initial)> Font;
    std::function<QString(const QString& prompt)> Folder;
};
void SetChooserResponder(std::optional<ChooserResponder> responder);

} // namespace qv
