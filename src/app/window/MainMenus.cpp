// Actions, menus, and the binding of every handler of the main window.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include "HandlerGuard.h"
#include "LabeledEdit.h"
#include "Main.h"

namespace {

// Turns a UTF-8 caption literal into a QString; each caption given to NewAction, NewItem and
// ActionItem passes through here.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Stores the number in the dynamic property "Tag"; in BuildMenus the items bound to one shared
// handler (TypeOfProcessClick, FilterClick, IpModeClick) each get a different tag.
void SetTag(QObject* object, int tag) { object->setProperty("Tag", tag); }

// Builds the BoundHandlers key from object name and event, e.g. the action named "Open" with
// "triggered" gives "Open.triggered"; two objects with the same name and event share one key, and
// the later record replaces the earlier.
std::string Key(const QObject* object, const char* event) {
  return object->objectName().toStdString() + "." + event;
}

// True when `widget` is `ancestor` or lies inside it.
bool Inside(const QWidget* widget, const QWidget* ancestor) {
  // Walks up the parent chain, so a null widget, or a chain that never meets the ancestor, ends
  // the loop and gives false.
  for (; widget; widget = widget->parentWidget())
    if (widget == ancestor) return true;
  return false;
}

// The caption without its mnemonic mark ("&Open..." reads "Open...").
QString WithoutMnemonic(QString text) {
  // "&&" is a literal ampersand; it is parked on the private-use character U+E000 so the removal
  // below strips only mnemonic marks, e.g. "Save && &Exit" becomes "Save & Exit".
  text.replace("&&", QChar(0xE000));
  text.remove('&');
  text.replace(QChar(0xE000), "&");
  return text;
}

// Keyboard mnemonics as the desktop gives them: in each menu (and in the menu bar) every item
// gets a letter of its own, the first letter of a word where one is free, else the first free
// letter of its caption. Items whose caption is a heading ("--- Active Channel ---") get none.
void AddMnemonics(const QList<QAction*>& items) {
  // Letters already claimed by an explicit "&x" in this menu are reserved first, stored in lower
  // case so "&File" blocks both F and f.
  QSet<QChar> used;
  for (QAction* item : items)
    if (item->text().contains('&')) used.insert(item->text().at(item->text().indexOf('&') + 1).toLower());
  for (QAction* item : items) {
    const QString text = item->text();
    // Separators, empty captions, headings and items that already carry a mark keep their text as
    // it is.
    if (item->isSeparator() || text.isEmpty() || text.startsWith('-') || text.contains('&')) continue;
    int pick = -1;
    // Pass 0 looks only at characters that start a word, pass 1 at any letter or digit; e.g. in
    // the Save submenu "Save all..." takes S, "Save Vmn..." finds S taken and takes the word start
    // V, and "Save Iab..." takes I.
    for (int pass = 0; pass < 2 && pick < 0; ++pass)
      for (int i = 0; i < text.size() && pick < 0; ++i) {
        const bool wordStart = i == 0 || !text.at(i - 1).isLetterOrNumber();
        if ((pass == 0 && !wordStart) || !text.at(i).isLetterOrNumber() || used.contains(text.at(i).toLower())) continue;
        pick = i;
      }
    // "?" holds no letter or digit, so neither pass picks anything; without this line the bar's
    // help menu would get no mark, with it the caption becomes "&?".
    if (pick < 0 && text == "?") pick = 0;  // the help menu: its one character
    if (pick < 0) continue;
    used.insert(text.at(pick).toLower());
    // The mark goes just before the chosen character, e.g. pick 5 in "Save Vmn..." gives "Save
    // &Vmn...".
    item->setText(text.left(pick) + '&' + text.mid(pick));
  }
  // Submenus are handled after their whole level, each with a fresh set of used letters, so a
  // letter taken in the bar may be taken again inside a menu.
  for (QAction* item : items)
    if (item->menu()) AddMnemonics(item->menu()->actions());
}

}  // namespace

// The member name becomes both the object name and, through #handler, the recorded handler name;
// e.g. RAVELIN_ACTION(Open, "Open...", OpenExecute) expands to Open = NewAction("Open", "Open...",
// &TMainFrm::OpenExecute, "OpenExecute").
#define RAVELIN_ACTION(name, caption, handler) name = NewAction(#name, caption, &TMainFrm::handler, #handler)
// Same for menu items: the member name is also the item's object name, so its key reads e.g.
// "Copy1.triggered".
#define RAVELIN_ITEM(menu, name, caption, handler) name = NewItem(menu, #name, caption, &TMainFrm::handler, #handler)

