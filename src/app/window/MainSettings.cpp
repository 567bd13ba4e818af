// TMainFrm: the stored settings, the window's placement and sizes, and the menu checks that
// follow the processing words.

#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QMargins>
#include <QSplitter>

#include "ChartCore.h"
#include "Main.h"
#include "Registry.h"

// Each value replaces its field only when it is present, so a missing value leaves the default in
// place. The key is opened without being created, and only when the base key exists. Any
// std::exception is shown in an error box rather than passed on, and the values read before it
// stay set.
void TMainFrm::ReadSettings() {
  try {
    platform::TRegistry registry;
    if (registry.KeyExists(SettingsBaseKey) && registry.OpenKey(SettingsKey, false)) {
      if (registry.ValueExists("Top")) {
        centred_ = false;  // a stored place replaces the centring
        layout_.Window.Top = registry.ReadInteger("Top");
      }
      if (registry.ValueExists("Left")) layout_.Window.Left = registry.ReadInteger("Left");
      if (registry.ValueExists("Width")) layout_.Window.Width = registry.ReadInteger("Width");
      if (registry.ValueExists("Height")) layout_.Window.Height = registry.ReadInteger("Height");
      // Zero-filled, and decoded only when the read succeeds, so a missing or failed value leaves
      // the three process fields untouched.
      std::array<uint8_t, 12> processFilter{};
      if (registry.ReadBinaryData("ProcessFilter", processFilter.data(), processFilter.size()))
        DecodeProcessFilter(processFilter, ProcessFlags, FilterFlags, ProcessExtra);
      std::array<uint8_t, 4> option{};
      if (registry.ReadBinaryData("Option", option.data(), option.size())) Option = DecodeOption(option);
      if (registry.ValueExists("IpMode")) IpMode = registry.ReadInteger("IpMode");
      // Decoded only when the read succeeds, so nothing is taken from this buffer unless it was
      // filled.
      unsigned char timing[IpTimingImageSize];
      if (registry.ReadBinaryData("Timing", timing, sizeof timing)) Timing = DecodeIpTiming(timing);
      if (registry.ValueExists("FFTGraphLeft")) fftGraphLeft_ = registry.ReadInteger("FFTGraphLeft");
      if (registry.ValueExists("DataGraphRight")) dataGraphRight_ = registry.ReadInteger("DataGraphRight");
      if (registry.ValueExists("TopPanelHeight")) layout_.TopPanelHeight = registry.ReadInteger("TopPanelHeight");
      if (registry.ValueExists("SpacingPanelHeight"))
        layout_.SpacingPanelHeight = registry.ReadInteger("SpacingPanelHeight");
      if (registry.ValueExists("HomePage")) WebLinks.HomePage = registry.ReadString("HomePage");
      if (registry.ValueExists("SupportMail")) WebLinks.SupportMail = registry.ReadString("SupportMail");
      if (registry.ValueExists("UpdateServer")) UpdateServer = registry.ReadString("UpdateServer");
      if (registry.ValueExists("UpdateKeyFile")) UpdateKeyFile = registry.ReadString("UpdateKeyFile");
      registry.CloseKey();
    }
  } catch (const std::exception& e) {
    platform::Dialogs().MessageBox(e.what(), ApplicationTitle, unsigned{platform::MB_OK} | platform::MB_ICONERROR);
  }
}

// Unlike ReadSettings, this opens the key with creation and catches nothing, so a registry failure
// reaches the caller. It writes the measured layout, not the stored one, so a window moved or
// resized since start-up is saved where it now stands.
void TMainFrm::SaveSettings() {
  platform::TRegistry registry;
  registry.OpenKey(SettingsKey, true);
  const TWindowLayout now = CurrentLayout();
  registry.WriteInteger("Top", now.Window.Top);
  registry.WriteInteger("Left", now.Window.Left);
  registry.WriteInteger("Width", now.Window.Width);
  registry.WriteInteger("Height", now.Window.Height);
  const auto processFilter = EncodeProcessFilter(ProcessFlags, FilterFlags, ProcessExtra);
  registry.WriteBinaryData("ProcessFilter", processFilter.data(), processFilter.size());
  const auto option = EncodeOption(Option);
  registry.WriteBinaryData("Option", option.data(), option.size());
  registry.WriteInteger("IpMode", IpMode);
  unsigned char timing[IpTimingImageSize];
  EncodeIpTiming(Timing, timing);
  registry.WriteBinaryData("Timing", timing, sizeof timing);
  registry.WriteInteger("FFTGraphLeft", CurrentFFTGraphLeft());
  registry.WriteInteger("DataGraphRight", CurrentDataGraphRight());
  registry.WriteInteger("TopPanelHeight", now.TopPanelHeight);
  registry.WriteInteger("SpacingPanelHeight", now.SpacingPanelHeight);
  registry.CloseKey();
}

