#pragma once
// TMainFrm: Ravelin's main window and the owner of the state that the open, the computation,
// the batch and the position tools share (record data, result list, processing words, file
// names, settings).
//
// The class is split by concern:
//   MainForm.cpp      construction, show, activation, close, platform queries
//   MainLayout.cpp    panels, edits, charts, tool bar
//   MainMenus.cpp     actions, menus and the binding of every handler
//   MainSettings.cpp  stored settings and placement on the monitors
//   MainLog.cpp       daily log file and configuration log
//   MainHelp.cpp      the "?" menu: about box, web pages, help file, Linkscout
//   MainKestrix.cpp   adding results to Kestrix files
//   MainOptions.cpp   processing options, chargeability family, Compute/Next/Reset/Get T, lists
//   MainIpTime.cpp    the programmable chargeability windows ("IP time" dialog)
//   MainSort.cpp      the "Sort data" dialog
//   MainBatch.cpp     the batch: its dialog, its runs, its log header and stop
//   MainSave.cpp      saving, splitting, clearing, change date, Vmn/Iab synchronisation
//   MainUpdate.cpp    the update check ("?" > "Check update" and start-up)
//   MainCharts.cpp    chart events, edited-input marks and the layout rules of the panels
//   MainExport.cpp    text exports of the raw samples and of the shown result
//   MainFreqEffect.cpp opening the frequency-effect window
//   MainDownload.cpp  the Download action
//   MainPositions.cpp the position window, the import of positions and what they ask of the
//                     main window (TPositionHost)
//   MainPending.cpp   handlers whose work comes with the record, processing and export code
//
// Handlers take the sender (the action, menu item or control that raised them), like the
// events they stand for. Checkable menu items and actions are toggled by Qt before their
// handler runs.

#include <QMainWindow>
#include <QMargins>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "Chart.h"
#include "Compute.h"
#include "Dialogs.h"
#include "IpTiming.h"
#include "LogFileCore.h"
#include "MainCore.h"
#include "Ondavoheader.h"
#include "OptionsCore.h"
#include "RawFiles.h"
#include "PositionHost.h"
#include "Result.h"
#include "SampleFill.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class TLabeledEdit;
class TKestrixSet;
class TAboutBoxFrm;

// The option word: bit 0 ISpacingUsed, bit 1 always 0, bit 2 ZoomAuto, bits 3-4 TimeSearch
// (0 on Vmn, 1 on Iab, 3 manual), the other bits 0.
using TOptionWord = uint32_t;
constexpr TOptionWord DefaultOption = 8;

class TMainFrm : public QMainWindow, public TPositionHost {
  Q_OBJECT

 public:
  explicit TMainFrm(QWidget* owner = nullptr);
  ~TMainFrm() override;

  // --- shared members -----------------------------------------------------------------------
  int32_t FileVersion = 512;   // first word of the program's raw and saved-state files
  uint32_t ProcessFlags = 0;   // bits 0-1 TypeOfProcess, bit 3 absolute rho, bit 4 reverse Iab
  uint32_t FilterFlags = 0;    // bit 0 Sp jumps, bit 1 reject noise
  uint32_t ProcessExtra = 0;   // copied into each result entry
  int32_t IpMode = 0;          // 0..3 preset families, 99 programmable windows
  int32_t Reserved[128] = {};  // the last 512 bytes of saved-state files
  std::string LogDirectory;    // folder of the daily log files
  std::mutex LogMutex;         // held while a daily log file is open
  std::vector<std::string> VmnFileList, IabFileList;  // file lists of a batch
  bool VmnPpsLost = false, IabPpsLost = false;
  std::string VmnFileName, IabFileName;  // names (without folder) of the open files
  std::string VmnFilePath, IabFilePath;  // their full paths
  std::string ExtraFileName;             // third caption part; emptied by every open
  std::string WorkingDirectory;          // folder of the records added to a Kestrix file
  std::string KestrixFileName;           // output measurement file
  // The Kestrix file's records, kept between adds while the file is unchanged (KestrixAddCore.h);
  // made by the first add.
  std::shared_ptr<TKestrixSet> KestrixSet;
  std::string CurrentFileName;           // the file that OpenFile opens
  std::string LastSavePath;              // the name chosen in the last save dialog
  std::unique_ptr<TRecordData> Records;  // memory is committed as frames are read
  TResultList Results;
  TIpTiming Timing;                      // the programmable chargeability windows
  TOptionWord Option = DefaultOption;
  float CurveBuffer[4000] = {};          // stacked current cycle for the frequency-effect tables
  // x and y edits of P1..P21 in the order XP1Txt, YP1Txt, XP2Txt, ..., YP21Txt; 42 of 44 used.
  std::array<TLabeledEdit*, 44> PositionEdits{};
  // The maker's addresses (settings "HomePage" and "SupportMail").
  TWebLinks WebLinks;
  // The update server ("https://host:port", empty: no check) and the PEM public key of the setup
  // program's signature (settings "UpdateServer" and "UpdateKeyFile", never written back).
  std::string UpdateServer, UpdateKeyFile;
  // Arguments of the program (without the program itself), read by FormShow.
  std::vector<std::string> Arguments;

