#include "Hrw.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

#include "GeoCoordinate.h"
#include "RegularFile.h"
#include "Tools.h"

namespace {

// Where the start record's fields come from, as byte offsets in the settings block (footer or
// header) and in its sub-blocks. The in-memory structs keep the stored offsets, so the fields
// are read at these offsets from the decoded blocks.
//
//   header  16        int32   HeaderCode
//   header  3632      double  RsCheck[0..19] (20 doubles)
//   header  3792      double  InjectedCurrent x 1000
//   header  3816      float   RxBattery
//   header  3820      float   RxTemperature
//   header  3824      int16   low byte 0: frame flag bit 1 set
//   acquisition 3     byte    low 3 bits: StampCode
//   acquisition 108   int32   ChannelCount of a record without results
//   channel 0   0, 8  double  Ca X, Y         channel 0   40, 48   Cb X, Y
//   channel 0   80, 88        P1 X, Y         channel 0   120, 128 P2 X, Y
//   channel j   80, 88        P(j+2) X, Y (j = 1..19)
//   channel 0   136   double  AltitudeZ
//   aux     32    byte    bits 1-3: position kind (2: UTM)
//   aux     33    char    hemisphere       aux 34  uint16  UTM zone
//   aux     0, 8  double  easting, northing (metres)
constexpr size_t HeaderCodeAt = 16;
constexpr size_t AcqStampByte3At = 3;
constexpr size_t AcqChannelCountAt = 108;
constexpr size_t ChannelCaAt = 0, ChannelCbAt = 40, ChannelP1At = 80, ChannelP2At = 120, ChannelAltitudeAt = 136;
constexpr size_t ChannelPAt = 80;
constexpr size_t AuxKindAt = 32, AuxHemisphereAt = 33, AuxZoneAt = 34, AuxEastingAt = 0, AuxNorthingAt = 8;
constexpr int PositionKindUtm = 2;

template <typename T, typename Block>
T At(const Block& block, size_t offset) {
  static_assert(std::is_trivially_copyable_v<Block>);
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&block) + offset, sizeof v);
  return v;
}

// A receiver reading as int16, truncated toward zero; 0 when it is not a number or does not fit.
int16_t ClampedWord(float value) {
  if (!(value > -32769.0f && value < 32768.0f)) return 0;
  return static_cast<int16_t>(value);
}

// Fills the Vmn side as records and results arrive.
class TVmnFiller final : public THrwSink {
 public:
  explicit TVmnFiller(TRecordData& records) : r_(records) {}

  void Result(const THrwResult& result) override {
    if (frames_ >= MaxFrames) throw HrwError("more than 7,200,000 results");
    if (starts_ >= MaxStarts) throw HrwError("more than 56,250 records");
    // A frame with more values than the frames so far hold widens them all.
    if (result.N > r_.VmnFrames.HeldValues()) r_.VmnFrames.Widen(result.N, frames_);
    const auto f = r_.VmnFrames[frames_];
    TDateTime base;
    SecondsToDateTime(result.Time, base);
    f.Time = static_cast<double>(static_cast<long double>(base) + static_cast<long double>(result.Counter) / 8640000.0L);
    // Bit 1 depends on the settings block, which a footer after the results may still replace:
    // set when the record ends.
    f.Sample.Flags = (static_cast<uint32_t>(result.N & 15) << 4) | (static_cast<uint32_t>(result.Counter) << 8) |
                     (static_cast<uint32_t>(result.Flags) & FlagPps);
    float* values = f.Sample.Value.data();
    for (int i = 0; i < f.Sample.Value.size(); ++i) values[i] = i < result.N ? static_cast<float>(result.Values[i]) : 0.0f;
    ++frames_;
  }

