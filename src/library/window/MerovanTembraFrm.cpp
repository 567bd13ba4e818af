/*
 * Implements the download dialog and a small radio-button group it uses for the speed choice.
 * OkBtnClick opens a TPortUSB link, asks the user to start the instrument, and then calls
 * Download. Download passes DownloadAndSave a FormDisplay wrapped around the dialog's progress bar
 * and label, plus callbacks that ask for a save name and for replace confirmation. Cancel, Esc and
 * closing the window all go through BitBtn1Click. During a transfer, it marks m_cancelled and
 * closes the link; the running OkBtnClick then ends the dialog. A timer refreshes the USB picture
 * while the dialog is shown.
 */
#include "MerovanTembraFrm.h"

#include <QApplication>
#include <algorithm>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "Events.h"
#include "MerovanTembra.h"
#include "Portusb.h"
#include "ScreenFit.h"
#include "VelmoraLogger.h"

// Cleared by the destructor when it points at the instance being destroyed.
TMerovanTembraFrm* MerovanTembraFrm = nullptr;

// ---- radio group ---------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QWidget(parent), m_box(new QGroupBox(caption, this)), m_group(new QButtonGroup(this)), m_columns(columns) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_box);
  // Parented to m_box, this grid becomes m_box's layout, which relayout fetches through
  // m_box->layout().
  new QGridLayout(m_box);
  for (const QString& item : items) addItem(item);
}

void TRadioGroup::setCaption(const QString& caption) { m_box->setTitle(caption); }

void TRadioGroup::addItem(const QString& item) {
  auto* button = new QRadioButton(item, m_box);
  // The id is the count before the push, so ids equal indexes. itemIndex therefore returns the
  // index of the checked button, or -1 while none is checked.
  m_group->addButton(button, count());
  m_buttons.push_back(button);
  relayout();
}

void TRadioGroup::setColumns(int columns) {
  // At least one column, so the division and modulo in relayout never divide by zero.
  m_columns = std::max(columns, 1);
  relayout();
}

QString TRadioGroup::item(int i) const { return i >= 0 && i < count() ? m_buttons[static_cast<size_t>(i)]->text() : QString(); }

int TRadioGroup::itemIndex() const { return m_group->checkedId(); }

void TRadioGroup::setItemIndex(int i) {
  if (i >= 0 && i < count()) m_buttons[static_cast<size_t>(i)]->setChecked(true);
}

void TRadioGroup::relayout() {
  auto* grid = static_cast<QGridLayout*>(m_box->layout());
  // Each button is taken out and placed again, so a change of column count moves every button.
  for (QRadioButton* b : m_buttons) grid->removeWidget(b);
  // Row and column follow from the index; for example, index 4 goes to row 0, column 4 with five
  // columns and to row 1, column 0 with four.
  for (int i = 0; i < count(); ++i) grid->addWidget(m_buttons[static_cast<size_t>(i)], i / m_columns, i % m_columns);
}

// ---- the dialog ----------------------------------------------------------------------------

namespace {

// The pictures of ImageList3: a USB plug, grey and crossed out when no device is attached,
// green when one is.
QPixmap UsbPicture(bool attached) {
  // 47 pixels wide, to fit the fixed 47×20 picture label.
  QPixmap p(47, 15);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const QColor body = attached ? QColor(40, 150, 60) : QColor(140, 140, 140);
  g.setPen(Qt::NoPen);
  g.setBrush(body);
  g.drawRoundedRect(QRectF(1, 3, 26, 9), 2, 2);         // the plug's body
  g.drawRect(QRectF(27, 5, 4, 5));                       // its neck
  g.setBrush(attached ? QColor(210, 210, 210) : QColor(190, 190, 190));
  g.setPen(QPen(body.darker(130), 1));
  g.drawRect(QRectF(31, 4, 13, 7));                      // the metal shell
  g.setPen(Qt::NoPen);
  g.setBrush(body.darker(150));
  g.drawRect(QRectF(34, 6, 3, 3));
  g.drawRect(QRectF(39, 6, 3, 3));
  if (!attached) {
    g.setPen(QPen(QColor(200, 30, 30), 2));
    g.drawLine(QPointF(4, 1), QPointF(43, 14));
  }
  return p;
}

// The progress bar and the status label of the dialog as the download sees them.
class FormDisplay : public TDownloadDisplay {
 public:
  FormDisplay(QProgressBar* bar, QLabel* label) : bar_(bar), label_(label) {}
  void setProgressMax(int32_t max) override {
    if (bar_) bar_->setRange(0, max);
  }
  int32_t progressMax() const override { return bar_ ? bar_->maximum() : 0; }
  void setProgressPosition(int32_t position) override {
    // QProgressBar ignores values outside its range, so the value is clamped to show a full bar
    // instead. position_ keeps the unclamped value, which an error message in Download reports.
    if (bar_) bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
    position_ = position;
  }
  int32_t progressPosition() const override { return position_; }
  void setLabelText(const std::string& text) override {
    if (label_) label_->setText(QString::fromStdString(text));
  }
  void setLabelVisible(bool visible) override {
    if (label_) label_->setVisible(visible);
  }