  // --- controls -----------------------------------------------------------------------------
  QToolBar* ToolBar1 = nullptr;
  QToolButton* unZoomRawGraph = nullptr;
  QToolButton* zoomRawGraph = nullptr;
  QSplitter* Splitter1 = nullptr;  // TopPanel above BottomPanel
  QWidget* TopPanel = nullptr;
  platform::Chart* RawGraph = nullptr;
  QWidget* RightPanel = nullptr;
  QWidget* PanelTop = nullptr;
  QComboBox* StartList = nullptr;
  QComboBox* ChannelList = nullptr;
  QPushButton* AddToBinBtn = nullptr;
  QPushButton* ExportBtn = nullptr;
  QScrollArea* ScrollBox2 = nullptr;
  TLabeledEdit *VpTxt = nullptr, *RhoTxt = nullptr, *MTxt = nullptr, *SpTxt = nullptr, *StackTxt = nullptr,
               *QTxt = nullptr;
  QSplitter* PanelCenter = nullptr;  // ScrollBoxChannelValue above SpacingPanel
  QScrollArea* ScrollBoxChannelValue = nullptr;
  std::array<TLabeledEdit*, 20> MiTxt{};  // M1Txt .. M20Txt
  QWidget* SpacingPanel = nullptr;
  QScrollArea* ScrollBoxSpacingC = nullptr;
  TLabeledEdit *XCaTxt = nullptr, *YCaTxt = nullptr, *XCbTxt = nullptr, *YCbTxt = nullptr;
  QScrollArea* ScrollBoxSpacingP = nullptr;  // rows of XPk, YPk, 23 px apart
  std::array<TLabeledEdit*, 21> XPTxt{}, YPTxt{};
  QGroupBox* GroupBox1 = nullptr;
  TLabeledEdit *TimeTxt = nullptr, *InTxt = nullptr, *TMinTxt = nullptr, *TMaxTxt = nullptr;
  QPushButton *ResetBtn = nullptr, *ComputeBtn = nullptr, *NextBtn = nullptr, *BatchBtn = nullptr,
              *GetTAxisBtn = nullptr;
  QLabel* BatchOKLbl = nullptr;
  QSplitter* BottomPanel = nullptr;  // DataGraph | IpGraph | FFTGraph
  platform::Chart* DataGraph = nullptr;
  platform::Chart* IpGraph = nullptr;
  platform::Chart* FFTGraph = nullptr;
  QFrame* PleaseWaitPanel = nullptr;
  QTimer* TimerLog = nullptr;

  // File dialogs (through the dialog service).
  platform::FileDialogRequest SaveDialog, SaveDialogTxt, SaveDialogBin, OpenDialogLog, OpenDialogBin, OpenDialog;

