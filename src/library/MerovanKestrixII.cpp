/*
 * Reads old Kestrix files into a measurement set, and converts old records to TData and back. read
 * runs readOldBin over the opened file. readOldBin parses the head, an optional points table, an
 * optional path table and the records into locals, and only at the end stores them in the head
 * members and the three m_old_ lists. read then converts each old record with toData, matches the
 * points and path indices to records by position, and replaces the set's records. addOldRecord and
 * copyFrom fill m_old_records from TData, and writeOldBin hands that list to the old-file writer.
 */
#include "MerovanKestrixII.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

#include "ApplicationHooks.h"
#include "ByteStream.h"
#include "LibraryError.h"

namespace {

// Float to int32, cut toward zero. A value that no int32 holds (a NaN, or beyond the range,
// both possible in a damaged file) becomes 0 or the nearest bound instead of undefined behaviour.
int32_t FloatToInt(float value) {
  // The range checks come before the cast, which is undefined for NaN or out-of-range values.
  // 2147483648.0f is exactly 2^31, so 3e9f gives INT32_MAX, -3e9f gives INT32_MIN, 3.9f gives 3
  // and -3.9f gives -3.
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// A zero-padded field: the text up to its first zero byte, or the whole field.
std::string FieldText(const char* field, size_t size, size_t maxLength) {
  // The text stops at the first zero byte, the field's end or maxLength, whichever comes first: a
  // 4-byte field "AB\0C" gives "AB".
  size_t length = 0;
  while (length < size && length < maxLength && field[length] != 0) ++length;
  return std::string(field, length);
}

}  // namespace

// ---- conversions ----

double TMerovanKestrixII::degreesToDdmm(double degrees) { return oldbin::DegreesToDdmm(degrees); }

void TMerovanKestrixII::addOldRecord(const TData& d, bool useGlobalCoordinates) {
  // The conversion goes through oldbin::OldRecordOf, which always produces a kind-3 record.
  m_old_records.push_back(oldbin::OldRecordOf(d, useGlobalCoordinates));
}

void TMerovanKestrixII::copyFrom(const TMerovan& set, bool useGlobalCoordinates) {
  // The old records are appended to any already held; nothing is cleared first.
  m_old_records.reserve(m_old_records.size() + set.m_tab_measure.size());
  for (const TData& record : set.m_tab_measure) addOldRecord(record, useGlobalCoordinates);
}

TData TMerovanKestrixII::toData(const TOldRecord& r) {
  TData d;
  d.m_more_measure = r.kind;
  d.m_el_array.set(r.el_array);
  d.m_time = FloatToInt(r.time);
  d.m_mdly = FloatToInt(r.mdly);
  // A non-zero position flag maps to stored geo type 1, and zero maps to 8.
  d.setPositionGeoType(TGeoType::fromStored(r.position_flag != 0 ? 1 : 8));
  if (r.ignore_flag != 0) d.m_ignore = 1;
  d.m_ps = r.ps;
  d.m_vp = r.vp;
  d.m_in = r.in;
  d.m_rho = r.rho;
  d.m_mpp = r.mpp;
  // The single stored deviation goes to the Mpp deviation when Mpp is non-zero, else to the Rho
  // deviation.
  if (r.mpp != 0.0f)
    d.m_et_mpp = r.deviation;
  else
    d.m_et_rho = r.deviation;
  for (unsigned i = 0; i < 20; ++i) {
    d.m_tm[i] = FloatToInt(r.tm[i]);
    d.m_mppx[i] = r.mppx[i];
    d.setWindowValue(i, r.mppx[i], r.vp);
  }
  for (unsigned id = 0; id < 4; ++id) d.setElectrodeXYZ(id, r.x[id], r.y[id], r.z[id]);
  // Unpacks the bit field: bits 0..3 are the channel, 4..7 the channel count, bit 8 overload, bit
  // 10 trigger synchro channel, bit 11 gap filler, and bits 16..31 quadripole measured; no other
  // bit is read.
  d.m_channel = static_cast<int32_t>(r.bits & 0xFu);
  d.m_nb_channel = static_cast<int32_t>(r.bits >> 4 & 0xFu);
  d.m_overload = static_cast<int32_t>(r.bits >> 8 & 1u);
  d.m_trig_synchro_channel = static_cast<int32_t>(r.bits >> 10 & 1u);
  d.m_gapfiller = static_cast<uint8_t>(r.bits >> 11 & 1u);
  d.m_quadripole_measured = static_cast<int32_t>(r.bits >> 16);
  // The name ends at its first zero byte, or spans the whole field when it has none.
  d.m_measure_file_name = FieldText(r.name.data(), r.name.size(), r.name.size());
  // Positions are stored as ddmm.mmm; a pair already below 100 in magnitude is kept as degrees.
  TMerovan::ddmmToDegrees(r.latitude, r.longitude, d.m_latitude, d.m_longitude);
  d.m_nb_cren = FloatToInt(r.nb_cren);
  d.m_rs_check = r.rs_check;
  // Only kind 2 and above carry the transmitter and receiver values, and only kind 3 and above the
  // date; lower kinds keep TData's defaults for these.
  if (r.kind > 1) {
    d.m_tx_vab = r.tx_vab;
    d.m_tx_bat = r.tx_bat;
    d.m_rx_bat = r.rx_bat;
    d.m_rx_temperature = r.rx_temperature;
  }
  if (r.kind > 2) d.m_date_time = r.date_time;
  d.m_type_of_tx_rx = 2;
  return d;
}

// ---- reading ----

void TMerovanKestrixII::read(const std::string& fileName, TProgressBarInterfaceFrm* progress) {
  // Because missingIsEmpty is false, a missing file throws "file not exist" instead of reading as
  // nothing.
  readFile(fileName, progress, false, [this](ByteSource& in) { readOldBin(in); });

  TDataList records;
  records.reserve(m_old_records.size());
  for (const TOldRecord& old : m_old_records) records.push_back(toData(old));
  // Points and path indices are matched to records by index; a record past the end of either list
  // keeps its defaults.
  for (size_t i = 0; i < records.size() && i < m_old_points.size(); ++i)
    records[i].setPoint(m_old_points[i][0], m_old_points[i][1], m_old_points[i][2]);
  for (size_t i = 0; i < records.size() && i < m_old_path_indices.size(); ++i) {
    // Each half is cast to int16, so a stored 0xFFFF half comes back as -1.
    records[i].m_index_path_iab = static_cast<int16_t>(m_old_path_indices[i] & 0xFFFFu);
    records[i].m_index_path_vmn = static_cast<int16_t>(m_old_path_indices[i] >> 16);
  }
  // Unlike TMerovan::read, the converted records replace the set's records rather than being
  // appended.
  m_tab_measure = std::move(records);
  updateAllCoefK();
  // readOldBin stored the file's system code; it is overridden here with 14.
  m_system_code.set(14);
}

void TMerovanKestrixII::readOldBin(ByteSource& in) {
  // Everything is read into locals first, so that a refused file leaves the set as it was.
  in.setContext("the file head");
  const uint32_t version = in.u32();
  const uint8_t systemCode = in.u8();
  char head[kHeadTextBytes];
  in.bytes(head, sizeof head);
  // At most 1023 bytes are kept, the most a Kestrix file's title holds, so that the set can be
  // saved again.
  std::string title = FieldText(head, sizeof head, kMaxHeadTextBytes);

  // A points table is present when the version is exactly 0x80000003 or bit 24 is set; a path
  // table only when the version is exactly 0x80000004.
  const bool withPoints = version == kPointsVersion || (version & 0x01000000u) != 0;
  std::vector<std::array<float, 3>> points;
  if (withPoints) {
    in.setContext("the points table");
    // The table always has kMaxRecords rows of three floats, whatever the record count. It is
    // checked against the remaining bytes before resizing, so a truncated file throws instead of
    // allocating.
    if (in.remaining() < kMaxRecords * sizeof(points[0])) throw FormatError("data ends inside the points table");
    points.resize(kMaxRecords);
    in.bytes(points.data(), points.size() * sizeof(points[0]));
  }

  const bool withPaths = version == kPathsVersion;
  std::string directory;
  std::vector<std::string> paths;
  if (withPaths) {
    in.setContext("the path table");
    char field[kDirectoryBytes];
    in.bytes(field, sizeof field);
    directory = FieldText(field, sizeof field, sizeof field);
    const uint16_t count = in.u16();
    // Each path needs at least its 2-byte length, so a count above half the remaining bytes cannot
    // fit: with 10 bytes left, a count of 6 throws.
    if (count > in.remaining() / 2) throw FormatError("path count " + std::to_string(count) + " larger than the file holds");
    paths.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t length = in.u16();
      // The limit keeps the read inside the 1023-byte buffer below.
      if (length > kMaxHeadTextBytes)
        throw FormatError("path of " + std::to_string(length) + " bytes; at most " + std::to_string(kMaxHeadTextBytes) + " are allowed");
      char bytes[kMaxHeadTextBytes];
      in.bytes(bytes, length);
      // A path is cut at its first zero byte.
      paths.push_back(FieldText(bytes, length, length));
    }
  }

