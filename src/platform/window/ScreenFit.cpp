#include "ScreenFit.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace platform {

namespace {

// The property that keeps a window's designed minimum size across the shows that lower it.
constexpr const char* DesignedMinimum = "designedMinimumSize";

// The frame the window manager puts around `window`; before it has framed the window (its first
// show), room for a title bar and borders as the style draws them.
QMargins FrameOf(const QWidget& window) {
  const QRect inner = window.geometry(), outer = window.frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  if (!frame.isNull()) return frame;
  const QStyle* style = window.style();
  const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
  return {border, style->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border};
}

void Fit(QWidget& window) {
  const QWidget* owner = window.parentWidget();
  const QScreen* screen = owner ? owner->screen() : window.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QMargins frame = FrameOf(window);
  const QSize room(std::max(area.width() - frame.left() - frame.right(), 1),
                   std::max(area.height() - frame.top() - frame.bottom(), 1));
  const QSize designed = window.property(DesignedMinimum).toSize();
  window.setMinimumSize(designed.boundedTo(room));
  window.resize(window.size().boundedTo(room));
  // A window placed before (by the user, or by the last show on a larger screen) comes back
  // whole onto the area; a dialog not yet placed is centred on its owner after this.
  if (window.testAttribute(Qt::WA_Moved)) {
    const QRect outer = window.frameGeometry();
    const int x = std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (x != outer.left() || y != outer.top()) window.move(x, y);
  }
}

class FitOnShow final : public QObject {
 public:
  explicit FitOnShow(QWidget* window) : QObject(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent()) Fit(*static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

void FitToScreen(QWidget* window) {
  window->setProperty(DesignedMinimum, window->minimumSize());
  window->installEventFilter(new FitOnShow(window));
}

QScrollArea* ScrollingBody(QWidget* window, QLayout* content, const char* name) {
  auto* scroll = new QScrollArea(window);
  scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  content->setContentsMargins(0, 0, 0, 0);
  body->setLayout(content);
  scroll->setWidget(body);
  return scroll;
}

}  // namespace platform