  // --- actions ------------------------------------------------------------------------------
  QObject* ActionList1 = nullptr;  // owns the actions
  QAction *Open = nullptr, *Download = nullptr, *Save = nullptr, *SaveIab = nullptr, *SaveVmn = nullptr,
          *SplitFile = nullptr, *ClearIabFile = nullptr, *ClearVmnFile = nullptr, *Export = nullptr,
          *ExportRawdataallchannel = nullptr, *AddToBin = nullptr, *AddAllToBin = nullptr, *ResetAct = nullptr,
          *RecomputeAct = nullptr, *SearchTimeOnV = nullptr, *SearchTimeOnI = nullptr,
          *SearchTimeManual = nullptr, *ZoomAuto = nullptr, *ISpacingUsed = nullptr, *NextStart = nullptr,
          *GetTAxis = nullptr, *Synchronize = nullptr, *IpWindowProg = nullptr, *Batch = nullptr,
          *PositionAct = nullptr, *About = nullptr, *HomePage = nullptr, *ProductSupport = nullptr,
          *HelpFile = nullptr, *Action1 = nullptr, *Action3 = nullptr, *Action4 = nullptr;
  QActionGroup* TimeSearchGroup = nullptr;

  // --- menus --------------------------------------------------------------------------------
  QMenu *File1 = nullptr, *Save1 = nullptr, *Export1 = nullptr, *Process1 = nullptr, *Typeofprocess1 = nullptr,
        *Filter1 = nullptr, *IpWindowMode = nullptr, *Option1 = nullptr, *Help1 = nullptr,
        *VelmoraInstruments1 = nullptr;
  QAction *Copy1 = nullptr, *ChangedateIabfile1 = nullptr, *ChangedateVmnfile1 = nullptr,
          *AddallchannelstoKestrixfile1 = nullptr, *ActiveChannel1 = nullptr, *RawData1 = nullptr,
          *Stackeddata1 = nullptr, *Chargeability1 = nullptr, *FFT1 = nullptr,
          *SynchronisationonIAB1 = nullptr, *TundilTypeComputation = nullptr, *NoisySignalComputation = nullptr,
          *SpJumps = nullptr, *RejectNoise = nullptr, *IpArithmetic = nullptr, *IpSemilogarithmic = nullptr,
          *IpLogarithmic = nullptr, *IpColeCole = nullptr, *ProgrammableWindows1 = nullptr,
          *AbsoluteRho = nullptr, *ReverseIab = nullptr, *Importpositions1 = nullptr, *Checkupdate1 = nullptr;
  QActionGroup *TypeOfProcessGroup = nullptr, *IpModeGroup = nullptr, *TimeSearchItemGroup = nullptr;

  // What each event is bound to: key "<object name>.<event>" (e.g. "Open.triggered",
  // "RawGraph.OnXAxis"), value the handler's name, or "action:<name>" for a menu item or button
  // that runs an action.
  std::map<std::string, std::string> BoundHandlers;

  // --- life cycle ---------------------------------------------------------------------------
  // First display: opens the files of the command line, shows the requested start and channel,
  // ends the splash. Runs once, from the event loop, after the window is first shown.
  void FormShow(QObject* sender);
  void FormActivate(QObject* sender);
  // Configuration log, close entry, last drain of the log, settings save. The window always
  // closes.
  void FormCloseQuery(QObject* sender, bool& canClose);
  // Stops a running batch (when one runs).
  void StopBatch();
  std::string WindowsVersionName() const;
  bool IsWow64() const;
  void GetProgramVersion(int& major, int& minor, int& release, int& build) const;
  // The update check of the "?" menu (RunUpdateCheck with the settings UpdateServer and
  // UpdateKeyFile): true when a newer version is published. Throws EUpdateCheck with the text to
  // show when the check failed.
  bool CheckUpdate();
  // The same check at start-up, without holding the window up: the version document is fetched
  // on a thread, the rest follows on the window's thread; a failure is shown only after the
  // user asked for the download.
  void StartUpdateCheck();

