#pragma once
// The print preview's pictures, drawn for this program: the tool bar and status bar icons and the
// two mouse cursors of the page tools (a magnifier for zooming, an open hand for panning).

#include <QCursor>
#include <QIcon>

namespace qv {

enum class PreviewArt {
    Grid,
    Zoom,
    Hand,
    FitPage,
    FitWidth,
    Print,
    First,
    Previous,
    Next,
    Last,
    GoTo
};

[[nodiscard]] QIcon PreviewIcon(PreviewArt art);
// The cursor of a page tool: PreviewArt::Zoom or PreviewArt::Hand.
[[nodiscard]] QCursor PreviewCursor(PreviewArt tool);

} // namespace qv
