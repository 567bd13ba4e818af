// TMainFrm: construction, first display, activation, closing, and what the window asks of the
// platform.

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "About.h"
#include "HandlerGuard.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "Paths.h"
#include "SysInfo.h"
#include "VelmoraLogger.h"

TMainFrm* MainFrm = nullptr;
TAboutBoxFrm* AboutBoxFrm = nullptr;

namespace {

std::vector<std::string> Items(const QComboBox* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
  return items;
}

// The available areas of the monitors, the primary first (the fit and the centring read it).
std::vector<TRect> Monitors() {
  std::vector<TRect> monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) {
    const QRect r = primary->availableGeometry();
    monitors.push_back({r.left(), r.top(), r.width(), r.height()});
  }
  for (const QScreen* s : QGuiApplication::screens()) {
    if (s == primary) continue;
    const QRect r = s->availableGeometry();
    monitors.push_back({r.left(), r.top(), r.width(), r.height()});
  }
  return monitors;
}

QRect ScreenRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TMainFrm::TMainFrm(QWidget* owner) : QMainWindow(owner), Records(std::make_unique<TRecordData>()) {
  MainFrm = this;
  setObjectName("MainFrm");
  setWindowTitle("Name");
  BuildLayout();
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BindEvents();
  DisableUnbuiltActions();

  SaveDialog.DefaultExt = "srw";
  SaveDialog.Filters = {{"Saved record (*.srw)", "*.srw"}};
  SaveDialogTxt.DefaultExt = "txt";
  SaveDialogTxt.Filters = {{"Export textfile *.txt", "*.txt"}};
  SaveDialogBin.DefaultExt = "binx";
  SaveDialogBin.Filters = {{"Kestrix file (*.binx)", "*.binx"}};
  OpenDialogLog.DefaultExt = "log";
  OpenDialogLog.Filters = {{"Log file *.log", "*.log"}};
  OpenDialogBin.DefaultExt = "binx";
  OpenDialogBin.Filters = {{"Kestrix file (*.binx)", "*.binx"}, {"Old Kestrix file (*.bin + *.binx)", "*.bin"}};
  OpenDialogBin.FileMustExist = false;  // results may go to a new file

  MakeFolders();
  CleanLogFolder();
  WriteStartupLog();

  VmnFileList.clear();
  IabFileList.clear();
  KestrixFileName.clear();

  ProcessFlags &= ~3u;
  FilterFlags &= ~3u;
  ProcessExtra &= ~((1u << 22) - 1);
  IpMode = 0;
  Timing = IpTimingFor(2, IpMode, Timing);  // time base 200 (2 s)

  const QRect screen = ScreenRect();
  layout_.Window = DefaultWindowRect(screen.width(), screen.height());
  layout_.TopPanelHeight = -1;
  layout_.SpacingPanelHeight = -1;
  VmnFileName.clear();
  IabFileName.clear();
  VmnFilePath.clear();
  IabFilePath.clear();
  ExtraFileName.clear();

  ReadSettings();
  WriteConfigLog();

  platform::RaiseProcessPriority();  // refused for an ordinary user: the priority stays
  PlaceWindow(layout_, centred_, Monitors());
  ApplyWindowRect();

  setWindowTitle(ApplicationTitle);
  CheckProcessMenu();
  CheckIpModeMenu();
  CheckOptionActions();

  std::fill(std::begin(Reserved), std::end(Reserved), 0);
  FileVersion = 512;

  StartUpdateCheck();
  TimerLog->start();
}

TMainFrm::~TMainFrm() {
  closing_ = true;
  if (TimerLog) TimerLog->stop();
  // The children go after this part of the object: none of their events may reach it.
  for (QObject* object : filtered_) object->removeEventFilter(this);
  disconnect(qApp, nullptr, this, nullptr);
  if (MainFrm == this) MainFrm = nullptr;
}

void TMainFrm::MakeFolders() {
  namespace fs = std::filesystem;
  const fs::path program = platform::AppDataFolder() / "Ravelin";
  const fs::path logs = program / "Logs";
  LogDirectory = logs.string();
  std::error_code ec;
  fs::create_directories(logs, ec);
  std::error_code check;
  logFolderReady_ = fs::is_directory(logs, check);
  if (!logFolderReady_) {
    const std::string reason = ec ? ec.message() : std::string("not a folder");
    platform::Dialogs().MessageBox("The log folder " + LogDirectory + " cannot be created (" + reason +
                                       ").\nThe log of this session is kept in memory only.",
                                   ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  }
}

void TMainFrm::WriteStartupLog() {
  VelmoraLogger::event() << "Open Ravelin" << std::endl;
  // The bits are those of the system, as the log has always told them.
  const bool bits64 = IsWow64() || platform::Is64BitSystem();
  VelmoraLogger::info() << WindowsVersionName() << " " << (bits64 ? "64 bits" : "32 bits") << std::endl;
  int major = 0, minor = 0, release = 0, build = 0;
  GetProgramVersion(major, minor, release, build);
  VelmoraLogger::info() << "Version : " << major << "." << minor << "." << release << "." << build << std::endl;
}

std::string TMainFrm::WindowsVersionName() const { return platform::OsName(); }

bool TMainFrm::IsWow64() const { return platform::Is32BitProcessOn64BitSystem(); }

void TMainFrm::GetProgramVersion(int& major, int& minor, int& release, int& build) const {
  const platform::TProgramVersion version = platform::ProgramVersion();
  major = version.Major;
  minor = version.Minor;
  release = version.Release;
  build = version.Build;
}

void TMainFrm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // The frame may be known now; until the window manager has framed the window it is fitted
  // again whenever its frame changes (event).
  ApplyWindowRect();
  ApplyPanelSizes();
  // The command line is handled once the event loop runs, as the first display of the window.
  QTimer::singleShot(0, this, [this] { platform::Guarded([&] { FormShow(this); }); });
}