// Starts from the layout that was read and replaces only what has really changed. If the frame is
// at the same place, the stored Left and Top are kept; if it is the same size, the stored Width
// and Height are kept. Place and size are judged separately.
TWindowLayout TMainFrm::CurrentLayout() const {
  TWindowLayout now = layout_;
  if (shownOnce_) {
    // Where the window was put, unless it was moved or resized since: what reads back a pixel
    // off through the scale factor's rounding is the same place.
    const QRect frame = frameGeometry();
    const TRect measured{frame.x(), frame.y(), frame.width(), frame.height()};
    if (!SamePlace(layout_.Window, measured)) {
      now.Window.Left = measured.Left;
      now.Window.Top = measured.Top;
    }
    if (!SameSize(layout_.Window, measured)) {
      now.Window.Width = measured.Width;
      now.Window.Height = measured.Height;
    }
  }
  // Panels left as they were applied give back the heights recorded at that moment, so saving
  // without touching anything writes the same numbers again.
  if (PanelsAsApplied()) {
    now.TopPanelHeight = appliedPanels_.TopPanelHeight;
    now.SpacingPanelHeight = appliedPanels_.SpacingPanelHeight;
    return now;
  }
  // After the panels have been applied, or when no height was stored (a negative value), the live
  // height is taken; otherwise the stored height is kept.
  if (panelsApplied_ || now.TopPanelHeight < 0) now.TopPanelHeight = TopPanel->height();
  if (panelsApplied_ || now.SpacingPanelHeight < 0) now.SpacingPanelHeight = SpacingPanel->height();
  return now;
}

// True only after ApplyPanelSizes has run, while no panel was moved, once the window has been
// shown, and while the frame still has the size that was applied.
bool TMainFrm::PanelsAsApplied() const {
  if (!panelsApplied_ || panelsMoved_ || !shownOnce_) return false;
  const QRect frame = frameGeometry();
  return SameSize(layout_.Window, TRect{frame.x(), frame.y(), frame.width(), frame.height()});
}

int TMainFrm::CurrentFFTGraphLeft() const {
  if (PanelsAsApplied()) return appliedPanels_.FFTGraphLeft;
  // A negative stored value means none was read. The stored value is used until the panels have
  // been applied; from then on the chart's live position is used.
  return panelsApplied_ || fftGraphLeft_ < 0 ? FFTGraph->x() : fftGraphLeft_;
}

int TMainFrm::CurrentDataGraphRight() const {
  if (PanelsAsApplied()) return appliedPanels_.DataGraphRight;
  // The data chart comes first in the bottom splitter, so its width stands for its right edge.
  return panelsApplied_ || dataGraphRight_ < 0 ? DataGraph->width() : dataGraphRight_;
}

