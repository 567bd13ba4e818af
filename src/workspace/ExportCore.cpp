#include "ExportCore.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "DateTime.h"
#include "LibraryError.h"
#include "NumberText.h"
#include "SaveFile.h"

TExportError::TExportError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("Cannot write " + path.string()), reason_(reason) {}

namespace {

// Frame times within these of the Vmn frame's time (in days) are the same instant.
constexpr double LaterLimitDays = -1.1574074074074074e-07;   // -0.010 s
constexpr double EarlierLimitDays = 5.787037037037037e-08;   // +0.005 s

// Text gathered in memory and handed to the SaveFile in pieces of 1 MB.
class TTextWriter {
 public:
  explicit TTextWriter(SaveFile& file) : file_(file) { buffer_.resize(kPiece + kSlack); }

  void Text(const char* text, size_t size) {
    if (size > kSlack) {
      Flush();
      file_.write(text, size);
      return;
    }
    Room();
    std::memcpy(buffer_.data() + used_, text, size);
    used_ += size;
  }
  void Text(const std::string& text) { Text(text.data(), text.size()); }
  void Char(char c) {
    Room();
    buffer_[used_++] = c;
  }
  void Int(int64_t value) {
    Room();
    used_ = static_cast<size_t>(std::to_chars(At(), End(), value).ptr - buffer_.data());
  }
  // As printf's "%.<precision>f" in the C locale.
  void Fixed(double value, int precision) {
    Room();
    used_ = static_cast<size_t>(std::to_chars(At(), End(), value, std::chars_format::fixed, precision).ptr -
                                buffer_.data());
  }
  void Flush() {
    if (used_ == 0) return;
    file_.write(buffer_.data(), used_);
    used_ = 0;
  }

 private:
  // Past a full piece the buffer keeps room for the longest number: 309 digits, a sign, a point
  // and the decimals.
  static constexpr size_t kPiece = size_t{1} << 20;
  static constexpr size_t kSlack = 1024;
  void Room() {
    if (used_ >= kPiece) Flush();
  }
  char* At() { return buffer_.data() + used_; }
  char* End() { return buffer_.data() + buffer_.size(); }

  SaveFile& file_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// "date time;" of a frame. Frames are 10 ms apart and the texts change once a second (unless a
// format shows milliseconds): the text of the last second is kept.
class TDateTexts {
 public:
  TDateTexts() {
    const platform::TFormatSettings& f = platform::FormatSettings();
    const auto showsMs = [](const std::string& format) {
      for (char c : format)
        if ((c | 0x20) == 'z') return true;
      return false;
    };
    divisor_ = showsMs(f.ShortDateFormat) || showsMs(f.LongTimeFormat) ? 1 : 1000;
  }
  const std::string& Text(platform::TDateTime time) {
    const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(time);
    const int32_t key = stamp.Time / divisor_;
    if (!valid_ || stamp.Date != date_ || key != key_) {
      text_ = platform::DateToStr(time) + " " + platform::TimeToStr(time) + ";";
      date_ = stamp.Date;
      key_ = key;
      valid_ = true;
    }
    return text_;
  }