  void EndRecord(const THrwRecord& record) override {
    if (starts_ >= MaxStarts) throw HrwError("more than 56,250 records");
    const TOndavoHeader& h = record.settings();
    const int32_t first = frames_ - record.resultCount();
    const int32_t channels = record.resultCount() > 0 ? record.firstValueCount()
                                                        : At<int32_t>(h.Acquisition, AcqChannelCountAt);
    if (channels < 0 || channels > MaxVmnChannels)
      throw HrwError("record " + std::to_string(starts_) + ": channel count " + std::to_string(channels) +
                     " outside 0..20");
    const bool bit1 = (static_cast<uint16_t>(h.Settings[0]) & 0xFF) == 0;
    for (int32_t k = first; k < frames_; ++k)
      if (bit1) r_.VmnFrames[static_cast<size_t>(k)].Sample.Flags |= 0x2;

    // A start without frames shows the date-time of the slot after the frames: no stale one.
    if (record.resultCount() == 0 && frames_ < MaxFrames) r_.VmnFrames[static_cast<size_t>(frames_)] = TVmnFrame{};
    TStartTable& t = r_.VmnStarts;
    t.FirstFrame[starts_] = first;
    t.StartFrameCount[starts_] = record.resultCount();
    TStartRecord& s = t.Starts[starts_];
    s = TStartRecord{};
    s.RxBattery = ClampedWord(h.Battery);
    s.RxTemperature = ClampedWord(h.Temperature);
    s.SpareWords[2] = record.lastCounter();
    s.HeaderCode = static_cast<float>(At<int32_t>(h, HeaderCodeAt));
    s.StampCode = At<uint8_t>(h.Acquisition, AcqStampByte3At) & 7;
    s.ChannelCount = channels;
    for (int i = 0; i < MaxVmnChannels; ++i) s.RsCheck[i] = static_cast<float>(h.ContactResistance[i]);
    s.InjectedCurrent = static_cast<float>(h.Current / 1000.0);
    const ChannelBlock& c0 = h.Channels[0];
    s.AltitudeZ = static_cast<float>(At<double>(c0, ChannelAltitudeAt));
    const size_t electrodeAt[4] = {ChannelCaAt, ChannelCbAt, ChannelP1At, ChannelP2At};
    for (int e = 0; e < 4; ++e)
      s.Electrode[e] = {static_cast<float>(At<double>(c0, electrodeAt[e])), static_cast<float>(At<double>(c0, electrodeAt[e] + 8))};
    for (int j = 1; j < HrwChannelBlocks; ++j)
      s.Electrode[3 + j] = {static_cast<float>(At<double>(h.Channels[j], ChannelPAt)),
                            static_cast<float>(At<double>(h.Channels[j], ChannelPAt + 8))};
    Position(h.Aux, s);
    r_.ChannelCount = std::max(r_.ChannelCount, channels);
    ++starts_;
    t.StartCount = starts_;
    t.FrameCount = frames_;
  }

  void Warning(const std::string& text) override { warnings.push_back(text); }

  std::vector<std::string> warnings;

 private:
  void Position(const AuxBlock& aux, TStartRecord& s) {
    const int kind = (At<uint8_t>(aux, AuxKindAt) >> 1) & 7;
    if (kind != PositionKindUtm) return;
    const int zone = At<uint16_t>(aux, AuxZoneAt);
    const char hemisphere = static_cast<char>(At<uint8_t>(aux, AuxHemisphereAt));
    try {
      const GeoCoordinate p(zone, hemisphere, At<double>(aux, AuxEastingAt), At<double>(aux, AuxNorthingAt));
      // GeographicLib hands back NaN for a NaN easting or northing instead of throwing.
      if (!std::isfinite(p.latitude()) || !std::isfinite(p.longitude()))
        throw std::runtime_error("the conversion gives no finite latitude and longitude");
      s.Latitude = static_cast<float>(DegreesToNmea(p.latitude()));
      s.Longitude = static_cast<float>(DegreesToNmea(p.longitude()));
    } catch (const std::exception& e) {
      // A receiver without a GPS fix writes zone 0 and zeros: the start keeps no position.
      warnings.push_back("record " + std::to_string(starts_) + ": position not converted : " + e.what());
    }
  }

