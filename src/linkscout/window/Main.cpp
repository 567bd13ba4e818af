#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include "Dialogs.h"
#include "Events.h"
#include "HandlerGuard.h"

namespace linkscout {

namespace {

const QColor kBlue(0, 51, 153);
const QColor kRed(153, 51, 0);
const QColor kGrey(128, 128, 128);
const int kBarHeight = 36;

QLabel* Fill(QWidget* parent, const QColor& colour, const QRect& place) {
  auto* label = new QLabel(parent);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, colour);
  label->setPalette(palette);
  label->setGeometry(place);
  return label;
}

// The picture beside the log: a USB plug on a converter cable.
QPixmap UsbPicture() {
  QPixmap pixmap(82, 110);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 2));
  p.setBrush(QColor(200, 200, 205));
  p.drawRect(26, 8, 30, 22);                     // the metal shell of the plug
  p.setBrush(QColor(40, 40, 40));
  p.drawRect(31, 13, 7, 6);
  p.drawRect(44, 13, 7, 6);
  p.setBrush(kBlue);
  p.drawRoundedRect(20, 30, 42, 40, 6, 6);       // the converter
  p.setPen(QPen(kBlue, 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(41, 70, 41, 102);                   // the cable
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPointSize(9);
  p.setFont(font);
  p.drawText(QRect(20, 30, 42, 40), Qt::AlignCenter, "USB");
  return pixmap;
}

}  // namespace

TMainFrm::TMainFrm(const CheckOptions& options, QWidget* parent) : QWidget(parent), Options(options) {
  setObjectName("MainFrm");
  setWindowTitle(kApplicationTitle);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowSystemMenuHint);
  setFixedSize(417, 223);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  // MS Sans Serif where it is installed, else a face of the same widths, so that the log's lines
  // fit its 312 pixels as they were written.
  QFont formFont;
  formFont.setFamilies({"MS Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans", "Helvetica"});
  formFont.setStyleHint(QFont::SansSerif);
  formFont.setPointSize(8);
  setFont(formFont);

  // The log starts at y 40: the bar is drawn down to there, not under the picture beside it.
  ImageGrise = Fill(this, QColor(192, 192, 192), QRect(8, 4, 406, kBarHeight));
  ImageBleue = Fill(this, kBlue, QRect(8, 4, 1, kBarHeight));
  ImageRouge = Fill(this, kRed, QRect(8, 4, 1, kBarHeight));
  ImageGrise->setObjectName("ImageGrise");
  ImageBleue->setObjectName("ImageBleue");
  ImageRouge->setObjectName("ImageRouge");

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(326, 66, 82, 110);
  Image1->setScaledContents(true);
  Image1->setPixmap(UsbPicture());

  RichEditEventsLog = new QTextEdit(this);
  RichEditEventsLog->setObjectName("RichEditEventsLog");
  RichEditEventsLog->setGeometry(8, 40, 312, 145);
  RichEditEventsLog->setFrameShape(QFrame::NoFrame);
  RichEditEventsLog->setReadOnly(true);
  RichEditEventsLog->setAutoFillBackground(true);
  RichEditEventsLog->setStyleSheet("QTextEdit { background: white; }");
  QFont logFont = formFont;
  logFont.setBold(true);
  RichEditEventsLog->setFont(logFont);
  RichEditEventsLog->setTextColor(Qt::black);
  RichEditEventsLog->setFontWeight(QFont::Bold);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(168, 184, 75, 25);
  BitBtn1->setEnabled(false);
  // A button of kind OK is the form's default: Enter presses it once it is enabled.
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, platform::Guard(this, &TMainFrm::BitBtn1Click));

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, platform::Guard(this, &TMainFrm::Timer1Timer));
  Timer1->start();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  AddLogLine("- Checking USB configuration...");
  ShowProgressBlue(0);
  ShowProgressRed(0);
  ProcessMessages();
}

void TMainFrm::Timer1Timer() {
  Timer1->stop();
  CheckUsbConfiguration();
}

void TMainFrm::CheckUsbConfiguration() { linkscout::CheckUsbConfiguration(*this, State, Options); }