 private:
  QProgressBar* bar_;
  QLabel* label_;
  int32_t position_ = 0;
};

}  // namespace

TMerovanTembraFrm::TMerovanTembraFrm(QWidget* owner) : QDialog(owner) {
  setObjectName("MerovanTembraFrm");
  setWindowTitle("Ondavo download");
  setFont(QFont("Segoe UI", 9));
  setMinimumSize(381, 257);
  platform::FitToScreen(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Panel1 = new QFrame(this);
  Panel1->setFrameShape(QFrame::StyledPanel);
  outer->addWidget(Panel1);
  auto* panel = new QVBoxLayout(Panel1);

  GBconfiguration = new QGroupBox(" Configuration ", Panel1);
  auto* configuration = new QVBoxLayout(GBconfiguration);
  GBstorage = new QGroupBox(" Data to download ", GBconfiguration);
  auto* storage = new QHBoxLayout(GBstorage);
  Label1 = new QLabel("First #:", GBstorage);
  CSfirststore = new QSpinBox(GBstorage);
  // The first store may be 0, while the last starts at 1.
  CSfirststore->setRange(0, TMerovanTembra::kLastStore);
  Label2 = new QLabel("Last #:", GBstorage);
  CSlaststore = new QSpinBox(GBstorage);
  CSlaststore->setRange(1, 45000);
  CSlaststore->setValue(TMerovanTembra::kLastStore);
  storage->addWidget(Label1);
  storage->addWidget(CSfirststore, 1);
  storage->addSpacing(12);
  storage->addWidget(Label2);
  storage->addWidget(CSlaststore, 1);
  configuration->addWidget(GBstorage);
  BaudRateRBtn = new TRadioGroup("Baud rate", {"9600", "38400", "57600", "115200"}, 4, GBconfiguration);
  // Index 3 is "115200"; the constructor's end adds "High" and selects it instead.
  BaudRateRBtn->setItemIndex(3);
  configuration->addWidget(BaudRateRBtn);
  panel->addWidget(GBconfiguration);

  auto* status = new QHBoxLayout;
  LabelTembra = new QLabel(Panel1);
  LabelTembra->setFixedWidth(334);
  Image2 = new QLabel(Panel1);
  Image2->setFixedSize(47, 20);
  Image2->setAlignment(Qt::AlignCenter);
  status->addWidget(LabelTembra);
  status->addStretch(1);
  status->addWidget(Image2);
  panel->addLayout(status);

  ProgressBarTembra = new QProgressBar(Panel1);
  // A starting range only; the download can replace it through FormDisplay::setProgressMax.
  ProgressBarTembra->setRange(0, 20479);
  ProgressBarTembra->setValue(0);
  panel->addWidget(ProgressBarTembra);

  auto* buttons = new QHBoxLayout;
  OkBtn = new QPushButton("Download", Panel1);
  OkBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  BitBtn1 = new QPushButton("Cancel", Panel1);
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  // No default button: Enter starts a download only where the form says (the "Last #:" field).
  OkBtn->setAutoDefault(false);
  BitBtn1->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(OkBtn);
  buttons->addWidget(BitBtn1);
  panel->addLayout(buttons);

  // The order matches the index UpdateUsbPicture computes: 0 for no device, 1 for any device.
  ImageList3 = {UsbPicture(false), UsbPicture(true)};

  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(OkBtn); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
  // Routes key presses in both spin boxes through eventFilter, which decides what Enter does.
  CSlaststore->installEventFilter(this);
  CSfirststore->installEventFilter(this);

  // No device-change message here: the picture follows the device list while the dialog is shown.
  UsbTimer = new QTimer(this);
  UsbTimer->setInterval(500);
  connect(UsbTimer, &QTimer::timeout, this, [this] { UpdateUsbPicture(); });

  BaudRateRBtn->setCaption("Baud rate (USB Interface)");
  // The count check keeps "High" from being added twice.
  if (BaudRateRBtn->count() == 4) {
    BaudRateRBtn->addItem("High");
    BaudRateRBtn->setColumns(5);
    BaudRateRBtn->setItemIndex(4);
  }
}

TMerovanTembraFrm::~TMerovanTembraFrm() {
  if (MerovanTembraFrm == this) MerovanTembraFrm = nullptr;
}

void TMerovanTembraFrm::UpdateUsbPicture() {
  Image2->clear();
  Image2->setPixmap(ImageList3[TPortUSB::deviceCount() != 0 ? 1 : 0]);
  Image2->repaint();
}

void TMerovanTembraFrm::FormActivate(QObject*) { UpdateUsbPicture(); }

void TMerovanTembraFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  UpdateUsbPicture();
  UsbTimer->start();
}

