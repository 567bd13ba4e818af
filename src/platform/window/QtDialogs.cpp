/*
 * Implements the dialog service with Qt widgets: message boxes, a text query, file open and save
 * dialogs and a folder chooser, each modal to parent_. MessageBox maps the icon and button bits of
 * its flags onto a QMessageBox, then maps the pressed button back to an ID answer. The file
 * dialogs turn the request's filters into Qt name filters and report the chosen one as a 1-based
 * index. Every message box runs through ExecBox, which moves text taller than the screen into a
 * scroll area so that the box stays within reach.
 */
#include "QtDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>

namespace platform {

namespace {

// Both conversions use UTF-8.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// "Vmn files (*.vmn)" with patterns "*.vmn;*.VMN" becomes "Vmn files (*.vmn *.VMN)".
QStringList NameFilters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const FileFilter& f : filters) {
    QString patterns = Q(f.Patterns);
    patterns.replace(';', ' ');
    QString description = Q(f.Description);
    // The description's own pattern list in parentheses is dropped and rebuilt from the patterns,
    // so a description without " (" still gets one.
    const int paren = description.indexOf(" (");
    if (paren >= 0) description.truncate(paren);
    list << description + " (" + patterns + ")";
  }
  return list;
}

FileDialogResult RunFileDialog(QWidget* parent, const FileDialogRequest& request, bool save) {
  QFileDialog dialog(parent, Q(request.Title), Q(request.InitialDir));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Save dialogs accept any name. Open dialogs take several existing files, one existing file or
  // any name, depending on the request.
  dialog.setFileMode(save ? QFileDialog::AnyFile
                          : (request.AllowMultiSelect  ? QFileDialog::ExistingFiles
                             : request.FileMustExist   ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile));
  const QStringList filters = NameFilters(request.Filters);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex is 1-based; the clamp sends 0 to the first filter and any index past the end to
    // the last.
    const int index = std::clamp(request.FilterIndex, 1, static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters[index - 1]);
  }
  if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(Q(request.DefaultExt));
  if (save && !request.ConfirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!request.FileName.empty()) dialog.selectFile(Q(request.FileName));
  FileDialogResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  result.Accepted = true;
  for (const QString& f : dialog.selectedFiles()) result.Files.push_back(S(f));
  // indexOf gives -1 for a filter not in the list (as when there are no filters), and the
  // resulting 0 is raised to 1.
  result.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  if (result.FilterIndex < 1) result.FilterIndex = 1;
  return result;
}

// Runs a message box that fits the available area of its screen: a text too tall for it (a long
// report) scrolls inside the box, so that the buttons and the last lines can always be reached.
int ExecBox(QMessageBox& box, QWidget* parent) {
  // "qt_msgbox_label" is the object name of QMessageBox's text label. If that label, the grid
  // layout or a screen is missing, the box runs unchanged.
  auto* text = box.findChild<QLabel*>("qt_msgbox_label");
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (!text || !grid || !screen) return box.exec();
  const QRect area = screen->availableGeometry();
  const QFontMetrics metrics(text->font());
  const int scrollBar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // What the box needs besides its text: title bar and frame, margins, spacing and buttons.
  const QMargins margins = grid->contentsMargins();
  const auto* buttons = box.findChild<QDialogButtonBox*>();
  const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * metrics.lineSpacing();
  const int around = titleBar + margins.top() + margins.bottom() + 2 * std::max(grid->verticalSpacing(), 6) +
                     (buttons ? buttons->sizeHint().height() : 2 * metrics.lineSpacing());
  // The room left for the text never falls below three lines.
  const int room = std::max(area.height() - around, 3 * metrics.lineSpacing());
  // The width is the text's unwrapped width plus 8, capped at half the screen width or 200 px,
  // whichever is larger. The wrapped height at that width decides whether the text scrolls.
  const int width = std::min(metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, text->text()).width() + 8,
                             std::max(area.width() / 2, 200));
  const int height = metrics.boundingRect(QRect(0, 0, width, 1 << 24), Qt::TextWordWrap, text->text()).height();
  if (height <= room) return box.exec();

  auto* scroll = new QScrollArea(&box);
  scroll->setObjectName("qt_msgbox_scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  auto* shown = new QLabel(text->text(), scroll);
  shown->setObjectName("qt_msgbox_scrolled_label");
  shown->setTextFormat(Qt::PlainText);
  shown->setWordWrap(true);
  shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  scroll->setWidget(shown);
  // The box sizes itself from its layout's minimum: the scroll area's decides.
  scroll->setMinimumSize(width + scrollBar + 4, room);
  // replaceWidget returns the layout item that held the label, and that item is deleted here. The
  // label stays a child of the box, hidden.
  delete grid->replaceWidget(text, scroll);
  text->hide();
  return box.exec();
}

}  // namespace

int QtDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  QMessageBox box(parent_);
  box.setWindowTitle(Q(caption));
  box.setText(Q(text));
  // The icon is chosen by the bits under 0xF0 and the buttons by the bits under 0x0F; unknown
  // values give no icon and an OK button.
  switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (flags & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  const auto button = [](MsgResult answer) {
    switch (answer) {
      case IDCANCEL: return QMessageBox::Cancel;
      case IDYES: return QMessageBox::Yes;
      case IDNO: return QMessageBox::No;
      default: return QMessageBox::Ok;
    }
  };
  // The default and escape buttons come from the answers the flags name.
  box.setDefaultButton(button(DefaultAnswer(flags)));
  box.setEscapeButton(box.button(button(EscapeAnswer(flags))));
  switch (ExecBox(box, parent_)) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    // Any other result of the box gives the flags' escape answer.
    default: return EscapeAnswer(flags);
  }
}

void QtDialogs::ShowMessage(const std::string& text) {
  QMessageBox box(parent_);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(Q(text));
  ExecBox(box, parent_);
}

bool QtDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  bool ok = false;
  // value supplies the initial text and receives the answer only on OK; a cancel leaves it
  // untouched.
  const QString answer = QInputDialog::getText(parent_, Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
  if (ok) value = S(answer);
  return ok;
}

FileDialogResult QtDialogs::OpenDialog(const FileDialogRequest& request) { return RunFileDialog(parent_, request, false); }
FileDialogResult QtDialogs::SaveDialog(const FileDialogRequest& request) { return RunFileDialog(parent_, request, true); }

std::string QtDialogs::SelectFolder(const std::string& caption, const std::string& initialDir) {
  // A cancelled chooser gives an empty string.
  return S(QFileDialog::getExistingDirectory(parent_, Q(caption), Q(initialDir)));
}

void QtDialogs::MessageBeep() { QApplication::beep(); }

int QtDialogs::ConfirmAll(const std::string& text, const std::string& caption) {
  QMessageBox box(parent_);
  box.setWindowTitle(Q(caption));
  box.setText(Q(text));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll);
  // No is both default and escape, so Enter or Esc declines; every result not listed maps to IDNO.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  switch (ExecBox(box, parent_)) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::YesToAll: return IDYESTOALL;
    case QMessageBox::NoToAll: return IDNOTOALL;
    default: return IDNO;
  }
}

}  // namespace platform
