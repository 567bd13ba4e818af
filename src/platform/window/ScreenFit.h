#pragma once
// Windows that fit the screen they open on. A window designed for a large screen (a 1366 x 768
// laptop at 150 % leaves about 910 x 480 for it) opens within the available area of its screen:
// its size and its designed minimum size are bounded by that area less the window frame, and
// what is taller than the room scrolls in the window's ScrollingBody, above its buttons, which
// stay in view.

class QLayout;
class QScrollArea;
class QWidget;

namespace platform {

// From now on, each time `window` is shown (before a dialog centres itself on its owner), bounds
// its size and minimum size by the available area of the screen it opens on (its owner's, for a
// window that has one), less its frame, and keeps the frame within that area. The minimum size
// set before this call is the designed one, given back in full on a screen that has room for it.
// The filter is a child of `window`.
void FitToScreen(QWidget* window);

// A frameless scroll area named `name` holding `content` (which it takes over): put into the
// window's layout above its buttons, it scrolls what does not fit in the room FitToScreen leaves,
// and otherwise gives its content the whole of its size.
QScrollArea* ScrollingBody(QWidget* window, QLayout* content, const char* name);

}  // namespace platform