void TMerovanTembraFrm::hideEvent(QHideEvent* event) {
  UsbTimer->stop();
  QDialog::hideEvent(event);
}

void TMerovanTembraFrm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate(this);
  QDialog::changeEvent(event);
}

// Only controls that were enabled are disabled and remembered, so ending the transfer does not
// enable a control that was already off. Disabling GBconfiguration also disables the spin boxes
// and radio buttons inside it.
void TMerovanTembraFrm::setTransferring(bool busy) {
  m_busy = busy;
  if (busy) {
    m_disabled.clear();
    for (QWidget* w : {static_cast<QWidget*>(OkBtn), static_cast<QWidget*>(GBconfiguration)})
      if (w->isEnabled()) {
        w->setEnabled(false);
        m_disabled.push_back(w);
      }
  } else {
    for (QWidget* w : m_disabled) w->setEnabled(true);
    m_disabled.clear();
  }
}

void TMerovanTembraFrm::freeLink() {
  if (m_link) m_link->close();
  // Every override cursor is unwound, since the link's cursor callback may have set one.
  m_link.reset();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void TMerovanTembraFrm::OkBtnClick(QObject*) {
  if (m_busy) return;  // one transfer at a time
  // Outputs are cleared first, so any early return leaves SavedKind at None.
  SavedPath.clear();
  SavedKind = TSavedKind::None;
  MissingStores.clear();
  m_cancelled = false;
  setTransferring(true);
  // The destructor of Done runs on every return and on exceptions, freeing the link and
  // re-enabling the controls. It is declared after setTransferring(true), so it always undoes that
  // call.
  struct Done {
    TMerovanTembraFrm& f;
    ~Done() {
      f.freeLink();
      f.setTransferring(false);
    }
  } done{*this};

  m_link = std::make_unique<TPortUSB>();
  // User input passes, so that Cancel can end the transfer.
  m_link->setPump([] { platform::ProcessMessages(false); });
  // Sets the wait cursor at most once, while clearing unwinds every level.
  m_link->setCursor([](bool busy) {
    if (busy && !QApplication::overrideCursor())
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy)
      while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  });
  bool isNumber = false;
  // "High" is not a number, so it selects kHighestRate. So does a group with no checked button:
  // item(-1) returns an empty string.
  int baud = BaudRateRBtn->item(BaudRateRBtn->itemIndex()).toInt(&isNumber);
  if (!isNumber) baud = TPortUSB::kHighestRate;

  // open returns the id it opened; any other value means the link was not opened.
  if (m_link->open(LinkId, baud, 0) != LinkId) {
    // A cancel (in the "Communication" box, or Cancel while the device was tried) ends quietly.
    const bool cancelled = m_cancelled || m_link->openCancelled();
    if (!cancelled)
      platform::Dialogs().ShowMessage(m_link->openRefusal().empty()
                                          ? "Another software is using the communication port, close it and try again"
                                          : m_link->openRefusal());
    freeLink();
    if (cancelled)
      QDialog::reject();
    else
      accept();
    return;
  }
  LabelTembra->setText(QString());
  ProgressBarTembra->setValue(0);
  // An inverted range is narrowed to one store; for example, first 10 and last 5 becomes 10 to 10.
  if (CSlaststore->value() < CSfirststore->value()) CSlaststore->setValue(CSfirststore->value());

  if (platform::Dialogs().MessageBox("Select <Data download> and click <OK Button>", "Download",
                                     platform::MB_OKCANCEL | platform::MB_ICONINFORMATION) == platform::IDCANCEL) {
    freeLink();
    // Declining the prompt also ends with accept and nothing saved.
    accept();
    return;
  }
  platform::ProcessMessages(false);
  Download(CSfirststore->value(), CSlaststore->value(), Target, ProgressBarTembra, LabelTembra);
  m_link->close();
  platform::ProcessMessages(false);
  freeLink();
  // A Cancel pressed during the transfer turns the result into reject, even though Download
  // returned.
  if (m_cancelled)
    QDialog::reject();
  else
    accept();
}

