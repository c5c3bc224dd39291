#pragma once
// The page view as a screen reader sees it (AT-SPI through Qt's accessibility): one accessible
// element per heading, paragraph, answer, table row and cell, image button and link of the page
// (see PageOutline), with the view's live ticks and focus. The elements are made when a screen
// reader first asks and are dropped with the page; nothing is built while no reader listens.

namespace qv {

class THtmlView;

// Lets Qt give every page view its accessible interface (once per program).
void InstallPageAccessibility();

// The view tells its accessible interface what changed.
void PageAccessibleLoaded(THtmlView& view);
void PageAccessibleToggled(THtmlView& view, int control);
void PageAccessibleFocusMoved(THtmlView& view);

} // namespace qv