void TMainFrm::Bind(QAction* action, Handler handler, const char* handlerName) {
  // The window is the connection's context, so the connection ends with the window; the handler
  // receives the action itself as its sender argument and runs inside platform::Guarded.
  connect(action, &QAction::triggered, this, [this, action, handler] {
    platform::Guarded([&] { (this->*handler)(action); });
  });
  // Only the handler's name is stored, under "<object name>.triggered"; binding a second object of
  // the same name overwrites the entry.
  BoundHandlers[Key(action, "triggered")] = handlerName;
}

QAction* TMainFrm::NewAction(const char* name, const char* caption, Handler handler, const char* handlerName) {
  // ActionList1 owns the action, which is why BuildActions creates ActionList1 before its first
  // RAVELIN_ACTION.
  auto* action = new QAction(Q(caption), ActionList1);
  action->setObjectName(name);
  Bind(action, handler, handlerName);
  addAction(action);  // shortcuts work anywhere in the window
  return action;
}

QAction* TMainFrm::NewItem(QMenu* menu, const char* name, const char* caption, Handler handler, const char* handlerName) {
  // The menu creates and owns the item; unlike NewAction, the item is not added to the window
  // itself.
  auto* item = menu->addAction(Q(caption));
  item->setObjectName(name);
  Bind(item, handler, handlerName);
  return item;
}

QAction* TMainFrm::ActionItem(QMenu* menu, QAction* action, const char* name, const char* caption) {
  // A null caption makes the item copy the action's caption and follow it later; a given caption
  // stays fixed, e.g. "Split file..." for the action captioned "Split file".
  auto* item = menu->addAction(caption ? Q(caption) : action->text());
  item->setObjectName(name);
  const bool ownCaption = caption != nullptr;
  auto sync = [item, action, ownCaption] {
    // Comparing without the mnemonic keeps the "&" that AddMnemonics inserted: "&Open..." still
    // matches "Open...", and only a real change of the action's caption replaces the text,
    // dropping the mark.
    if (!ownCaption && WithoutMnemonic(item->text()) != action->text()) item->setText(action->text());
    item->setCheckable(action->isCheckable());
    item->setChecked(action->isChecked());
    item->setEnabled(action->isEnabled());
    item->setVisible(action->isVisible());
    item->setIcon(action->icon());
    item->setShortcut(action->shortcut());
  };
  // The item shows the action's shortcut; the action itself, added to the window, answers it.
  item->setShortcutContext(Qt::WidgetShortcut);
  // Runs once now so the item starts in the action's state, then on each change of the action; the
  // item is the connection's context, so the connection ends when the item goes.
  sync();
  connect(action, &QAction::changed, item, sync);
  connect(item, &QAction::triggered, this, [action, sync] {
    action->trigger();
    sync();  // a checkable item toggled itself; the action decides
  });
  // Recorded as "action:<action name>" so the item's entry points to the action it forwards to,
  // not to a handler.
  BoundHandlers[Key(item, "triggered")] = "action:" + action->objectName().toStdString();
  return item;
}

void TMainFrm::BindButton(QPushButton* button, QAction* action) {
  // The action is the connection context, so the click does nothing once the action is gone; the
  // action's own triggered binding from Bind runs the handler.
  connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
  // Only later changes reach the button; its enabled state is not copied at binding time.
  connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
  // Copied once, so a tooltip must be set on the action before this call, as BuildActions does for
  // NextStart and GetTAxis.
  button->setToolTip(action->toolTip());
  BoundHandlers[Key(button, "clicked")] = "action:" + action->objectName().toStdString();
}

