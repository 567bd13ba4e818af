// The Qt dialog service as a user meets it: message boxes on the offscreen screen.

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>

#include "QtDialogs.h"
#include "QtTestApplication.h"

namespace {

struct Seen {
  QRect box;
  QRect area;
  QRect buttons;  // in the box's coordinates
  bool scrolls = false;
};

// Shows `text` through the service's call, looks at the box once it is up and presses its
// default button (Escape for a question).
template <typename Show>
Seen Look(Show show) {
  Seen seen;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.box = box->frameGeometry();
    seen.area = box->screen()->availableGeometry();
    const auto* buttons = box->findChild<QDialogButtonBox*>();
    if (buttons) seen.buttons = QRect(buttons->mapTo(box, QPoint(0, 0)), buttons->size());
    const auto* scroll = box->findChild<QScrollArea*>();
    seen.scrolls = scroll && scroll->isVisible();
    box->reject();
    if (box->isVisible()) box->done(0);
  });
  show();
  return seen;
}

std::string Report(int lines) {
  std::string text = "Copy complete.\n";
  for (int i = 0; i < lines; ++i)
    text += "Files not copied : /media/stick/2026-12-17/line" + std::to_string(i) + ".vmn Operation not permitted\n";
  return text;
}

}  // namespace

// A long report (the sort's) scrolls inside a box that fits the screen, its buttons on it; a
// short text is shown as it is.
TEST(QtDialogs, ALongTextScrollsWithinTheScreen) {
  platform::QtDialogs dialogs;
  struct Case {
    const char* what;
    int lines;
    bool scrolls;
  } cases[] = {{"short", 2, false}, {"32 lines", 32, true}, {"500 lines", 500, true}};
  for (const Case& c : cases) {
    const std::string text = Report(c.lines);
    for (int kind = 0; kind < 3; ++kind) {
      const Seen seen = Look([&] {
        if (kind == 0) dialogs.ShowMessage(text);
        if (kind == 1) dialogs.MessageBox(text, "Sort data", platform::MB_YESNO | platform::MB_ICONWARNING);
        if (kind == 2) dialogs.ConfirmAll(text, "Sort data");
      });
      SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(kind));
      EXPECT_EQ(seen.scrolls, c.scrolls);
      EXPECT_TRUE(seen.area.contains(seen.box)) << seen.box.y() << " " << seen.box.height();
      EXPECT_FALSE(seen.buttons.isEmpty());
      EXPECT_LE(seen.buttons.bottom(), seen.box.height());
    }
  }
}

// Return and Escape on the replace question keep the file: No is its default and its escape, as
// in the file dialog's own question. Each key goes where a user's goes, to the focused widget.
TEST(QtDialogs, ReturnAndEscapeOnTheReplaceQuestionKeepTheFile) {
  auto dialogs = std::make_shared<platform::QtDialogs>();
  const auto previous = platform::SetDialogs(dialogs);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QString pressed;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      box->activateWindow();
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(target, &release);
      if (box->isVisible()) {
        pressed = "nothing";
        box->done(QMessageBox::Yes);
      }
    });
    const bool replace = platform::ConfirmReplace({"/media/stick/line3.vrw"}, "Confirm Save As");
    EXPECT_FALSE(replace) << key;
    EXPECT_TRUE(pressed.isEmpty()) << key << ": the key closed nothing";
  }
  platform::SetDialogs(previous);
}
