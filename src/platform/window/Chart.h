#pragma once
// The charting control of the windows, on Qt Charts.
//
// A chart holds `Subsets` curves of `Points` points each (every subset has the same number of
// points) and shows them on one x axis and one or more y axes stacked from top to bottom, each
// y axis taking a share of the height and drawing the subsets given to it. The chart keeps its
// own copy of the data; what it hands to Qt Charts is reduced to at most four points per pixel
// column (first, lowest, highest and last point of the column), so that a curve of millions of
// points redraws at once and still shows every spike.
//
// Properties follow the control the windows were written for: the y-axis properties (label,
// scale, plotting method) apply to the `WorkingAxis`; x-axis properties are the chart's. Like
// that control, property and data changes show at the next PEactions(sgReinitAndReset) or
// Redraw().
//
// Mouse: a framed rubber band with the left button zooms the x axis and the y axis of the band
// it was drawn in (OnZoomIn); sgUndoZoom goes back one zoom (OnZoomOut once no zoom is left).
// With axis hot spots allowed, a press on the numbers of the x axis raises OnXAxis, on its title
// OnXAxisLabel, on the numbers of y axis n OnYAxis(n), on its title OnYAxisLabel(n). Every press
// raises OnMouseDown with its button.

#include <QPointF>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QLabel;
class QRubberBand;
class QAbstractAxis;
class QLineSeries;
class QScatterSeries;

namespace platform {

enum ScaleControl : int { sgAutoScale = 0, sgManualMinAndMax = 3 };
enum ChartAction : int { sgReinitAndReset = 0, sgExportDialog = 6, sgUndoZoom = 19 };
enum class PlotMethod { Line, Points, PointsAndLines, Step };

// The x values of one subset: index / PointsPerUnit while Values is empty (a curve sampled at a
// fixed rate needs no stored x), else Values[index].
struct ChartXData {
  double PointsPerUnit = 1.0;
  std::vector<double> Values;
  double At(size_t index) const {
    return Values.empty() ? static_cast<double>(index) / PointsPerUnit : Values[index];
  }
};

// Min/max decimation. Reduces the points [first, last) of a curve to what a line drawn through
// them shows in `columns` pixel columns spread evenly over [xmin, xmax] (evenly in log10 x with
// logX): per column the first, lowest, highest and last point, in index order and without
// repeats. The nearest point on each side outside the range is kept so that lines reach the
// edges. Points whose y is not finite (or whose x is not positive with logX) are left out.
// When x does not grow with the index the points are reduced by index groups instead. Ranges
// with no more than four points per column are returned whole. Appends to `out`.
void DecimateMinMax(const ChartXData& x, const float* y, size_t first, size_t last, double xmin,
                    double xmax, int columns, bool logX, std::vector<QPointF>& out);

class Chart : public QWidget {
  Q_OBJECT

 public:
  explicit Chart(QWidget* parent = nullptr);
  ~Chart() override;

  // --- data ---------------------------------------------------------------------------------
  int Subsets() const { return static_cast<int>(y_.size()); }
  // New subsets get Points zero points at x = index; removed subsets lose their data.
  void SetSubsets(int count);
  int Points() const { return points_; }
  // New points are zero; their x follow the subset's x (index / PointsPerUnit or 0 when stored).
  void SetPoints(int count);
  // Subsets and points out of range are ignored on write and read as 0.
  void SetXData(int subset, int point, double x);
  void SetYData(int subset, int point, float y);
  double XData(int subset, int point) const;
  float YData(int subset, int point) const;
  // x of every point of the subset = index / pointsPerUnit (drops stored x values).
  void SetXPointsPerUnit(int subset, double pointsPerUnit);
  // Copies count values into points first .. first + count - 1 (clipped to Points).
  void SetYValues(int subset, const float* values, int count, int first = 0);
  // The subset's points read values[0 .. count - 1] where the caller keeps them, without a copy:
  // a curve of millions of points that the window holds anyway costs no second buffer. The
  // caller keeps the values alive and unchanged while the chart refers to them; the chart lets
  // go of them at Empty, SetPoints(0), a SetYValues or SetYData on the subset (which take a copy
  // of the points first where they keep some), and at SetPoints past count (the new points are
  // zero). With count below Points the values are copied at once and the rest are zero.
  void SetYSource(int subset, const float* values, int count);
  // Copies every subset that refers to the caller's values, for a caller about to change them.
  void KeepYValues();
  // Points = 0 for every subset; the zoom is dropped.
  void Empty();