  library::ProcessMessages();
  TProgressBarFrmDummy dummy;
  // With no progress object, the steps go to a local dummy.
  TProgressBarInterfaceFrm& progress = m_progress ? *m_progress : dummy;
  progress.setActive(1);

  std::vector<TOldRecord> records;
  std::vector<uint32_t> pathIndices;
  std::array<uint8_t, TOldRecord::kSize> image;
  while (records.size() < kMaxRecords) {
    in.setContext("record", static_cast<int64_t>(records.size()));
    // The image is zeroed on every pass, so fields a shorter kind does not store read as 0.
    image.fill(0);
    const size_t got = in.readSome(image.data(), TOldRecord::kMinSize);
    // No byte left is the normal end of the file; a partial minimum record means the file is
    // truncated.
    if (got == 0) break;
    if (got < TOldRecord::kMinSize) throw FormatError("data ends inside record " + std::to_string(records.size()));
    int16_t kind;
    // The kind sets how many more bytes follow: 280, 296 or 304 in all for kinds 1 to 3, and only
    // the minimum for any other kind.
    std::memcpy(&kind, image.data() + TOldRecord::kKind, sizeof kind);
    in.bytes(image.data() + TOldRecord::kMinSize, TOldRecord::sizeOfKind(kind) - TOldRecord::kMinSize);
    if (withPaths) {
      // The two indices are composed as unsigned 16-bit halves: a -1 Iab index must not spill
      // into the Vmn half.
      const uint16_t iab = in.u16();
      const uint16_t vmn = in.u16();
      pathIndices.push_back(static_cast<uint32_t>(vmn) << 16 | iab);
    }
    records.push_back(TOldRecord::fromImage(image));
    // Every 50 records, the progress bar steps and pending messages are processed.
    if (records.size() % 50 == 0) {
      progress.stepIt();
      library::ProcessMessages();
    }
  }
  // The warning appears only when at least a minimum record's bytes remain after 64,000 records;
  // fewer trailing bytes are ignored.
  if (records.size() == kMaxRecords && in.remaining() >= TOldRecord::kMinSize)
    library::ShowWarning(std::to_string(kMaxRecords) + " data points max kept", "WARNING");

  // The commit step: m_format_flag is set to 1 here but never reset, and the directory and paths
  // are replaced only when the file has a path table.
  if (withPoints) m_format_flag = 1;
  m_system_code.set(systemCode);
  m_title = std::move(title);
  if (withPaths) {
    m_data_directory = std::move(directory);
    m_tab_path = std::move(paths);
  }
  m_old_records = std::move(records);
  m_old_points = std::move(points);
  m_old_path_indices = std::move(pathIndices);
}

// ---- writing ----

void TMerovanKestrixII::writeOldBin(ByteSink& out) const { oldbin::WriteOldBin(out, m_old_records); }