  // --- settings -----------------------------------------------------------------------------
  void ReadSettings();
  // Throws what the settings store throws.
  void SaveSettings();
  // Window and panel sizes as they would be stored now.
  TWindowLayout CurrentLayout() const;
  int CurrentFFTGraphLeft() const;
  int CurrentDataGraphRight() const;

  // --- daily log ----------------------------------------------------------------------------
  void TimerLogTimer(QObject* sender);
  void FlushLog();
  // The day's file now, and one append of entry lines to a daily file (kept in memory, and the
  // failure said once, when it cannot be written).
  std::filesystem::path DailyLogPath() const;
  void AppendDailyLog(const std::filesystem::path& path, const std::vector<std::string>& lines);
  void CleanLogFolder();
  void WriteConfigLog();
  // Lines that could not be written to the daily file.
  const TMemoryLog& MemoryLog() const { return memoryLog_; }

  // --- menu checks --------------------------------------------------------------------------
  void CheckProcessMenu();
  void CheckOptionActions();
  void CheckIpModeMenu();
  // Reads the option actions back into Option and logs the new options.
  void UpdateOption();

  // --- handlers -----------------------------------------------------------------------------
  void OpenExecute(QObject* sender);
  void DownloadExecute(QObject* sender);
  void SaveExecute(QObject* sender);
  void SaveIabExecute(QObject* sender);
  void SaveVmnExecute(QObject* sender);
  void SplitFileExecute(QObject* sender);
  void ClearIabFileExecute(QObject* sender);
  void ClearVmnFileExecute(QObject* sender);
  void ExportExecute(QObject* sender);
  void Rawdataallchannel1Click(QObject* sender);
  void AddToBinExecute(QObject* sender);
  void AddAllToBinExecute(QObject* sender);
  void ReInitBtnClick(QObject* sender);
  void Manual(QObject* sender);
  void ISpacingUsedExecute(QObject* sender);
  void NextStartExecute(QObject* sender);
  void GetTAxisExecute(QObject* sender);
  void SynchronizeExecute(QObject* sender);
  void IpWindowProgExecute(QObject* sender);
  void BatchExecute(QObject* sender);
  // The test run: the log file is asked for; false when that dialog was cancelled.
  bool BatchTest(QObject* sender);
  // Prepares and shows the log window with the header; the header goes to the log file as the
  // run's first block (BatchLogHeaderText, taken by RunBatchThread), which says when it cannot.
  void WriteBatchLogHeader(const std::string& logPath);
  std::string BatchLogHeaderText;
  void ViewPositionClick(QObject* sender);
  void AboutExecute(QObject* sender);
  void HomePageExecute(QObject* sender);
  void ProductSupportExecute(QObject* sender);
  void HelpFileExecute(QObject* sender);
  void ShowHelp(int topic);
  void Linkscout1Click(QObject* sender);
  void Copy1Click(QObject* sender);
  void ChangedateIabfile1Click(QObject* sender);
  void ChangedateVmnfile1Click(QObject* sender);
  void RawData1Click(QObject* sender);
  void Stackeddata1Click(QObject* sender);
  void Chargeability1Click(QObject* sender);
  void FFT1Click(QObject* sender);
  void TypeOfProcessClick(QObject* sender);
  void Averagednoisysignalwithautomaticsynchro1Click(QObject* sender);
  void FilterClick(QObject* sender);
  void IpModeClick(QObject* sender);
  void AbsoluteRhoClick(QObject* sender);
  void ReverseIabClick(QObject* sender);
  void Importpositions1Click(QObject* sender);
  void Checkupdate1Click(QObject* sender);
  void StartListChange(QObject* sender);
  void ChannelListChange(QObject* sender);
  void ScrollBox2DblClick(QObject* sender);
  void ScrollBoxSpacingPExit(QObject* sender);
  void TimeTxtKeyPress(QObject* sender, int key);
  void InTxtKeyPress(QObject* sender, int key);
  void TMinTxtKeyPress(QObject* sender, int key);
  void TMaxTxtKeyPress(QObject* sender, int key);
  void unZoomRawGraphClick(QObject* sender);
  void zoomRawGraphClick(QObject* sender);
  void RawGraphXAxis(QObject* sender);
  void RawGraphXAxisLabel(QObject* sender);
  void RawGraphYAxis(QObject* sender, int axis);
  void RawGraphYAxisLabel(QObject* sender, int axis);
  void RawGraphZoomIn(QObject* sender);
  void RawGraphZoomOut(QObject* sender);
  void RawGraphMouseDown(QObject* sender, Qt::MouseButton button);
  void DataGraphMouseDown(QObject* sender, Qt::MouseButton button);
  void IpGraphMouseDown(QObject* sender, Qt::MouseButton button);
  void FFTGraphMouseDown(QObject* sender, Qt::MouseButton button);
  void FormResize(QObject* sender);
  void TopPanelResize(QObject* sender);
  void RightPanelResize(QObject* sender);

