/*
 * Writes the chart to a file the user names, either as a picture of the widget as it is drawn now
 * or as its data in semicolon-separated text with one row per point. ExportDialog decides which
 * from the name's extension, falling back on the chosen filter, and reports any failure in a
 * message box. Both writers go through a QSaveFile, so the target is replaced only when
 * CommitAndFlush runs after every byte is written. A failed write cancels the save and leaves any
 * earlier file in place.
 */
#include "Chart.h"

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <algorithm>
#include <charconv>

#include "ChartPrivate.h"
#include "Dialogs.h"
#include "SaveFile.h"

namespace platform {

namespace {

// Commits a save and flushes the folder that took its new name, so that a power cut after the
// export cannot take the file back. False when either fails.
bool CommitAndFlush(QSaveFile& out) {
  if (!out.commit()) return false;
  return FlushFolder(QFileInfo(out.fileName()).absolutePath().toStdString()) == 0;
}

}  // namespace

// --- export -----------------------------------------------------------------------------------

void Chart::ExportDialog() {
  FileDialogRequest request;
  request.Title = "Export";
  request.Filters = {{"PNG picture (*.png)", "*.png"},
                     {"JPEG picture (*.jpg)", "*.jpg;*.jpeg"},
                     {"BMP picture (*.bmp)", "*.bmp"},
                     {"Data as text (*.txt)", "*.txt"}};
  request.FileMustExist = false;
  // A name without extension takes the chosen type's.
  const SaveChoice chosen = ChooseSaveName(request);
  if (!chosen.Accepted) return;
  const std::string& path = chosen.Path;
  // FilterIndex counts from 1, and the clamp maps any index out of range onto the first or last
  // filter, so index 3 is always the text filter.
  const int index = std::clamp(chosen.FilterIndex, 1, 4) - 1;
  // An extension of a known type decides what is written; any other, the type chosen.
  const QString suffix = QFileInfo(Q(path)).suffix().toLower();
  const bool picture = suffix == "png" || suffix == "jpg" || suffix == "jpeg" || suffix == "bmp";
  // Example: "data.csv" with the text filter chosen gives text, but "data.png" with the text
  // filter chosen gives a picture, because a known picture extension wins over the filter.
  const bool text = suffix == "txt" || (!picture && index == 3);
  const bool ok = text ? ExportText(path) : ExportImage(path);
  if (!ok) Dialogs().MessageBox("Cannot write " + path, "Export", unsigned{MB_OK} | MB_ICONERROR);
}

bool Chart::ExportImage(const std::string& path) {
  const QString file = Q(path);
  QString format = QFileInfo(file).suffix().toLower();
  if (format == "jpeg") format = "jpg";
  // A name with an unknown extension, or with none, is still written as PNG.
  if (format != "png" && format != "jpg" && format != "bmp") format = "png";
  Rebuild();  // the picture shows the chart as it is now, not as last painted
  const QImage image = grab().toImage();
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  // cancelWriting discards the temporary file, so the target keeps its old content.
  if (!image.save(&out, format.toLatin1().constData())) {
    out.cancelWriting();
    return false;
  }
  return CommitAndFlush(out);
}

namespace {

// With no format, to_chars writes the shortest text that reads back as the same value. The float
// overload keeps float precision, so 0.1f prints as "0.1".
void AppendNumber(std::string& line, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  line.append(buffer, result.ptr);
}

void AppendNumber(std::string& line, float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  line.append(buffer, result.ptr);
}

}  // namespace

bool Chart::ExportText(const std::string& path) const {
  // The X column is shared only when every subset has the same x data as subset 0. That means both
  // have explicit values that compare equal, or both have no values and equal PointsPerUnit.
  bool sharedX = true;
  for (int s = 1; s < Subsets() && sharedX; ++s) {
    const ChartXData& a = x_[0];
    const ChartXData& b = x_[s];
    sharedX = a.Values.empty() == b.Values.empty() &&
              (a.Values.empty() ? a.PointsPerUnit == b.PointsPerUnit : a.Values == b.Values);
  }
  auto subsetName = [&](int s) {
    const std::string& label = axes_[AxisOfSubset(s)].Label;
    return label.empty() ? "Subset " + std::to_string(s + 1) : label;
  };
  const std::string xName = xLabel_.empty() ? std::string("X") : xLabel_;

  QSaveFile out(Q(path));
  if (!out.open(QIODevice::WriteOnly)) return false;
  std::string text;
  for (int s = 0; s < Subsets(); ++s) {
    if (s > 0) text += ';';
    // With two subsets the header reads "X;A;B" when X is shared and "X;A;X;B" when it is not.
    if (s == 0 || !sharedX) text += xName + ';';
    text += subsetName(s);
  }
  text += "\r\n";
  for (int i = 0; i < points_; ++i) {
    for (int s = 0; s < Subsets(); ++s) {
      if (s > 0) text += ';';
      if (s == 0 || !sharedX) {
        AppendNumber(text, x_[s].At(i));
        text += ';';
      }
      AppendNumber(text, Y(s)[i]);
    }
    text += "\r\n";
    // Once the text passes 1 MiB it is written out and cleared, so a long curve never holds the
    // whole file in memory. A short write cancels the save.
    if (text.size() > (1 << 20)) {
      if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        out.cancelWriting();
        return false;
      }
      text.clear();
    }
  }
  if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    out.cancelWriting();
    return false;
  }
  return CommitAndFlush(out);
}

}  // namespace platform