void TMainFrm::FormShow(QObject* sender) {
  const TCommandLine line = ParseCommandLine(Arguments);
  // The opens hold the event loop: the splash is painted before the first of them.
  if (AboutBoxFrm && AboutBoxFrm->isVisible() && !line.Files.empty()) AboutBoxFrm->ShowPainted();
  CurrentFileName.clear();
  for (const std::string& file : line.Files) {
    CurrentFileName = file;
    // OpenFile reports its own failures; the other files are still opened.
    platform::Guarded([&] { OpenFile(sender, 0); });
    setWindowTitle(QString::fromStdString(RecordCaption()));
  }
  if (line.Channel != 0) {
    const int channel = FindChannelItem(Items(ChannelList), line.Channel);
    const int start = FindStartItem(Items(StartList), line.StartTime);
    if (start >= 0) StartList->setCurrentIndex(start);
    if (channel >= 0) {
      ChannelList->setCurrentIndex(channel);
      ShowStartChannel(ChannelList->currentIndex(), StartList->currentIndex(), false, 0);
    }
  }
  if (AboutBoxFrm) {
    AboutBoxFrm->hide();
    AboutBoxFrm->close();
  }
  activateWindow();
  setFocus();
}

bool TMainFrm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && !closing_) platform::Guarded([&] { FormActivate(this); });
  const bool handled = QMainWindow::event(event);
  // The window manager frames the window after it is first shown: the frame's size is known
  // only then, and the placement is applied again so that the whole frame stays on the screen.
  if (shownOnce_ && !closing_ && !frameSettled_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize) && FrameMargins() != appliedMargins_ &&
      !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
    frameSettled_ = true;
    // Where the window is now, at the planned size of its frame, kept inside the screen.
    const QRect frame = frameGeometry();
    TWindowLayout now = layout_;
    // A frame that reads back a pixel off through the scale factor's rounding stays where it was
    // put: taking the reading would move the window a little at every start.
    if (!SamePlace(layout_.Window, TRect{frame.x(), frame.y(), frame.width(), frame.height()}))
      now.Window = {frame.x(), frame.y(), layout_.Window.Width, layout_.Window.Height};
    PlaceWindow(now, false, Monitors());
    layout_.Window = now.Window;
    ApplyWindowRect();
    // The panels were sized for the unframed window; the frame takes its borders and title bar
    // from them. They get their stored sizes again at the framed size, so that what is saved
    // at the close is what was read (not 25 px less at every start).
    panelsPendingFor_ = QSize(std::max(layout_.Window.Width - appliedMargins_.left() - appliedMargins_.right(), 1),
                              std::max(layout_.Window.Height - appliedMargins_.top() - appliedMargins_.bottom(), 1));
    if (size() == panelsPendingFor_) {  // the window manager fitted it so already
      panelsPendingFor_ = QSize();
      ApplyPanelSizes();
    }
  }
  return handled;
}

void TMainFrm::FormActivate(QObject*) {
  for (platform::Chart* chart : {DataGraph, IpGraph, RawGraph, FFTGraph}) {
    chart->SetMainTitle("");
    chart->SetSubTitle("");
    chart->PEactions(platform::sgReinitAndReset);
  }
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    bool canClose = true;
    platform::Guarded([&] { FormCloseQuery(this, canClose); });
    closing_ = true;
  }
  event->accept();
}

void TMainFrm::FormCloseQuery(QObject*, bool& canClose) {
  WriteConfigLog();
  VelmoraLogger::event() << "Close Ravelin" << std::endl;
  VelmoraLogger::info() << std::endl;
  FlushLog();
  try {
    SaveSettings();
  } catch (const std::exception& e) {
    platform::Dialogs().MessageBox(e.what(), ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  }
  // The help file opens in the desktop's own viewer: there is no help window of ours to close.
  canClose = true;
}

void TMainFrm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!closing_ && !panelsPendingFor_.isEmpty() && event->size() == panelsPendingFor_) {
    panelsPendingFor_ = QSize();
    ApplyPanelSizes();
  }
  if (!closing_) platform::Guarded([&] { FormResize(this); });
}