  // --- electrode positions (MainPositions.cpp) ------------------------------------------------
  // The position windows' view of the main window: OpenFile in mode 1 (true when the file was
  // read into its side), the record data, ClearIab and ClearVmn, OpenDialogBin's folder.
  bool OpenRecordForPositions(const std::string& path) override;
  TRecordData& PositionRecords() override { return *Records; }
  void ClearBothSides() override;
  std::string MeasurementFolder() const override { return OpenDialogBin.InitialDir; }
  // The position window's fields from the result on show: the current electrodes' texts, the
  // GPS of Iab start record 0 (I) and of `vmnStart` (V), and every P edit. Whether or not the
  // window is shown.
  void FillPositionWindow(const TStartRecord& vmnStart);
  // The same for the current record alone: the four current-electrode texts and the I fields.
  void FillPositionWindowIab();

  // --- Kestrix files (MainKestrix.cpp) -------------------------------------------------------
  // Appends the result of Vmn start `start` and channel `channel` (0-based) to the Kestrix file
  // fileName, or to one picked with OpenDialogBin when fileName is empty (KestrixFileName keeps
  // it); iabName and vmnName are the data-file names the record refers to. Returns the added
  // record's overload flag (1 or 0); 0 when no result matches, the dialog is cancelled or the
  // result is too small to add. rhoOut (or null) receives the result's Rho when the files were
  // written. A file that another program keeps locked is not waited for: the user is told and
  // may try again or give up (0 is then returned). Throws what AddResultToKestrixFile throws
  // (KestrixAddCore.h).
  int32_t AddToKestrixBinFile(const std::string& fileName, int32_t start, int32_t channel, float* rhoOut,
                              const std::string& iabName, const std::string& vmnName);
  // Narrows WorkingDirectory to the folder it shares with path (UpdatedWorkingDirectory).
  void UpdateWorkingDirectory(const std::string& path);
  // Shows in the status line, once, that the Kestrix file is used without a lock.
  void ShowKestrixLockWarning();

  // --- what is not built yet (MainPending.cpp) ----------------------------------------------
  // The actions, menu items and buttons whose handlers are still empty.
  std::vector<QObject*> UnbuiltControls() const;
  // Disables every one of them; run once the controls exist.
  void DisableUnbuiltActions();
  // False for a control of UnbuiltControls: code that enables controls leaves those alone.
  bool IsBuilt(const QObject* control) const;

