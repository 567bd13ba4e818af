#pragma once
// TDebugFrm ("Frequency effect"): for the start and channel just computed, the table of the odd
// harmonics of the injection cycle for the voltage ("Vp"), the current ("In") and the apparent
// resistivity ("Rho"), a chart of one column against frequency (FeGraph, log x) and a chart of
// the real against the imaginary part (PESGraph1). Created at start-up and hidden; the main
// window shows it on a double click of its result box, and while it is visible every
// computation in display mode fills its tables (FillFrequencyTables).

#include <QWidget>
#include <cstdint>

#include "Chart.h"
#include "FrequencyEffect.h"
#include "Result.h"

class QTabBar;
class QTableWidget;

class TDebugFrm : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, centred on `owner` when it is shown.
  explicit TDebugFrm(QWidget* owner = nullptr);
  ~TDebugFrm() override;

  TFrequencyTables Tables = {};
  int32_t HarmonicCount = 0;  // rows in use, 0..400
  float FreqMax = 0;          // highest frequency, Hz, at most 50
  float F0 = 0;               // fundamental of the injection cycle, Hz; 0 until a time base is known

  QTabBar* TabControl = nullptr;     // "Vp", "In", "Rho"
  QTableWidget* ListView = nullptr;  // seven columns; property "Tag": the column plotted (2..6)
  platform::Chart* PESGraph1 = nullptr;
  platform::Chart* FeGraph = nullptr;

  // Empties and shows both charts, asks for the highest frequency ("DFT computing"), draws the
  // tabs. Runs each time the window is shown. A text that is not a number (or is negative)
  // throws platform::EConvertError after the charts were prepared; FreqMax keeps its value.
  void FormShow(QObject* sender);
  // HarmonicCount from FreqMax and F0 (HarmonicCountFor).
  void UpdateCount();
  // Fills the tables of the entry just computed and shows them. `current` holds the start's Iab
  // samples (100 a second), first and last the entry's sample range; `work` at least 4000 floats
  // of work space. A time base that forms no cycle leaves the tables and the window as they were.
  void FillFrequencyTables(const TResultEntry& entry, const float* current, int32_t first, int32_t last,
                           bool iabHasFrames, float* work);
  // The tables of the current tab into the list and the two charts; nothing while F0 is 0.
  void FillFrequencyEffect();
  void TabControlDrawTab();
  void TabControlChange(QObject* sender);
  void ListViewColumnClick(QObject* sender, int column);
  void FeGraphMouseDown(QObject* sender, Qt::MouseButton button);

  int Tag() const;
  // The caption of list column `column`.
  std::string ColumnCaption(int column) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FitColumns();
};

// The frequency-effect window, set while it exists.
extern TDebugFrm* DebugFrm;