void TMainFrm::BitBtn1Click() { QApplication::quit(); }

bool TMainFrm::FormCloseQuery() { return true; }

void TMainFrm::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  closed_ = true;
  Timer1->stop();
  event->accept();
}

void TMainFrm::keyPressEvent(QKeyEvent* event) {
  // A plain widget has no default button of its own: Enter on any control reaches the form here.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && BitBtn1->isEnabled()) {
    BitBtn1->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMainFrm::SetLogColour(LogColour colour) {
  switch (colour) {
    case LogColour::Black:
      RichEditEventsLog->setTextColor(Qt::black);
      break;
    case LogColour::Blue:
      RichEditEventsLog->setTextColor(kBlue);
      RichEditEventsLog->setFontWeight(QFont::Bold);
      break;
    case LogColour::Red:
      RichEditEventsLog->setTextColor(kRed);
      RichEditEventsLog->setFontWeight(QFont::Bold);
      break;
    case LogColour::Grey:
      RichEditEventsLog->setTextColor(kGrey);
      break;
  }
}

void TMainFrm::AddLogLine(const std::string& text) {
  QTextCursor cursor = RichEditEventsLog->textCursor();
  const QTextCharFormat format = RichEditEventsLog->currentCharFormat();
  cursor.movePosition(QTextCursor::End);
  if (!RichEditEventsLog->document()->isEmpty()) cursor.insertBlock(cursor.blockFormat(), format);
  cursor.insertText(QString::fromStdString(text), format);
  RichEditEventsLog->setTextCursor(cursor);
  RichEditEventsLog->setCurrentCharFormat(format);
  RichEditEventsLog->ensureCursorVisible();
  ProcessMessages();
}

void TMainFrm::ShowProgressFill(QLabel* shown, QLabel* other, int percent) {
  shown->resize(percent * ImageGrise->width() / 100, shown->height());
  other->resize(1, other->height());
  shown->raise();
  RichEditEventsLog->raise();
  ProcessMessages();
}

void TMainFrm::ShowProgressBlue(int percent) { ShowProgressFill(ImageBleue, ImageRouge, percent); }

void TMainFrm::ShowProgressRed(int percent) { ShowProgressFill(ImageRouge, ImageBleue, percent); }

void TMainFrm::ProcessMessages() { platform::ProcessMessages(); }

void TMainFrm::Sleep(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!closed_ && timer.elapsed() < ms) {
    platform::ProcessMessages();
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(5, ms - timer.elapsed() > 0 ? ms - timer.elapsed() : 0)));
  }
}

int TMainFrm::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return platform::Dialogs().MessageBox(text, caption, flags);
}

void TMainFrm::MessageBeep() { platform::Dialogs().MessageBeep(); }

void TMainFrm::MoveUp(int pixels) {
  // The window manager reports a move some time after it was asked for, so the steps count from
  // the place the window left, not from where it is reported to be.
  if (raisedBy_ == 0) restPlace_ = pos();
  raisedBy_ += pixels;
  move(restPlace_.x(), restPlace_.y() - raisedBy_);
}

ImportOutcome TMainFrm::RunImporter(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    int timeoutMs) {
  ImportOutcome outcome;
  QStringList list;
  for (const std::string& a : arguments) list << QString::fromStdString(a);
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(QString::fromStdString(program.string()), list);
  if (!process.waitForStarted(5000)) return outcome;
  outcome.Started = true;
  QElapsedTimer timer;
  timer.start();
  // The window keeps painting while the importer runs. The event processing may itself take
  // the importer's end, after which waitForFinished answers false at once: the state decides.
  while (!process.waitForFinished(20) && process.state() != QProcess::NotRunning) {
    platform::ProcessMessages();
    if (timer.elapsed() >= timeoutMs) {
      process.kill();
      process.waitForFinished(2000);
      return outcome;
    }
  }
  outcome.NormalExit = process.exitStatus() == QProcess::NormalExit;
  outcome.ExitCode = process.exitCode();
  return outcome;
}

void TMainFrm::CheckEnded() {
  if (closed_) return;
  BitBtn1->setEnabled(true);
  BitBtn1->setFocus();
}

}  // namespace linkscout