  // --- record work (filled in with the record code) ------------------------------------------
  // Opens CurrentFileName; mode 0 shows, 1 checks the PPS marks only, 3 computes only. The
  // outcome is read from the record data, the file-name members and the lists; a failed open
  // sets the caption "Error opening last file" and shows "Error opening file : " + path.
  void OpenFile(QObject* sender, int mode);
  // Fills the sample buffers with channel `channel` of start `start` (-1: the Iab record alone)
  // and the matched current; mode 0 draws them and computes with display, 1 checks the PPS
  // marks only, 3 computes without display, any other mode only fills.
  void ShowStartChannel(int channel, int start, bool reset, int mode);
  // Empties what the window shows of a record: the four charts, the sample buffers, the result
  // edits, the inputs (Time stays while the manual time search reads it) and the electrode
  // edits; the caption becomes RecordCaption(). Wherever the sides or the lists change and no
  // start is shown after, this keeps the window from showing numbers of a record that is gone.
  void ClearShownRecord();
  // No start selected and no Iab record: the window shows nothing (its inputs are empty), and
  // Compute, Next, Get T, the split, the spacing panel and the option changes have nothing to
  // compute or read.
  bool NothingToCompute() const;
  // The names of the loaded files (RecordFilesCaption), or ApplicationTitle when no file is
  // loaded.
  std::string RecordCaption() const;
  // Empty the Iab side (and IabFileList), the Vmn side (its lists too; `mode` goes to the
  // display), or both, and refresh the display.
  void ClearIab();
  void ClearVmn(QObject* sender, int mode);
  void ClearAll();
  // Writes every entry of StartList anew from the Vmn frames, keeping the selection.
  void RefreshStartList();
  // The texts of the electrode edits: Ca and Cb, then P1 .. P21.
  TElectrodeTexts ElectrodeTexts() const;
  // The processing settings a saved-state file carries, from and into the window's members.
  TSavedSettings SavedSettings() const;
  void TakeSavedSettings(const TSavedSettings& settings);
  // Computes (or recalls, unless reset is 1) the result of one start and channel from the
  // sample buffers; mode 0 also shows it. voltage and current must be Samples->Voltage() and
  // Samples->Current(): the buffers that ShowStartChannel fills. periodMs and In are what the
  // caller knows (TimeTxt, InTxt); first and last are sample indexes; start -1: no start.
  // When `alongside` is given, the computation runs on a second thread while `alongside` runs
  // here; it may read the record data and the sample buffers, and change neither.
  void ComputeAndDisplay(float* voltage, int32_t periodMs, float In, float* current, int32_t first, int32_t last,
                         int32_t channel, int32_t start, int32_t reset, int32_t manual, int32_t mode,
                         const std::function<void()>& alongside = {});
  TComputeOutcome ComputeAlongside(TComputeOptions o, const TComputeRequest& rq, TSpectrumWorkspace* spectrum,
                                   const std::function<void()>& alongside);
  // Sets IabPpsLost and VmnPpsLost from the loaded frames and the selected start.
  void CheckPpsLost();
  // Reads CurrentFileName into the Vmn side (IsVmn 1) or the Iab side (0) on the open thread;
  // the Vmn read appends its starts to StartList and selects item 0. True when it was read.
  bool ReadBlockFile(int IsVmn);
  // Reads the instrument record file `fileName` into the Vmn side and fills StartList. A
  // malformed file shows "Error : file malformed : " + the reason, another failure "error read
  // file"; both return false with the Vmn side empty. Dropped blocks are logged as warnings.
  bool ReadHrwFile(const std::string& fileName);
  // Why the last ReadBlockFile or ReadHrwFile failed, without the path; empty after a read.
  std::string LastReadReason;
  // The 11 tag bytes of a block header hold 1 to 10 characters in 32..124, then zeros.
  bool IsBlockTag(const unsigned char* tag);
  // Writes one side as a block file into `stream` (opened "wb") and closes it; a refused side
  // or a failed write or close is returned, never shown as success.
  BlockWriteResult WriteBlockFile(bool IsVmn, FILE* stream);
  // The two sample buffers of the start on show (voltage and matched current).
  const std::unique_ptr<TSampleBuffers> Samples = std::make_unique<TSampleBuffers>();
  // The FFT work space of the spectrum chart, kept between computations.
  const std::unique_ptr<TSpectrumWorkspace> SpectrumWork = std::make_unique<TSpectrumWorkspace>();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Handler = void (TMainFrm::*)(QObject*);
  void BuildLayout();
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BindEvents();
  QAction* NewAction(const char* name, const char* caption, Handler handler, const char* handlerName);
  QAction* NewItem(QMenu* menu, const char* name, const char* caption, Handler handler, const char* handlerName);
  // A menu item that runs `action` and shows its state; caption empty: the action's caption.
  QAction* ActionItem(QMenu* menu, QAction* action, const char* name, const char* caption = nullptr);
  void Bind(QAction* action, Handler handler, const char* handlerName);
  void BindButton(QPushButton* button, QAction* action);
  // Runs a batch over IabFileList and VmnFileList on a TThreadBatch, waits for it, and clears
  // the window (ClearAfterBatch) before its end box.
  void RunBatchThread(const std::string& logPath, int mode);
  // After a batch run: Clear all, and the window's caption and batch label as at start-up.
  void ClearAfterBatch();
  // Places the window's frame on layout_.Window, with the frame's borders as now known.
  void ApplyWindowRect();
  // Borders and title bar around the inner area (all 0 before the window manager frames it).
  QMargins FrameMargins() const;
  void ApplyPanelSizes();
  void MakeFolders();
  void WriteStartupLog();

