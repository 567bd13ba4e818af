#pragma once
// TMerovanTembraFrm: the modal dialog through which the user downloads a record from an
// instrument. It shows whether a USB device is attached (the picture is refreshed every 500 ms
// while the dialog is shown), lets the user pick the store range and the link's speed, opens the
// link, runs the download and saves what came under the target it was given: target + ".vmn" or
// ".iab" for a record file, target + ".binx" for the measurements of an older instrument.
//
// The owner sets Target before showing the dialog and reads SavedPath and SavedKind after it: the
// file written, or nothing (SavedKind None) when the download was cancelled or failed or brought
// no record; and MissingStores, which the owner shows with what was saved.
//
// The record is saved as Target with the suffix of its kind added when Target does not already
// end with it; an existing file is replaced only when the user says so (or agreed before, see
// ReplaceAgreed), for the first name and for every name given after a failed save.
//
// During a transfer every control but Cancel is disabled; Cancel, Esc and closing the window
// close the link, which ends the transfer (or the link's open) quietly and writes nothing.

#include <QDialog>
#include <QPixmap>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class TPortUSB;
class TDownloadDisplay;

// A group of radio buttons laid out in columns, as a radio group of the original form.
class TRadioGroup : public QWidget {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);
  void setCaption(const QString& caption);
  void addItem(const QString& item);
  void setColumns(int columns);
  int columns() const { return m_columns; }
  int count() const { return static_cast<int>(m_buttons.size()); }
  QString item(int i) const;
  int itemIndex() const;
  void setItemIndex(int i);
  QRadioButton* button(int i) const { return m_buttons[static_cast<size_t>(i)]; }

 private:
  void relayout();
  QGroupBox* m_box;
  QButtonGroup* m_group;
  std::vector<QRadioButton*> m_buttons;
  int m_columns;
};

// The question asked before a download replaces an existing file.
inline constexpr const char* DownloadReplaceQuestion = "Replace it with the downloaded data?";

class TMerovanTembraFrm : public QDialog {
  Q_OBJECT

 public:
  enum class TSavedKind { None, Vmn, Iab, Binx };
  static constexpr int LinkId = 99;

  explicit TMerovanTembraFrm(QWidget* owner = nullptr);
  ~TMerovanTembraFrm() override;

  // Handlers.
  void OkBtnClick(QObject* sender);
  void BitBtn1Click(QObject* sender);
  void CSlaststoreKeyPress(QObject* sender, int& key);
  void FormActivate(QObject* sender);
  // One download and its save (the link is open). Returns true when something was saved.
  bool Download(int first, int last, const std::string& target, QProgressBar* progressBar, QLabel* label);
  void UpdateUsbPicture();

  bool Transferring() const { return m_busy; }

  std::string Target;                     // in: the name chosen by the user
  std::vector<std::string> ReplaceAgreed; // in: existing files the user already agreed to replace
  std::string SavedPath;                  // out: the file written, empty when none
  TSavedKind SavedKind = TSavedKind::None;
  std::string MissingStores;              // out: the stores of a typed range that did not come

  // Controls.
  QFrame* Panel1 = nullptr;
  QLabel* LabelTembra = nullptr;
  QLabel* Image2 = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QGroupBox* GBconfiguration = nullptr;
  QGroupBox* GBstorage = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QSpinBox* CSfirststore = nullptr;
  QSpinBox* CSlaststore = nullptr;
  TRadioGroup* BaudRateRBtn = nullptr;
  QProgressBar* ProgressBarTembra = nullptr;
  std::array<QPixmap, 2> ImageList3;  // 0: no USB device attached, 1: one attached
  QTimer* UsbTimer = nullptr;

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setTransferring(bool busy);
  void freeLink();

  std::unique_ptr<TPortUSB> m_link;  // exists only while a download runs
  bool m_busy = false;
  bool m_cancelled = false;
  std::vector<QWidget*> m_disabled;  // controls disabled for the transfer
};

// The application-wide download dialog, created at start-up after the main window.
extern TMerovanTembraFrm* MerovanTembraFrm;