 private:
  int32_t divisor_ = 1000;
  bool valid_ = false;
  int32_t date_ = 0, key_ = 0;
  std::string text_;
};

void Commit(SaveFile& file, TTextWriter& out) {
  out.Flush();
  file.commit();
}

template <typename Write>
void WriteThroughSaveFile(const std::filesystem::path& path, Write&& write) {
  try {
    SaveFile file(path);
    TTextWriter out(file);
    write(out);
    Commit(file, out);
  } catch (const FileError& e) {
    throw TExportError(path, e.what());
  }
}

}  // namespace

void WriteRawExport(const TRecordData& records, int32_t start, double timeOffsetS, const std::filesystem::path& path) {
  const TStartTable& vmn = records.VmnStarts;
  const TStartTable& iab = records.IabStarts;
  if (start < -1 || start >= vmn.StartCount)
    throw std::out_of_range("no start " + std::to_string(start) + " in the Vmn record");
  int32_t n = 0, first = 0, channels = 0;
  if (start >= 0) {
    n = vmn.StartFrameCount[start];
    first = vmn.FirstFrame[start];
    channels = vmn.Starts[start].ChannelCount;
    // The tables come from a checked file; these bounds keep a damaged one inside the arrays.
    channels = std::clamp(channels, 0, MaxVmnChannels);
    first = std::clamp(first, 0, vmn.FrameCount);
    n = std::clamp(n, 0, vmn.FrameCount - first);
  }
  const int32_t iabFrames = std::clamp(iab.FrameCount, 0, MaxFrames);

  WriteThroughSaveFile(path, [&](TTextWriter& out) {
    static constexpr char header[] = "Date;Time (ms);PPS Current;Current (mA)";
    out.Text(header, sizeof header - 1);
    for (int k = 1; k <= channels; ++k) {
      static constexpr char a[] = ";PPS channel;Channel ";
      static constexpr char b[] = " (mV)";
      out.Text(a, sizeof a - 1);
      out.Int(k);
      out.Text(b, sizeof b - 1);
    }
    out.Text("\r\n", 2);

    TDateTexts dates;
    if (n == 0) {
      for (int32_t i = 0; i < iabFrames; ++i) {
        const TIabFrame& frame = records.IabFrames[i];
        out.Text(dates.Text(frame.Time));
        out.Int(int64_t{i} * 10);
        out.Char(';');
        out.Int(frame.Sample.Flags & 1);
        out.Char(';');
        out.Fixed(frame.Sample.Current, 2);
        out.Text("\r\n", 2);
      }
      return;
    }

    const double offsetDays = timeOffsetS / 86400;
    int32_t m = 0;  // the Iab frame where the search goes on
    for (int32_t j = 0; j < n; ++j) {
      const auto frame = records.VmnFrames[first + j];
      out.Text(dates.Text(frame.Time));
      out.Int(int64_t{j} * 10);
      out.Char(';');
      const double t = frame.Time - offsetDays;
      bool matched = false;
      // The Iab frames passed over here lie more than 0.005 s before this Vmn frame, so before
      // every later one too: the next search starts where this one stopped.
      int32_t k = m;
      for (; k < iabFrames; ++k) {
        const double d = t - records.IabFrames[k].Time;
        if (d <= LaterLimitDays) break;
        if (d <= EarlierLimitDays) {
          matched = true;
          break;
        }
      }
      m = k;
      if (matched) {
        const TIabSample& current = records.IabFrames[k].Sample;
        out.Int(current.Flags & 1);
        out.Char(';');
        out.Fixed(current.Current, 2);
      } else {
        out.Text("0;0.00", 6);
      }
      const auto& sample = frame.Sample;
      const int pps = sample.Flags & 1;
      for (int c = 0; c < channels; ++c) {
        out.Char(';');
        out.Int(pps);
        out.Char(';');
        out.Fixed(sample.Value[c], 3);
      }
      out.Text("\r\n", 2);
    }
  });
}

std::string ExportNumberText(const std::string& text) {
  double value = 0;
  if (text.find(',') == std::string::npos || !ReadFloatNumber(text, value)) return text;
  std::string written = text;
  std::replace(written.begin(), written.end(), ',', '.');
  return written;
}

void WriteResultExport(const TResultExportTexts& texts, const TResultEntry& entry, const std::filesystem::path& path) {
  const int32_t points = std::clamp(entry.CurvePoints, 0, CurveCapacity);
  WriteThroughSaveFile(path, [&](TTextWriter& out) {
    for (int i = 0; i < ResultExportFields; ++i) {
      if (i > 0) out.Char(';');
      out.Text(texts.Captions[i]);
    }
    out.Text("\r\n", 2);
    for (int i = 0; i < ResultExportFields; ++i) {
      if (i > 0) out.Char(';');
      out.Text(ExportNumberText(texts.Values[i]));
    }
    out.Text("\r\n", 2);
    out.Text(std::string("Nb data of average value\r\n"));
    out.Int(points);
    out.Text("\r\n", 2);
    out.Text(std::string("Second;Average value (mV)\r\n"));
    for (int32_t k = 0; k < points; ++k) {
      out.Fixed(k / 100.0, 3);
      out.Char(';');
      out.Fixed(entry.Curve[k], 4);
      out.Text("\r\n", 2);
    }
  });
}