void TMainFrm::BuildActions() {
  // Must exist before any NewAction, which parents each action to it.
  ActionList1 = new QObject(this);
  ActionList1->setObjectName("ActionList1");
  RAVELIN_ACTION(Open, "Open...", OpenExecute);
  RAVELIN_ACTION(Download, "Download...", DownloadExecute);
  RAVELIN_ACTION(Save, "Save all...", SaveExecute);
  RAVELIN_ACTION(SaveIab, "Save Iab...", SaveIabExecute);
  RAVELIN_ACTION(SaveVmn, "Save Vmn...", SaveVmnExecute);
  RAVELIN_ACTION(SplitFile, "Split file", SplitFileExecute);
  RAVELIN_ACTION(ClearIabFile, "Clear Iab file", ClearIabFileExecute);
  RAVELIN_ACTION(ClearVmnFile, "Clear Vmn file", ClearVmnFileExecute);
  RAVELIN_ACTION(Export, "Export...", ExportExecute);
  RAVELIN_ACTION(ExportRawdataallchannel, "Export Raw data for all channels", Rawdataallchannel1Click);
  RAVELIN_ACTION(AddToBin, "Add to bin", AddToBinExecute);
  RAVELIN_ACTION(AddAllToBin, "Add all channels to Kestrix file", AddAllToBinExecute);
  RAVELIN_ACTION(ResetAct, "Reset", ReInitBtnClick);
  RAVELIN_ACTION(RecomputeAct, "Compute", Manual);
  RAVELIN_ACTION(SearchTimeOnV, "Compute Time auto. on Vmn wave", Manual);
  RAVELIN_ACTION(SearchTimeOnI, "Compute Time auto. on Iab wave", Manual);
  RAVELIN_ACTION(SearchTimeManual, "Enter Time manualy", Manual);
  RAVELIN_ACTION(ZoomAuto, "Zoom auto. on T Min/Max", Manual);
  RAVELIN_ACTION(ISpacingUsed, "Apply Ca and Cb spacings from I Ondavo", ISpacingUsedExecute);
  RAVELIN_ACTION(NextStart, "Next", NextStartExecute);
  RAVELIN_ACTION(GetTAxis, "Get T", GetTAxisExecute);
  RAVELIN_ACTION(Synchronize, "Synchronize...", SynchronizeExecute);
  RAVELIN_ACTION(IpWindowProg, "Programmable Windows...", IpWindowProgExecute);
  RAVELIN_ACTION(Batch, "Batch", BatchExecute);
  RAVELIN_ACTION(PositionAct, "Position", ViewPositionClick);
  RAVELIN_ACTION(About, "About", AboutExecute);
  RAVELIN_ACTION(HomePage, "Home page", HomePageExecute);
  RAVELIN_ACTION(ProductSupport, "Product support", ProductSupportExecute);
  RAVELIN_ACTION(HelpFile, "Help file", HelpFileExecute);
  // Three more actions share the caption and Manual handler of SearchTimeOnI; below they are made
  // checkable and checked but join no group.
  RAVELIN_ACTION(Action1, "Compute Time auto. on Iab wave", Manual);
  RAVELIN_ACTION(Action3, "Compute Time auto. on Iab wave", Manual);
  RAVELIN_ACTION(Action4, "Compute Time auto. on Iab wave", Manual);

  // With a window context, F1 acts anywhere in the main window, whichever child has focus.
  HelpFile->setShortcut(QKeySequence(Qt::Key_F1));
  HelpFile->setShortcutContext(Qt::WindowShortcut);
  NextStart->setToolTip("Search next start");
  GetTAxis->setToolTip("Get TMin, TMax from display axis");

  // The time search is one radio group; these and the two option actions check themselves.
  TimeSearchGroup = new QActionGroup(this);
  TimeSearchGroup->setObjectName("TimeSearchGroup");
  // The exclusive group makes checking one of the three uncheck the others; SearchTimeOnI is the
  // one checked at start.
  TimeSearchGroup->setExclusive(true);
  for (QAction* action : {SearchTimeOnV, SearchTimeOnI, SearchTimeManual}) {
    action->setCheckable(true);
    TimeSearchGroup->addAction(action);
  }
  SearchTimeOnI->setChecked(true);
  ZoomAuto->setCheckable(true);
  ISpacingUsed->setCheckable(true);
  for (QAction* action : {Action1, Action3, Action4}) {
    action->setCheckable(true);
    action->setChecked(true);
  }
}