  // --- axes ---------------------------------------------------------------------------------
  // One y axis per entry, from the top; entry n is the number of subsets that axis draws, the
  // subsets being taken in order. Subsets not covered go to the last axis. Default: one axis.
  void SetAxesSubsets(const std::vector<int>& subsetsPerAxis);
  int AxisCount() const { return static_cast<int>(axes_.size()); }
  // Share of the height of each axis (any positive weights; equal by default).
  void SetAxisProportion(int axis, double weight);
  double AxisProportion(int axis) const;
  // The y axis that the y-axis properties read and write.
  void SetWorkingAxis(int axis);
  int WorkingAxis() const { return workingAxis_; }
  // The axis a subset is drawn on.
  int AxisOfSubset(int subset) const;

  void SetManualScaleControlX(ScaleControl control);
  ScaleControl ManualScaleControlX() const { return xScale_.Control; }
  void SetManualMinX(double value);
  void SetManualMaxX(double value);
  double ManualMinX() const { return xScale_.Min; }
  double ManualMaxX() const { return xScale_.Max; }
  void SetManualScaleControlY(ScaleControl control);
  ScaleControl ManualScaleControlY() const;
  void SetManualMinY(double value);
  void SetManualMaxY(double value);
  double ManualMinY() const;
  double ManualMaxY() const;
  // The x range on show (zoomed, manual or automatic), as of the last redraw.
  double ZoomMinX() const { return view_.XMin; }
  double ZoomMaxX() const { return view_.XMax; }
  // The y range on show of an axis, as of the last redraw.
  double ShownMinY(int axis) const;
  double ShownMaxY(int axis) const;
  bool Zoomed() const { return !zoomStack_.empty(); }

  void SetLogScaleX(bool log);
  bool LogScaleX() const { return logX_; }
  void SetPlottingMethod(PlotMethod method);  // working axis
  PlotMethod PlottingMethod() const;

  // --- texts and looks ----------------------------------------------------------------------
  void SetMainTitle(const std::string& text);
  void SetSubTitle(const std::string& text);
  std::string MainTitle() const { return mainTitle_; }
  std::string SubTitle() const { return subTitle_; }
  void SetXAxisLabel(const std::string& text);
  std::string XAxisLabel() const { return xLabel_; }
  void SetYAxisLabel(const std::string& text);  // working axis
  std::string YAxisLabel() const;
  // A title for a right-hand y axis in degrees, -180 to 180 (no data of its own); empty removes it.
  void SetRightAxisLabel(const std::string& text);
  std::string RightAxisLabel() const { return rightLabel_; }
  void SetSubsetColor(int subset, const QColor& color);
  QColor SubsetColor(int subset) const;
  void SetAllowAxisHotSpots(bool allow) { hotSpots_ = allow; }
  bool AllowAxisHotSpots() const { return hotSpots_; }
  void SetAllowZooming(bool allow) { zooming_ = allow; }
  bool AllowZooming() const { return zooming_; }

  // --- actions ------------------------------------------------------------------------------
  // sgReinitAndReset: redraw with the current data and properties (a changed x or y scale
  // drops the zoom); sgUndoZoom: back one zoom; sgExportDialog: the export dialog.
  void PEactions(ChartAction action);
  void Redraw() { PEactions(sgReinitAndReset); }
  // Zooms as the rubber band does (x range, and the y range of `axis`; axis < 0 keeps y).
  void ZoomTo(double xmin, double xmax, int axis = -1, double ymin = 0, double ymax = 0);
  void UndoZoom();
  // Asks for a file through the dialog service: PNG, JPEG or BMP picture, or the data as text.
  void ExportDialog();
  // The chart as a picture (format from the extension; PNG by default). False when it could
  // not be written.
  bool ExportImage(const std::string& path);
  // The data as text: a header line, then one line per point, ";" between values, "." as the
  // decimal mark, CR LF. With one x shared by all subsets: x;y1;y2..., else x1;y1;x2;y2...
  // False when the file could not be written.
  bool ExportText(const std::string& path) const;