  TWindowLayout layout_;           // window and panel sizes to apply
  int fftGraphLeft_ = -1;          // stored left of FFTGraph (-1: as designed)
  int dataGraphRight_ = -1;        // stored width of DataGraph (-1: as designed)
  bool centred_ = true;            // centred on the screen when shown (no stored Top yet)
  bool shownOnce_ = false;
  bool frameSettled_ = false;      // placed again once the window manager's frame was known
  QMargins appliedMargins_;        // the frame borders ApplyWindowRect counted with
  bool panelsApplied_ = false;
  // The panels as the last ApplyPanelSizes left them. Stored again at the close while the
  // window keeps its size and no splitter was dragged, so that a start and a close change
  // nothing (rounding at a fractional scale factor would take a pixel at each).
  struct TAppliedPanels {
    int TopPanelHeight = 0, SpacingPanelHeight = 0, DataGraphRight = 0, FFTGraphLeft = 0;
  } appliedPanels_;
  bool panelsMoved_ = false;  // a splitter dragged by the user
  // Whether the panels are still as ApplyPanelSizes left them.
  bool PanelsAsApplied() const;
  // The inner size the window was given once its frame was known: the stored panel sizes are
  // applied again when it arrives (empty: nothing pending).
  QSize panelsPendingFor_;
  bool closing_ = false;
  bool logFolderReady_ = false;
  TMemoryLog memoryLog_;
  std::string logNotWritten_;  // why the daily log could not be written; empty while it could
  bool logNotWrittenSaid_ = false;
  std::vector<QObject*> filtered_;  // objects whose events pass through eventFilter
};

// A failed update check: what() is the text to show; AfterConsent is true when the user had
// agreed to download (such a failure is shown at start-up too).
class EUpdateCheck : public std::runtime_error {
 public:
  EUpdateCheck(const std::string& text, bool afterConsent) : std::runtime_error(text), AfterConsent(afterConsent) {}
  bool AfterConsent;
};

// The main window, set when it is built.
extern TMainFrm* MainFrm;
// The batch that runs (set and cleared by BatchExecute's run), null when none does.
class TThreadBatch;
extern TThreadBatch* RunningBatch;
// The splash and about box of start-up, set when it is built.
extern TAboutBoxFrm* AboutBoxFrm;

// The window title of the application.
inline constexpr const char* ApplicationTitle = "Ravelin";

// Height of the bottom charts until the user moves the splitter: room for their rotated axis
// titles.
inline constexpr int BottomPanelDesignHeight = 190;

// Registry keys of the settings.
inline constexpr const char* SettingsBaseKey = "\\SOFTWARE\\Velmora Instruments\\Merovan";
inline constexpr const char* SettingsKey = "\\SOFTWARE\\Velmora Instruments\\Merovan\\Initialisation\\Ravelin";