void TMainFrm::BuildMenus() {
  // menuBar() makes the bar if the window has none yet.
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");

  File1 = bar->addMenu("File");
  File1->setObjectName("File1");
  ActionItem(File1, Open, "Open1");
  Save1 = File1->addMenu("Save");
  Save1->setObjectName("Save1");
  ActionItem(Save1, Save, "Saveall1");
  ActionItem(Save1, SaveVmn, "SaveVmn1");
  ActionItem(Save1, SaveIab, "SaveIab1");
  // The fourth argument replaces the action's caption in this menu only.
  ActionItem(File1, SplitFile, "Splitfile1", "Split file...");
  ActionItem(File1, Download, "Download1");
  RAVELIN_ITEM(File1, Copy1, "Sort data", Copy1Click);
  ActionItem(File1, ClearIabFile, "ClearIabfile1");
  ActionItem(File1, ClearVmnFile, "ClearVmnfile1");
  ActionItem(File1, PositionAct, "ViewPosition1", "View Position");
  File1->addSeparator();
  ActionItem(File1, Synchronize, "Synchronize1");
  RAVELIN_ITEM(File1, ChangedateIabfile1, "Change date Iab file", ChangedateIabfile1Click);
  RAVELIN_ITEM(File1, ChangedateVmnfile1, "Change date Vmn file", ChangedateVmnfile1Click);
  // Both start disabled; opening a file enables them through EnableChangeDate of the open window
  // adapter.
  ChangedateIabfile1->setEnabled(false);
  ChangedateVmnfile1->setEnabled(false);

  Export1 = bar->addMenu("Export");
  Export1->setObjectName("Export1");
  ActionItem(Export1, Batch, "Batch1");
  Export1->addSeparator();
  // Kept in a member, unlike most mirror items, so this item can be reached after the menus are
  // built.
  AddallchannelstoKestrixfile1 = ActionItem(Export1, AddAllToBin, "AddallchannelstoKestrixfile1");
  ActionItem(Export1, ExportRawdataallchannel, "ExportRawdataforallchannels1");
  // A disabled heading that splits the all-channel exports from those of the active channel;
  // AddMnemonics skips it because it starts with '-'.
  ActiveChannel1 = Export1->addAction("--- Active Channel ---");
  ActiveChannel1->setObjectName("ActiveChannel1");
  ActiveChannel1->setEnabled(false);
  RAVELIN_ITEM(Export1, RawData1, "Raw data", RawData1Click);
  RAVELIN_ITEM(Export1, Stackeddata1, "Average value", Stackeddata1Click);
  RAVELIN_ITEM(Export1, Chargeability1, "Chargeability ", Chargeability1Click);
  RAVELIN_ITEM(Export1, FFT1, "FFT", FFT1Click);

  Process1 = bar->addMenu("Process");
  Process1->setObjectName("Process1");
  Typeofprocess1 = Process1->addMenu("Type of process");
  Typeofprocess1->setObjectName("Typeofprocess1");
  RAVELIN_ITEM(Typeofprocess1, SynchronisationonIAB1, "Synchronisation on IAB", TypeOfProcessClick);
  RAVELIN_ITEM(Typeofprocess1, TundilTypeComputation, "Synchronisation on VMN", TypeOfProcessClick);
  RAVELIN_ITEM(Typeofprocess1, NoisySignalComputation, "Manual processing", TypeOfProcessClick);
  // Tags do not follow menu order: the VMN item is 0, the IAB item 1, manual 2, and the VMN item
  // is the one checked at start.
  SetTag(SynchronisationonIAB1, 1);
  SetTag(TundilTypeComputation, 0);
  SetTag(NoisySignalComputation, 2);
  // QActionGroup is exclusive by default, so the three checkable items act as radio items.
  TypeOfProcessGroup = new QActionGroup(this);
  TypeOfProcessGroup->setObjectName("TypeOfProcessGroup");
  for (QAction* item : {SynchronisationonIAB1, TundilTypeComputation, NoisySignalComputation}) {
    item->setCheckable(true);
    TypeOfProcessGroup->addAction(item);
  }
  TundilTypeComputation->setChecked(true);

  Filter1 = Process1->addMenu("Filter");
  Filter1->setObjectName("Filter1");
  RAVELIN_ITEM(Filter1, SpJumps, "Sp jumps", FilterClick);
  RAVELIN_ITEM(Filter1, RejectNoise, "Reject noise", FilterClick);
  // These two share FilterClick but join no group, so each toggles on its own.
  SetTag(SpJumps, 0);
  SetTag(RejectNoise, 1);
  SpJumps->setCheckable(true);
  RejectNoise->setCheckable(true);

  IpWindowMode = Process1->addMenu("Chargeability windows");
  IpWindowMode->setObjectName("IpWindowMode");
  RAVELIN_ITEM(IpWindowMode, IpArithmetic, "Arithmetic", IpModeClick);
  RAVELIN_ITEM(IpWindowMode, IpSemilogarithmic, "Semi logarithmic", IpModeClick);
  RAVELIN_ITEM(IpWindowMode, IpLogarithmic, "Logarithmic", IpModeClick);
  RAVELIN_ITEM(IpWindowMode, IpColeCole, "Cole-Cole", IpModeClick);
  RAVELIN_ITEM(IpWindowMode, ProgrammableWindows1, "Programmable Windows...", IpWindowProgExecute);
  IpModeGroup = new QActionGroup(this);
  IpModeGroup->setObjectName("IpModeGroup");
  // The Programmable Windows item carries 99 and sits in the same exclusive group as the four
  // modes, yet its handler is IpWindowProgExecute, not IpModeClick.
  const int tags[] = {0, 1, 2, 3, 99};
  int i = 0;
  for (QAction* item : {IpArithmetic, IpSemilogarithmic, IpLogarithmic, IpColeCole, ProgrammableWindows1}) {
    SetTag(item, tags[i++]);
    item->setCheckable(true);
    IpModeGroup->addAction(item);
  }
  IpArithmetic->setChecked(true);

  RAVELIN_ITEM(Process1, AbsoluteRho, "Absolute Rho value", AbsoluteRhoClick);
  RAVELIN_ITEM(Process1, ReverseIab, "Reverse polarity of transmitter", ReverseIabClick);
  AbsoluteRho->setCheckable(true);
  ReverseIab->setCheckable(true);
  Process1->addSeparator();
  RAVELIN_ITEM(Process1, Importpositions1, "Import positions", Importpositions1Click);

  Option1 = bar->addMenu("Option");
  Option1->setObjectName("Option1");
  // The items are radio items like the actions they run: one exclusive group of their own.
  TimeSearchItemGroup = new QActionGroup(this);
  TimeSearchItemGroup->setObjectName("TimeSearchItemGroup");
  TimeSearchItemGroup->setExclusive(true);
  // ActionItem returns the mirror item, and that is what joins this group; the actions themselves
  // already sit in TimeSearchGroup.
  TimeSearchItemGroup->addAction(ActionItem(Option1, SearchTimeOnI, "SearchTimeOnI1"));
  TimeSearchItemGroup->addAction(ActionItem(Option1, SearchTimeOnV, "SearchTimeOnV1"));
  TimeSearchItemGroup->addAction(ActionItem(Option1, SearchTimeManual, "SearchTimeManual1"));
  Option1->addSeparator();
  // Own caption: the action reads "I Ondavo", the menu item "I-Ondavo".
  ActionItem(Option1, ISpacingUsed, "ISpacingUsed1", "Apply Ca and Cb spacings from I-Ondavo");
  ActionItem(Option1, ZoomAuto, "ZoomAuto1");

  Help1 = bar->addMenu("?");
  Help1->setObjectName("Help1");
  ActionItem(Help1, About, "About1");
  Help1->addSeparator();
  VelmoraInstruments1 = Help1->addMenu("Velmora Instruments");
  VelmoraInstruments1->setObjectName("VelmoraInstruments1");
  ActionItem(VelmoraInstruments1, HomePage, "Homepage1");
  ActionItem(VelmoraInstruments1, ProductSupport, "Productsupport1");
  Help1->addSeparator();
  ActionItem(Help1, HelpFile, "Helpfile1");
  Help1->addSeparator();
  RAVELIN_ITEM(Help1, Checkupdate1, "Check update", Checkupdate1Click);

  // Runs last, when every menu holds all its items, so each letter is chosen against the complete
  // menu; the bar itself gets F, E, P, O and "&?".
  AddMnemonics(bar->actions());
}