// The distance on each side between the frame and the inner area. For example, a frame at x 100
// with the inner area at x 108 gives a left margin of 8.
QMargins TMainFrm::FrameMargins() const {
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

void TMainFrm::ApplyWindowRect() {
  // The stored rectangle is the frame's: the inner area is the frame less the borders and the
  // title bar, as far as they are known (nothing before the window manager has framed it).
  const TRect& w = layout_.Window;
  appliedMargins_ = FrameMargins();
  move(w.Left, w.Top);
  // For example, a stored width of 1024 with left and right margins of 8 gives an inner width of
  // 1008. Each side is kept at least 1.
  resize(std::max(w.Width - appliedMargins_.left() - appliedMargins_.right(), 1),
         std::max(w.Height - appliedMargins_.top() - appliedMargins_.bottom(), 1));
}

void TMainFrm::ApplyPanelSizes() {
  // The splitters take sizes once the window's layout has given them their room.
  if (layout()) layout()->activate();
  if (centralWidget()->layout()) centralWidget()->layout()->activate();

  const int handle1 = Splitter1->handleWidth();
  const int total1 = Splitter1->height() - handle1;
  const int top = RestoredTopPanelHeight(layout_.TopPanelHeight, total1, height(), BottomPanelDesignHeight);
  // Applied only when the restored height is positive; otherwise the splitter keeps its own
  // division.
  if (top > 0) Splitter1->setSizes({top, total1 - top});

  const int handleC = PanelCenter->handleWidth();
  const int totalC = PanelCenter->height() - handleC;
  // A spacing height outside 1 .. totalC-1 is ignored.
  if (layout_.SpacingPanelHeight > 0 && layout_.SpacingPanelHeight < totalC)
    PanelCenter->setSizes({totalC - layout_.SpacingPanelHeight, layout_.SpacingPanelHeight});

  const int handleB = BottomPanel->handleWidth();
  const int totalB = BottomPanel->width() - 2 * handleB;
  const int data = dataGraphRight_;
  const int fftLeft = fftGraphLeft_;
  // Both stored edges must be usable: the FFT chart must start more than one handle past the data
  // chart's edge, and inside the panel.
  if (data > 0 && fftLeft > data + handleB && fftLeft < BottomPanel->width()) {
    // For example, with data 300, fftLeft 620, a handle of 5 and a panel 1000 wide: ip =
    // 620-300-10 = 310, totalB = 990, fft = 990-300-310 = 380, least = 165. All three parts are at
    // least 165, so they are used.
    const int ip = fftLeft - data - 2 * handleB;
    const int fft = totalB - data - ip;
    // Sizes stored on a wider window may leave a chart a sliver: each keeps a sixth at least.
    const int least = totalB / 6;
    if (data >= least && ip >= least && fft >= least) BottomPanel->setSizes({data, ip, fft});
    else BottomPanel->setSizes({totalB / 3, totalB / 3, totalB - 2 * (totalB / 3)});
  } else {
    BottomPanel->setSizes({totalB / 3, totalB / 3, totalB - 2 * (totalB / 3)});
  }
  panelsApplied_ = true;
  // The sizes the panels really took. PanelsAsApplied later gives these back unchanged.
  appliedPanels_ = {TopPanel->height(), SpacingPanel->height(), DataGraph->width(), FFTGraph->x()};
}

void TMainFrm::CheckProcessMenu() {
  // The two low bits choose the computation: 0 is the tundil type, 2 the noisy signal, and 1 or 3
  // the synchronisation on Iab.
  const uint32_t type = ProcessFlags & 3u;
  QAction* checked = type == 0 ? TundilTypeComputation : type == 2 ? NoisySignalComputation : SynchronisationonIAB1;
  checked->setChecked(true);
  SpJumps->setChecked(FilterFlags & 1u);
  RejectNoise->setChecked(FilterFlags & 2u);
  AbsoluteRho->setChecked(ProcessFlags & 8u);
  ReverseIab->setChecked(ProcessFlags & 16u);
}

void TMainFrm::CheckOptionActions() {
  ISpacingUsed->setChecked(Option & 1u);
  // Bits 3 and 4 choose the time search. Bit 0 holds the spacing and bit 2 the automatic zoom.
  switch ((Option >> 3) & 3u) {
    case 3: SearchTimeManual->setChecked(true); break;
    case 1: SearchTimeOnI->setChecked(true); break;
    case 0: SearchTimeOnV->setChecked(true); break;
    default:
      // 2 is never set by the program: no time search is checked.
      for (QAction* action : TimeSearchGroup->actions()) action->setChecked(false);
      break;
  }
  ZoomAuto->setChecked(Option & 4u);
}

void TMainFrm::CheckIpModeMenu() {
  // Any tag other than 1, 2, 3 or 99 checks the arithmetic mode.
  switch (IpModeMenuTag(IpMode)) {
    case 1: IpSemilogarithmic->setChecked(true); break;
    case 2: IpLogarithmic->setChecked(true); break;
    case 3: IpColeCole->setChecked(true); break;
    case 99: ProgrammableWindows1->setChecked(true); break;
    default: IpArithmetic->setChecked(true); break;
  }
}