bool TMerovanTembraFrm::Download(int first, int last, const std::string& target, QProgressBar* progressBar,
                                 QLabel* label) {
  label->setText("Synchronization...");
  // Lives only for this call; DownloadAndSave reports progress and label text through it.
  FormDisplay display(progressBar, label);
  try {
    const TDownloadOutcome outcome = DownloadAndSave(
        *m_link, first, last, target, &display,
        [this](const std::string& path, const std::string& reason) -> std::optional<std::string> {
          // With a reason, the failed save is shown before the save dialog asks for another name.
          // Dismissing that dialog, or choosing no file, returns nullopt.
          if (!reason.empty())
            platform::Dialogs().MessageBox("Cannot save " + path + "\n" + reason, "Download",
                                           platform::MB_OK | platform::MB_ICONERROR);
          platform::FileDialogRequest request;
          request.Title = "Save the downloaded record";
          request.FileName = Target;
          request.FileMustExist = false;
          request.ConfirmOverwrite = false;  // asked on the name the record is saved under
          const platform::FileDialogResult chosen = platform::Dialogs().SaveDialog(request);
          if (!chosen.Accepted || chosen.Files.empty()) return std::nullopt;
          return chosen.Files.front();
        },
        [this](const std::string& path) {
          // Files already in ReplaceAgreed are replaced without asking again.
          if (std::find(ReplaceAgreed.begin(), ReplaceAgreed.end(), path) != ReplaceAgreed.end()) return true;
          return platform::ConfirmReplace({path}, "Download", DownloadReplaceQuestion);
        });
    MissingStores = outcome.missingStores;
    if (outcome.savedPath.empty()) {
      // No message is shown when the save failed or a replacement was declined; the other empty
      // outcomes report that nothing was saved, with any missing stores.
      if (outcome.saveError.empty() && !outcome.declined)
        platform::Dialogs().ShowMessage("No record downloaded: nothing saved" +
                                        (MissingStores.empty() ? std::string() : "\n" + MissingStores));
      return false;
    }
    SavedPath = outcome.savedPath;
    if (!outcome.unconfirmed.empty())
      platform::Dialogs().MessageBox(outcome.unconfirmed, "Download", platform::MB_OK | platform::MB_ICONWARNING);
    // Any system word other than those two is saved as Binx.
    SavedKind = outcome.systemWord == TMerovanTembra::kSystemVmn   ? TSavedKind::Vmn
                : outcome.systemWord == TMerovanTembra::kSystemIab ? TSavedKind::Iab
                                                                   : TSavedKind::Binx;
    return true;
  } catch (const DownloadError& e) {
    // Closing the link for a cancel makes the transfer raise, so this case is only logged.
    if (m_cancelled) {
      VelmoraLogger::info() << "Download cancelled" << std::endl;
      return false;
    }
    VelmoraLogger::error() << "Download : " << e.what() << std::endl;
    platform::Dialogs().ShowMessage(" Error on Data: " + std::to_string(e.position()) +
                                    (e.reason().empty() ? std::string() : "\n" + e.reason()));
  } catch (const std::exception& e) {
    VelmoraLogger::error() << "Download : " << e.what() << std::endl;
    // Other exceptions report the last position FormDisplay received, unclamped.
    platform::Dialogs().ShowMessage(" Error on Data: " + std::to_string(display.progressPosition()) + "\n" + e.what());
  }
  return false;
}

void TMerovanTembraFrm::BitBtn1Click(QObject*) {
  if (m_busy) {
    // The running wait of the link notices the closed link and raises; the transfer handler
    // then closes the dialog with the Cancel result.
    m_cancelled = true;
    if (m_link) m_link->close();
    return;
  }
  if (m_link) m_link->close();
  // Calls the base reject directly, because this class's reject() comes back here.
  QDialog::reject();
}

// Esc goes through the same path as Cancel, so during a transfer it cancels the download instead
// of closing the dialog.
void TMerovanTembraFrm::reject() { BitBtn1Click(this); }

void TMerovanTembraFrm::closeEvent(QCloseEvent* event) {
  if (m_busy) {
    BitBtn1Click(this);
    // The close is refused while busy; OkBtnClick closes the dialog once the cancelled transfer
    // returns.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TMerovanTembraFrm::CSlaststoreKeyPress(QObject*, int& key) {
  // 13 is the value eventFilter passes for both Return and Enter.
  if (key != 13) return;
  key = 0;
  OkBtnClick(CSlaststore);
}

bool TMerovanTembraFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int k = static_cast<QKeyEvent*>(event)->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      // During a transfer, Enter is swallowed everywhere, so a second download cannot start.
      if (m_busy) return true;
      if (watched == CSlaststore) {
        int key = 13;
        CSlaststoreKeyPress(CSlaststore, key);
      }
      return true;  // Enter elsewhere starts nothing
    }
  }
  return QDialog::eventFilter(watched, event);
}