  TRecordData& r_;
  int32_t starts_ = 0;
  int32_t frames_ = 0;
};

std::string Cut(const char* what, size_t have, size_t need) {
  return std::string(what) + " cut by the end of the file (" + std::to_string(have) + " of " + std::to_string(need) +
         " bytes): dropped";
}

}  // namespace

THrwRecord::THrwRecord() : m_header{}, m_footer{} {}

TOndavoHeader THrwRecord::footer() const {
  if (!m_hasFooter) throw std::runtime_error("footer not exist");
  return m_footer;
}

// A record reader's view of THrwRecord.
class THrwRecordReader {
 public:
  static void SetHeader(THrwRecord& r, const TOndavoHeader& h) {
    r.m_header = h;
    r.m_hasHeader = true;
  }
  static void SetFooter(THrwRecord& r, const TOndavoHeader& h) {
    r.m_footer = h;
    r.m_hasFooter = true;
  }
  static bool HasHeader(const THrwRecord& r) { return r.m_hasHeader; }
  static void AddResult(THrwRecord& r, const THrwResult& result) {
    if (r.m_resultCount == 0) r.m_firstValueCount = result.N;
    r.m_lastCounter = result.Counter;
    ++r.m_resultCount;
  }
};

void ReadOndavoHeader(ByteReader& b, TOndavoHeader& h) {
  h = TOndavoHeader{};
  h.Tag = b.i32();
  h.Version = b.i32();
  for (int32_t& v : h.Words) v = b.i32();
  h.Code = b.i32();
  h.Word5 = b.i32();
  b.raw(h.Text16, sizeof h.Text16);
  b.raw(h.Text32, sizeof h.Text32);
  readAcquisitionBlock(h.Acquisition, b, h.Version);
  for (ChannelBlock& c : h.Channels) readChannelBlock(c, b, h.Version);
  readAuxBlock(h.Aux, b, h.Version);
  for (double& v : h.ContactResistance) v = b.f64();
  h.Current = b.f64();
  h.Value3800 = b.f64();
  for (uint32_t& v : h.Words3808) v = b.u32();
  h.Battery = b.f32();
  h.Temperature = b.f32();
  for (int16_t& v : h.Settings) v = b.i16();
  for (int32_t& v : h.Tail) v = b.i32();
}

size_t ReadHrwResult(ByteReader& b, THrwResult& r) {
  r = THrwResult{};
  r.Tag = b.i32();
  r.Time = b.u32();
  r.N = b.i16();
  r.Flags = b.i16();
  r.Counter = b.i32();
  if (r.N < 0 || r.N > MaxVmnChannels)
    throw HrwError("result with " + std::to_string(r.N) + " values (at most 20)");
  return static_cast<size_t>(r.N) * 8;
}

void ReadHrwResultValues(ByteReader& b, THrwResult& r) {
  for (int i = 0; i < r.N; ++i) r.Values[i] = b.f64();
}

THrwInput::THrwInput(FILE* stream) : m_stream(stream), m_buffer(size_t{1} << 20) {}

size_t THrwInput::peek(size_t n) {
  if (m_end - m_pos >= n) return n;
  if (n > m_buffer.size()) n = m_buffer.size();
  std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
  m_end -= m_pos;
  m_pos = 0;
  while (m_end < m_buffer.size()) {
    const size_t got = std::fread(m_buffer.data() + m_end, 1, m_buffer.size() - m_end, m_stream);
    m_end += got;
    if (got == 0) {
      if (std::ferror(m_stream)) throw HrwError(std::string("read error: ") + std::strerror(errno));
      break;
    }
  }
  return std::min(n, m_end);
}

