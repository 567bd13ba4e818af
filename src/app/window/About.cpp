/*
 * Builds the about box, which also serves as the start-up splash, and the program's icon, which is
 * drawn at run time. The constructor places fixed-geometry widgets inside the dialog and then
 * calls FormCreate, which replaces their placeholder texts with the system name, the version and
 * the description. Clicks on the two link labels arrive through eventFilter and go to Label3Click
 * or Label4Click. ShowPainted lets the splash reach the screen before the caller blocks the event
 * loop, and showEvent centres the box each time it is shown.
 */
#include "About.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "HandlerGuard.h"
#include "Shell.h"
#include "SysInfo.h"

namespace {

// The length is passed explicitly, so embedded zero bytes are kept rather than ending the text.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  return label;
}

// QLabel has no click signal, so a click on this link is caught by the dialog's eventFilter, which
// has to be installed on the label separately.
QLabel* NewLink(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  QLabel* label = NewLabel(parent, name, text, geometry);
  label->setCursor(Qt::PointingHandCursor);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(palette);
  return label;
}

// Every coordinate is a fraction of size, so every size draws the same shape. For size 16 the wave
// runs from x 1.6 to 14.4 with an amplitude of about 4.2 pixels, and the pen is 1 pixel wide.
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(16, 40, 88));
  painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.16, s * 0.16);
  // One injection cycle (+, off, -, off) and its decay, in the colour of the result fields.
  QPainterPath wave;
  const qreal mid = s * 0.5, amp = s * 0.26, x0 = s * 0.1, step = s * 0.2;
  wave.moveTo(x0, mid);
  wave.lineTo(x0, mid - amp);
  wave.lineTo(x0 + step, mid - amp);
  wave.quadTo(x0 + step, mid, x0 + 2 * step, mid);
  wave.lineTo(x0 + 2 * step, mid + amp);
  wave.lineTo(x0 + 3 * step, mid + amp);
  wave.quadTo(x0 + 3 * step, mid, x0 + 4 * step, mid);
  painter.setPen(QPen(QColor(0, 255, 0), std::max(1.0, s / 16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(wave);
  return pixmap;
}

}  // namespace

QIcon RavelinIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

TAboutBoxFrm::TAboutBoxFrm(QWidget* owner, const TWebLinks& links, bool splash)
    : QDialog(owner, DialogFrame), links_(links) {
  setObjectName("AboutBoxFrm");
  setWindowTitle("About");
  // Every child below is placed by absolute coordinates inside this fixed size, so moving or
  // resizing one widget means checking its neighbours by hand.
  setFixedSize(506, 295);
  QFont formFont = font();
  formFont.setPointSize(9);
  setFont(formFont);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Sunken);
  Panel1->setLineWidth(2);
  Panel1->setGeometry(8, 8, 490, 230);

  ProgramIcon = NewLabel(Panel1, "ProgramIcon", {}, QRect(14, 14, 72, 72));
  ProgramIcon->setPixmap(DrawIcon(72));
  ProgramIcon->setScaledContents(true);
  ProductName = NewLabel(Panel1, "ProductName", "Nom du produit", QRect(100, 14, 270, 24));
  QFont bold = ProductName->font();
  bold.setPointSize(12);
  bold.setBold(true);
  ProductName->setFont(bold);
  Version = NewLabel(Panel1, "Version", "Version", QRect(100, 42, 270, 18));
  Copyright = NewLabel(Panel1, "Copyright", {}, QRect(100, 62, 330, 18));
  WindowsLbl = NewLabel(Panel1, "WindowsLbl", "Windows", QRect(100, 82, 330, 18));
  Image1 = NewLabel(Panel1, "Image1", {}, QRect(444, 14, 32, 32));
  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->setGeometry(14, 104, 462, 64);
  QPalette memoPalette = Memo1->palette();
  // The memo takes the dialog's window colour as its background, so the read-only comments look
  // like plain text on the panel rather than an edit box.
  memoPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
  Memo1->setPalette(memoPalette);
  Label1 = NewLabel(Panel1, "Label1", "E-mail : ", QRect(14, 176, 60, 18));
  Label2 = NewLabel(Panel1, "Label2", "Web :", QRect(14, 198, 60, 18));
  Label3 = NewLink(Panel1, "Label3", Q(links_.SupportMail), QRect(78, 176, 390, 18));
  Label4 = NewLink(Panel1, "Label4", Q(links_.HomePage), QRect(78, 198, 390, 18));
  Label3->installEventFilter(this);
  Label4->installEventFilter(this);

  // Label5 and BitBtn1 occupy the same strip under the panel. Only one of them is made visible
  // below, depending on splash.
  Label5 = NewLabel(this, "Label5", "Loading Data Please wait...", QRect(8, 246, 490, 40));
  Label5->setAlignment(Qt::AlignCenter);
  Label5->setAutoFillBackground(true);
  QPalette loading = Label5->palette();
  loading.setColor(QPalette::Window, Qt::white);
  loading.setColor(QPalette::WindowText, Qt::red);
  Label5->setPalette(loading);
  QFont loadingFont = Label5->font();
  loadingFont.setPointSize(11);
  loadingFont.setBold(true);
  Label5->setFont(loadingFont);

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(213, 252, 80, 30);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  Label5->setVisible(splash);
  BitBtn1->setVisible(!splash);

  FormCreate(this);
}

void TAboutBoxFrm::FormCreate(QObject*) {
  WindowsLbl->setText(Q(platform::OsName()));
  Image1->setPixmap(RavelinIcon().pixmap(32, 32));
  const platform::TProgramVersion version = platform::ProgramVersion();
  Version->setText(Q(VersionText(version.Major, version.Minor, version.Release)));
  const TProgramDescription description;
  ProductName->setText(Q(description.ProductName));
  Copyright->setText(Q(description.LegalCopyright));
  // Clearing first lets FormCreate run again without appending the comment lines twice.
  Memo1->clear();
  for (const std::string& line : SplitLines(description.Comments)) Memo1->appendPlainText(Q(line));
}

void TAboutBoxFrm::Label3Click(QObject*) { platform::ShellOpenOrSay("mailto:" + links_.SupportMail, "Open"); }

// Uses the label's shown text, which the constructor set from links_.HomePage.
void TAboutBoxFrm::Label4Click(QObject*) { platform::ShellOpenOrSay(Label4->text().toStdString(), "Open"); }

bool TAboutBoxFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Acts only on a left-button release over a link. The event is still passed on to
    // QDialog::eventFilter, so it is not consumed.
    if (watched == Label3) platform::Guarded([&] { Label3Click(Label3); });
    if (watched == Label4) platform::Guarded([&] { Label4Click(Label4); });
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutBoxFrm::ShowPainted(int patienceMs) {
  show();
  raise();
  QElapsedTimer waited;
  waited.start();
  // Mapping is asynchronous: until the window is exposed, a paint reaches nothing on screen.
  while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < patienceMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(5);
  }
  // Pending events are handled before and after the synchronous repaint, so queued changes are
  // applied first and the painted content reaches the screen.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TAboutBoxFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs on every show, so reopening the box from the menu centres it again. Without a primary
  // screen the position stays as it is.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}
