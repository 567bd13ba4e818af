/*
 * Builds the Batch memo window: a read-only, non-wrapping text memo above two thin progress bars,
 * laid out edge to edge. AddText appends one element and scrolls to the end. The close box and
 * Escape both go through closeEvent, which clears the memo, calls OnStop and hides the window
 * instead of destroying it.
 */
#include "BatchLogFrm.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ScreenFit.h"

TBatchLogFrm* BatchLogFrm = nullptr;

TBatchLogFrm::TBatchLogFrm(QWidget* owner) : QDialog(owner) {
  setObjectName("BatchLogFrm");
  setWindowTitle("Batch memo");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(false);
  resize(583, 302);
  platform::FitToScreen(this);

  BatchMemo = new QPlainTextEdit(this);
  BatchMemo->setObjectName("BatchMemo");
  BatchMemo->setReadOnly(true);
  BatchMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  BatchMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  BatchMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font("Trebuchet MS");
  font.setStyleHint(QFont::SansSerif);
  BatchMemo->setFont(font);
  BatchMemo->setPlainText("BatchMemo");

  const auto bar = [this](const char* name) {
    auto* b = new QProgressBar(this);
    b->setObjectName(name);
    b->setTextVisible(false);
    // The bars run from 0 to 100, with their text hidden.
    b->setRange(0, 100);
    b->setValue(0);
    b->setMaximumHeight(17);
    return b;
  };
  BatchPgrBarV = bar("BatchPgrBarV");
  BatchPgrBarI = bar("BatchPgrBarI");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BatchMemo, 1);
  layout->addWidget(BatchPgrBarV);
  layout->addWidget(BatchPgrBarI);
}

TBatchLogFrm::~TBatchLogFrm() = default;

void TBatchLogFrm::AddText(const std::string& text) {
  // The text is decoded as UTF-8, and CR LF is turned into LF so that no stray carriage returns
  // show. Each appendPlainText call starts a new paragraph.
  QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  t.replace("\r\n", "\n");
  BatchMemo->appendPlainText(t);
  // Scrolls to the bottom after each append so the newest element stays in view.
  BatchMemo->verticalScrollBar()->setValue(BatchMemo->verticalScrollBar()->maximum());
}

void TBatchLogFrm::FormCloseQuery() {
  BatchMemo->clear();
  // OnStop may be empty, and then closing only clears the memo.
  if (OnStop) OnStop();
}

void TBatchLogFrm::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  hide();
  // Ignoring the event keeps the hidden window alive, so the BatchLogFrm pointer stays usable.
  event->ignore();
}

// Escape goes through close(), so it also clears the memo and stops the batch instead of only
// hiding the dialog.
void TBatchLogFrm::reject() { close(); }