bool ReadHrwRecord(THrwInput& in, THrwRecord& record, THrwSink& sink) {
  for (;;) {
    if (in.peek(4) < 4) return true;
    const uint8_t kind = in.data()[0];
    if (kind == HrwHeaderKind) {
      if (THrwRecordReader::HasHeader(record)) return true;
      const size_t have = in.peek(HrwHeaderSize);
      if (have < HrwHeaderSize) {
        sink.Warning(Cut("header", have, HrwHeaderSize));
        in.skip(have);
        return false;
      }
      ByteReader b(in.data(), HrwHeaderSize);
      TOndavoHeader h;
      ReadOndavoHeader(b, h);
      THrwRecordReader::SetHeader(record, h);
      in.skip(HrwHeaderSize);
    } else if (kind == HrwFooterKind) {
      const size_t have = in.peek(HrwHeaderSize);
      if (have < HrwHeaderSize) {
        sink.Warning(Cut("footer", have, HrwHeaderSize));
        in.skip(have);
        return true;
      }
      ByteReader b(in.data(), HrwHeaderSize);
      TOndavoHeader h;
      ReadOndavoHeader(b, h);
      THrwRecordReader::SetFooter(record, h);
      in.skip(HrwHeaderSize);
    } else if (kind == HrwResultKind) {
      size_t have = in.peek(HrwResultHeadSize);
      if (have < HrwResultHeadSize) {
        sink.Warning(Cut("result", have, HrwResultHeadSize));
        in.skip(have);
        return true;
      }
      THrwResult r;
      ByteReader head(in.data(), HrwResultHeadSize);
      const size_t size = HrwResultHeadSize + ReadHrwResult(head, r);
      have = in.peek(size);
      if (have < size) {
        sink.Warning(Cut("result", have, size));
        in.skip(have);
        return true;
      }
      ByteReader values(in.data() + HrwResultHeadSize, size - HrwResultHeadSize);
      ReadHrwResultValues(values, r);
      in.skip(size);
      THrwRecordReader::AddResult(record, r);
      sink.Result(r);
    } else {
      return true;
    }
  }
}

void ReadHrwRecords(THrwInput& in, THrwSink& sink) {
  for (;;) {
    if (in.peek(4) < 4) return;
    if (in.data()[0] != HrwHeaderKind) {
      in.skip(4);
      continue;
    }
    THrwRecord record;
    if (!ReadHrwRecord(in, record, sink)) return;
    sink.EndRecord(record);
  }
}

HrwReadResult ReadHrwFile(const std::filesystem::path& path, TRecordData& records) {
  HrwReadResult result;
  std::string reason;
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularStream(path, reason), &std::fclose);
  if (!file) {
    result.status = HrwReadResult::CannotOpen;
    result.reason = reason;
    result.message = "Cannot open file : " + path.string() + "\n" + reason;
    return result;
  }
  const int32_t channelsBefore = records.ChannelCount;
  records.VmnStarts.Clear();
  records.VmnFrames.Reset(0);  // widened as frames with values arrive
  TVmnFiller filler(records);
  try {
    THrwInput input(file.get());
    ReadHrwRecords(input, filler);
    result.status = HrwReadResult::Read;
  } catch (const std::bad_alloc&) {
    records.VmnStarts.Clear();
    records.ChannelCount = channelsBefore;
    throw;
  } catch (const std::exception& e) {
    result.status = HrwReadResult::Malformed;
    result.message = e.what();
  } catch (...) {
    result.status = HrwReadResult::Failed;
    result.message = "error read file";
  }
  if (!result.ok()) result.reason = result.message;
  result.warnings = std::move(filler.warnings);
  if (!result.ok()) {
    records.VmnStarts.Clear();
    records.ChannelCount = channelsBefore;
  }
  return result;
}

double DegreesToNmea(double degrees) {
  const double a = std::fabs(degrees);
  const double d = std::floor(a);
  const double nmea = d * 100.0 + (a - d) * 60.0;
  return degrees < 0 ? -nmea : nmea;
}
