#pragma once
// TAboutBoxFrm: the about box, also shown as the splash while the program starts. In the splash
// role it shows "Loading Data Please wait..." and no button; opened from the "?" menu it shows
// its OK button, which closes it.

#include <QDialog>
#include <QIcon>

#include "MainCore.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutBoxFrm : public QDialog {
  Q_OBJECT

 public:
  // The frame of a plain dialog: a title and a close button, no minimise or maximise.
  static constexpr Qt::WindowFlags DialogFrame =
      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

  // Shows the box and paints it at once: waits (at most `patienceMs`) until the window system
  // lets it be drawn, so that its text is on screen before long work holds the event loop.
  void ShowPainted(int patienceMs = 2000);
  TAboutBoxFrm(QWidget* owner, const TWebLinks& links, bool splash);

  // Fills the texts: system name, icon, version, product name, copyright, comments.
  void FormCreate(QObject* sender);
  // Mail to the support address.
  void Label3Click(QObject* sender);
  // Opens the address shown in Label4.
  void Label4Click(QObject* sender);

  QLabel* WindowsLbl = nullptr;
  QLabel* Label5 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* Version = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Image1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* BitBtn1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TWebLinks links_;
};

// The program's icon (drawn, so that no image file has to travel with the program).
QIcon RavelinIcon();