  // --- what is drawn (tests, benchmarks) ----------------------------------------------------
  const std::vector<QPointF>& DrawnPoints(int subset) const;
  // The plot area of an axis, in this widget's coordinates.
  QRect PlotRect(int axis) const;

 signals:
  void OnXAxis();
  void OnXAxisLabel();
  void OnYAxis(int axis);
  void OnYAxisLabel(int axis);
  void OnZoomIn();
  void OnZoomOut();
  void OnMouseDown(Qt::MouseButton button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Scale {
    ScaleControl Control = sgAutoScale;
    double Min = 0;
    double Max = 1;
  };
  struct Axis {
    int Subsets = 1;
    double Weight = 1;
    Scale YScale;
    std::string Label;
    PlotMethod Method = PlotMethod::Line;
  };
  struct View {
    double XMin = 0, XMax = 1;
    std::vector<double> YMin, YMax;
  };
  struct Band;

  void Rebuild();
  void BuildBands();
  void LayoutBands();
  void BandResized();
  int PlotWidth() const;
  View ScaleView();
  bool DataRangeX(double& lo, double& hi) const;
  bool DataRangeY(int axis, double& lo, double& hi) const;
  void DataChanged() {
    rangesValid_ = false;
    ++dataGeneration_;
    yRangeValid_.clear();
  }
  void YChanged(int subset) {
    rangesValid_ = false;
    ++dataGeneration_;
    if (subset < static_cast<int>(yRangeValid_.size())) yRangeValid_[subset] = 0;
  }
  int BandAt(QObject* viewport) const;
  void HandlePress(int band, QMouseEvent* event);
  void HandleMove(int band, QMouseEvent* event);
  void HandleRelease(int band, QMouseEvent* event);
  int FirstSubsetOf(int axis) const;
  Axis& Working();
  const Axis& Working() const;

  int points_ = 0;
  std::vector<std::vector<float>> y_;
  // Per subset, the caller's values it reads instead of y_ (null: its own), and how many.
  std::vector<const float*> source_;
  std::vector<int> sourceCount_;
  const float* Y(int subset) const { return source_[subset] ? source_[subset] : y_[subset].data(); }
  void OwnY(int subset);
  std::vector<ChartXData> x_;
  std::vector<QColor> colors_;
  std::vector<Axis> axes_;
  int workingAxis_ = 0;
  Scale xScale_;
  bool logX_ = false;
  bool scaleChanged_ = false;
  bool hotSpots_ = false;
  bool zooming_ = true;
  std::string mainTitle_, subTitle_, xLabel_, rightLabel_;

  View view_;
  View zoomView_;               // the zoom on show while zoomStack_ is not empty
  std::vector<View> zoomStack_;  // the views each zoom replaced
  std::vector<std::vector<QPointF>> drawn_;
  bool rebuildPending_ = false;  // a redraw after a resize is on its way

  // Cached data ranges (all points of all subsets), rebuilt after a data change. The y range of
  // a subset whose values were set whole is found during the copy (yRangeValid_ nonzero).
  mutable bool rangesValid_ = false;
  mutable std::vector<char> yRangeValid_;
  mutable std::vector<double> subsetMin_, subsetMax_, subsetXMin_, subsetXMax_, subsetXMinPositive_;
  void UpdateRanges() const;
  void DecimateSubsets(int columns);
  // What the drawn points were decimated from: a redraw with the same data, x range, width and
  // plotting methods keeps them.
  struct Decimation {
    uint64_t DataGeneration = 0;
    double XMin = 0, XMax = 0;
    int Columns = 0;
    bool LogX = false;
    std::vector<PlotMethod> Methods;
    bool operator==(const Decimation&) const = default;
  };
  uint64_t dataGeneration_ = 0;
  Decimation decimated_;
  bool decimatedValid_ = false;
  void SetYRange(int subset, float lo, float hi) const;
  void SizeYRanges() const;

  QLabel* titleLabel_ = nullptr;
  std::vector<Band*> bands_;
  QRubberBand* rubberBand_ = nullptr;
  int rubberBandBand_ = -1;
  QPoint rubberOrigin_;
};

}  // namespace platform