void TMainFrm::BindEvents() {
  // Records handler names for the events wired by hand below, under the same "<name>.<event>" keys
  // that Bind uses.
  auto record = [this](const QObject* object, const char* event, const char* handler) {
    BoundHandlers[Key(object, event)] = handler;
  };
  using platform::Guarded;

  // A splitter dragged by the user: the panels are stored as they are now, not as applied.
  for (QSplitter* splitter : {Splitter1, PanelCenter, BottomPanel})
    connect(splitter, &QSplitter::splitterMoved, this, [this] { panelsMoved_ = true; });
  // Each button forwards to an action from BuildActions, so BuildActions must run before this
  // function.
  BindButton(AddToBinBtn, AddToBin);
  BindButton(ExportBtn, Export);
  BindButton(ResetBtn, ResetAct);
  BindButton(ComputeBtn, RecomputeAct);
  BindButton(NextBtn, NextStart);
  BindButton(BatchBtn, Batch);
  BindButton(GetTAxisBtn, GetTAxis);

  // A list's change event is the user's choice only, not a selection made by the program.
  connect(StartList, &QComboBox::activated, this, [this] { Guarded([&] { StartListChange(StartList); }); });
  record(StartList, "OnChange", "StartListChange");
  connect(ChannelList, &QComboBox::activated, this, [this] { Guarded([&] { ChannelListChange(ChannelList); }); });
  record(ChannelList, "OnChange", "ChannelListChange");

  connect(unZoomRawGraph, &QToolButton::clicked, this, [this] { Guarded([&] { unZoomRawGraphClick(unZoomRawGraph); }); });
  record(unZoomRawGraph, "OnClick", "unZoomRawGraphClick");
  connect(zoomRawGraph, &QToolButton::clicked, this, [this] { Guarded([&] { zoomRawGraphClick(zoomRawGraph); }); });
  record(zoomRawGraph, "OnClick", "zoomRawGraphClick");

  using platform::Chart;
  connect(RawGraph, &Chart::OnXAxis, this, [this] { Guarded([&] { RawGraphXAxis(RawGraph); }); });
  record(RawGraph, "OnXAxis", "RawGraphXAxis");
  connect(RawGraph, &Chart::OnXAxisLabel, this, [this] { Guarded([&] { RawGraphXAxisLabel(RawGraph); }); });
  record(RawGraph, "OnXAxisLabel", "RawGraphXAxisLabel");
  // The Y-axis signals carry an axis number, passed on to the handler after the chart.
  connect(RawGraph, &Chart::OnYAxis, this, [this](int axis) { Guarded([&] { RawGraphYAxis(RawGraph, axis); }); });
  record(RawGraph, "OnYAxis", "RawGraphYAxis");
  connect(RawGraph, &Chart::OnYAxisLabel, this, [this](int axis) { Guarded([&] { RawGraphYAxisLabel(RawGraph, axis); }); });
  record(RawGraph, "OnYAxisLabel", "RawGraphYAxisLabel");
  connect(RawGraph, &Chart::OnZoomIn, this, [this] { Guarded([&] { RawGraphZoomIn(RawGraph); }); });
  record(RawGraph, "OnZoomIn", "RawGraphZoomIn");
  connect(RawGraph, &Chart::OnZoomOut, this, [this] { Guarded([&] { RawGraphZoomOut(RawGraph); }); });
  record(RawGraph, "OnZoomOut", "RawGraphZoomOut");
  // The two arrays run in parallel: entry k of mouseDownNames names the handler of entry k of
  // mouseDown, so both must keep the same order.
  const std::pair<Chart*, void (TMainFrm::*)(QObject*, Qt::MouseButton)> mouseDown[] = {
      {RawGraph, &TMainFrm::RawGraphMouseDown},
      {DataGraph, &TMainFrm::DataGraphMouseDown},
      {IpGraph, &TMainFrm::IpGraphMouseDown},
      {FFTGraph, &TMainFrm::FFTGraphMouseDown}};
  static const char* const mouseDownNames[] = {"RawGraphMouseDown", "DataGraphMouseDown", "IpGraphMouseDown",
                                               "FFTGraphMouseDown"};
  for (size_t k = 0; k < std::size(mouseDown); ++k) {
    Chart* chart = mouseDown[k].first;
    const auto handler = mouseDown[k].second;
    // chart and handler are captured by value, since they go out of scope when the loop moves on.
    connect(chart, &Chart::OnMouseDown, this,
            [this, chart, handler](Qt::MouseButton button) { Guarded([&] { (this->*handler)(chart, button); }); });
    record(chart, "OnMouseDown", mouseDownNames[k]);
  }

  // Only created and given a 250 ms interval here; nothing in this function starts it, and each
  // tick runs TimerLogTimer.
  TimerLog = new QTimer(this);
  TimerLog->setObjectName("TimerLog");
  TimerLog->setInterval(250);
  connect(TimerLog, &QTimer::timeout, this, [this] { Guarded([&] { TimerLogTimer(TimerLog); }); });
  record(TimerLog, "OnTimer", "TimerLogTimer");

  // Double clicks, key presses, resizes and the focus leaving the spacing boxes come through
  // eventFilter and the application's focus change.
  for (QWidget* w : {static_cast<QWidget*>(ScrollBox2->viewport()), ScrollBox2->widget(),
                     static_cast<QWidget*>(GroupBox1)}) {
    // The window filters these widgets itself; filtered_ collects every widget it watches.
    w->installEventFilter(this);
    filtered_.push_back(w);
  }
  // The scroll box and the group box are recorded against the same double-click handler.
  record(ScrollBox2, "OnDblClick", "ScrollBox2DblClick");
  record(GroupBox1, "OnDblClick", "ScrollBox2DblClick");
  for (QWidget* w : {static_cast<QWidget*>(TimeTxt), static_cast<QWidget*>(InTxt), static_cast<QWidget*>(TMinTxt),
                     static_cast<QWidget*>(TMaxTxt), TopPanel, RightPanel}) {
    w->installEventFilter(this);
    filtered_.push_back(w);
  }
  record(TimeTxt, "OnKeyPress", "TimeTxtKeyPress");
  record(InTxt, "OnKeyPress", "InTxtKeyPress");
  record(TMinTxt, "OnKeyPress", "TMinTxtKeyPress");
  record(TMaxTxt, "OnKeyPress", "TMaxTxtKeyPress");
  record(TopPanel, "OnResize", "TopPanelResize");
  record(RightPanel, "OnResize", "RightPanelResize");
  record(this, "OnResize", "FormResize");
  record(this, "OnShow", "FormShow");
  record(this, "OnActivate", "FormActivate");
  record(this, "OnCloseQuery", "FormCloseQuery");

  // A spacing box counts as left when focus moves from a widget inside it to one outside; moves
  // within the box, or from a null widget, call nothing.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    for (QScrollArea* box : {ScrollBoxSpacingC, ScrollBoxSpacingP})
      if (Inside(old, box) && !Inside(now, box)) Guarded([&] { ScrollBoxSpacingPExit(box); });
  });
  record(ScrollBoxSpacingC, "OnExit", "ScrollBoxSpacingPExit");
  record(ScrollBoxSpacingP, "OnExit", "ScrollBoxSpacingPExit");
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
  using platform::Guarded;
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      // The viewport and inner widget both stand for ScrollBox2, so the handler gets ScrollBox2 or
      // GroupBox1 as sender and never an inner widget.
      if (watched == GroupBox1 || watched == ScrollBox2->viewport() || watched == ScrollBox2->widget()) {
        Guarded([&] { ScrollBox2DblClick(watched == GroupBox1 ? static_cast<QObject*>(GroupBox1) : ScrollBox2); });
        // Returning true consumes the double click, so the watched widget itself does not see it.
        return true;
      }
      break;
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Only keys that type something stand for a key press of the original.
      if (key->text().isEmpty()) break;
      // Only the first UTF-16 unit of the typed text is passed, e.g. typing "5" passes 53; the
      // event is not consumed, so the edit still receives the key.
      const int code = key->text().at(0).unicode();
      if (watched == TimeTxt) Guarded([&] { TimeTxtKeyPress(TimeTxt, code); });
      else if (watched == InTxt) Guarded([&] { InTxtKeyPress(InTxt, code); });
      else if (watched == TMinTxt) Guarded([&] { TMinTxtKeyPress(TMinTxt, code); });
      else if (watched == TMaxTxt) Guarded([&] { TMaxTxtKeyPress(TMaxTxt, code); });
      break;
    }
    case QEvent::Resize:
      // No resize handler runs once the window is closing.
      if (closing_) break;
      if (watched == TopPanel) Guarded([&] { TopPanelResize(TopPanel); });
      else if (watched == RightPanel) Guarded([&] { RightPanelResize(RightPanel); });
      break;
    default:
      break;
  }
  // Every event not consumed above, including key presses just handled, goes on to the base
  // filter.
  return QMainWindow::eventFilter(watched, event);
}
