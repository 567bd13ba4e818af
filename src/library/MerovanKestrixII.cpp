#include "MerovanKestrixII.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

#include "ApplicationHooks.h"
#include "ByteOrder.h"
#include "ByteStream.h"
#include "LibraryError.h"

namespace {

constexpr char kHeadText[] = "export Kestrix III";

// Float to int32, cut toward zero. A value that no int32 holds (a NaN, or beyond the range,
// both possible in a damaged file) becomes 0 or the nearest bound instead of undefined behaviour.
int32_t FloatToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// A zero-padded field: the text up to its first zero byte, or the whole field.
std::string FieldText(const char* field, size_t size, size_t maxLength) {
  size_t length = 0;
  while (length < size && length < maxLength && field[length] != 0) ++length;
  return std::string(field, length);
}

// A channel number in 4 bits: 0..10 as they are, higher ones shifted by 6 (kept to 4 bits).
// The sum is taken in unsigned arithmetic, so that a number near 2^31 (from a damaged record)
// cannot overflow; its low 4 bits are those of the signed sum.
uint32_t ChannelCode(int32_t n) { return (n <= 10 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(n) + 6u) & 0xFu; }

}  // namespace

// ---- the old record ----

size_t TOldRecord::sizeOfKind(int16_t kind) {
  switch (kind) {
    case 1: return 280;
    case 2: return 296;
    case 3: return 304;
    default: return kMinSize;
  }
}

std::array<uint8_t, TOldRecord::kSize> TOldRecord::toImage() const {
  std::array<uint8_t, kSize> image{};
  ByteWriter w(image.data(), image.size());
  auto at = [&w](size_t offset) -> ByteWriter& {
    w.seek(offset);
    return w;
  };
  at(kElArray).i16(el_array);
  at(kKind).i16(kind);
  at(kTime).f32(time);
  at(kMdly).f32(mdly);
  at(kPositionFlag).i16(position_flag);
  at(kIgnoreFlag).i16(ignore_flag);
  for (size_t i = 0; i < 4; ++i) {
    at(kX + 4 * i).f32(x[i]);
    at(kY + 4 * i).f32(y[i]);
    at(kZ + 4 * i).f32(z[i]);
  }
  at(kPs).f32(ps);
  at(kVp).f32(vp);
  at(kIn).f32(in);
  at(kRho).f32(rho);
  at(kMpp).f32(mpp);
  at(kDeviation).f32(deviation);
  for (size_t i = 0; i < 20; ++i) {
    at(kTm + 4 * i).f32(tm[i]);
    at(kMppx + 4 * i).f32(mppx[i]);
  }
  at(kBits).u32(bits);
  at(kName).raw(name.data(), kNameSize);
  at(kLatitude).f32(latitude);
  at(kLongitude).f32(longitude);
  at(kNbCren).f32(nb_cren);
  at(kRsCheck).f32(rs_check);
  at(kTxVab).f32(tx_vab);
  at(kTxBat).f32(tx_bat);
  at(kRxBat).f32(rx_bat);
  at(kRxTemperature).f32(rx_temperature);
  at(kDateTime).f64(date_time);
  return image;
}

TOldRecord TOldRecord::fromImage(const std::array<uint8_t, kSize>& image) {
  TOldRecord r;
  ByteReader rd(image.data(), image.size());
  auto at = [&rd](size_t offset) -> ByteReader& {
    rd.seek(offset);
    return rd;
  };
  r.el_array = at(kElArray).i16();
  r.kind = at(kKind).i16();
  r.time = at(kTime).f32();
  r.mdly = at(kMdly).f32();
  r.position_flag = at(kPositionFlag).i16();
  r.ignore_flag = at(kIgnoreFlag).i16();
  for (size_t i = 0; i < 4; ++i) {
    r.x[i] = at(kX + 4 * i).f32();
    r.y[i] = at(kY + 4 * i).f32();
    r.z[i] = at(kZ + 4 * i).f32();
  }
  r.ps = at(kPs).f32();
  r.vp = at(kVp).f32();
  r.in = at(kIn).f32();
  r.rho = at(kRho).f32();
  r.mpp = at(kMpp).f32();
  r.deviation = at(kDeviation).f32();
  for (size_t i = 0; i < 20; ++i) {
    r.tm[i] = at(kTm + 4 * i).f32();
    r.mppx[i] = at(kMppx + 4 * i).f32();
  }
  r.bits = at(kBits).u32();
  at(kName).raw(r.name.data(), kNameSize);
  r.latitude = at(kLatitude).f32();
  r.longitude = at(kLongitude).f32();
  r.nb_cren = at(kNbCren).f32();
  r.rs_check = at(kRsCheck).f32();
  r.tx_vab = at(kTxVab).f32();
  r.tx_bat = at(kTxBat).f32();
  r.rx_bat = at(kRxBat).f32();
  r.rx_temperature = at(kRxTemperature).f32();
  r.date_time = at(kDateTime).f64();
  return r;
}

// ---- conversions ----

double TMerovanKestrixII::degreesToDdmm(double degrees) {
  const double a = std::fabs(degrees);
  const double d = std::floor(a);
  const double result = (d + (a - d) * 0.6) * 100;
  return degrees < 0 ? -result : result;
}

void TMerovanKestrixII::addOldRecord(const TData& d, bool useGlobalCoordinates) {
  TOldRecord r;
  r.el_array = d.m_el_array.get();
  r.kind = 3;
  r.time = static_cast<float>(d.m_time);
  r.mdly = static_cast<float>(d.m_mdly);
  r.position_flag = 1;
  r.ignore_flag = d.m_ignore ? 1 : 0;
  if (useGlobalCoordinates) {
    r.x = {static_cast<float>(d.getXA()), static_cast<float>(d.getXB()), static_cast<float>(d.getXM()), static_cast<float>(d.getXN())};
    r.y = {static_cast<float>(d.getYA()), static_cast<float>(d.getYB()), static_cast<float>(d.getYM()), static_cast<float>(d.getYN())};
    r.z = {static_cast<float>(d.getZA()), static_cast<float>(d.getZB()), static_cast<float>(d.getZM()), static_cast<float>(d.getZN())};
  } else {
    for (size_t i = 0; i < 4; ++i) {
      const TElectrodeNode& node = d.m_quadripole.m_nodes[i];
      r.x[i] = static_cast<float>(node.x);
      r.y[i] = static_cast<float>(node.y);
      r.z[i] = static_cast<float>(node.z);
    }
  }
  r.ps = static_cast<float>(d.m_ps);
  r.vp = static_cast<float>(d.m_vp);
  r.in = static_cast<float>(d.m_in);
  r.rho = static_cast<float>(d.m_rho);
  r.mpp = static_cast<float>(d.m_mpp);
  const bool rhoDeviation = d.m_type_of_tx_rx == 1 || d.m_type_of_tx_rx == 3 ||
                            (d.m_mpp == 0.0 && d.getEtMpp() == 0.0 && d.m_mppx[1] == 0.0);
  r.deviation = static_cast<float>(rhoDeviation ? d.m_et_rho : d.getEtMpp());
  for (size_t i = 0; i < 20; ++i) {
    r.tm[i] = static_cast<float>(d.m_tm[i]);
    r.mppx[i] = static_cast<float>(d.m_mppx[i]);
  }
  r.bits = ChannelCode(d.m_channel) | ChannelCode(d.m_nb_channel) << 4 | (d.m_overload != 0 ? 1u : 0u) << 8 | 1u << 9 |
           (d.m_gapfiller != 0 ? 1u : 0u) << 11;
  std::memcpy(r.name.data(), d.m_measure_file_name.data(), std::min<size_t>(d.m_measure_file_name.size(), 11));
  r.latitude = static_cast<float>(degreesToDdmm(d.m_latitude));
  r.longitude = static_cast<float>(degreesToDdmm(d.m_longitude));
  r.nb_cren = static_cast<float>(d.m_nb_cren);
  r.rs_check = static_cast<float>(d.m_rs_check);
  r.tx_vab = d.m_tx_vab;
  r.tx_bat = d.m_tx_bat;
  r.rx_bat = d.m_rx_bat;
  r.rx_temperature = d.m_rx_temperature;
  r.date_time = d.m_date_time;
  m_old_records.push_back(r);
}

void TMerovanKestrixII::copyFrom(const TMerovan& set, bool useGlobalCoordinates) {
  m_old_records.reserve(m_old_records.size() + set.m_tab_measure.size());
  for (const TData& record : set.m_tab_measure) addOldRecord(record, useGlobalCoordinates);
}

TData TMerovanKestrixII::toData(const TOldRecord& r) {
  TData d;
  d.m_more_measure = r.kind;
  d.m_el_array.set(r.el_array);
  d.m_time = FloatToInt(r.time);
  d.m_mdly = FloatToInt(r.mdly);
  d.setPositionGeoType(TGeoType::fromStored(r.position_flag != 0 ? 1 : 8));
  if (r.ignore_flag != 0) d.m_ignore = 1;
  d.m_ps = r.ps;
  d.m_vp = r.vp;
  d.m_in = r.in;
  d.m_rho = r.rho;
  d.m_mpp = r.mpp;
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
  d.m_channel = static_cast<int32_t>(r.bits & 0xFu);
  d.m_nb_channel = static_cast<int32_t>(r.bits >> 4 & 0xFu);
  d.m_overload = static_cast<int32_t>(r.bits >> 8 & 1u);
  d.m_trig_synchro_channel = static_cast<int32_t>(r.bits >> 10 & 1u);
  d.m_gapfiller = static_cast<uint8_t>(r.bits >> 11 & 1u);
  d.m_quadripole_measured = static_cast<int32_t>(r.bits >> 16);
  d.m_measure_file_name = FieldText(r.name.data(), r.name.size(), r.name.size());
  TMerovan::ddmmToDegrees(r.latitude, r.longitude, d.m_latitude, d.m_longitude);
  d.m_nb_cren = FloatToInt(r.nb_cren);
  d.m_rs_check = r.rs_check;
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
  readFile(fileName, progress, false, [this](ByteSource& in) { readOldBin(in); });

  std::vector<TData> records;
  records.reserve(m_old_records.size());
  for (const TOldRecord& old : m_old_records) records.push_back(toData(old));
  for (size_t i = 0; i < records.size() && i < m_old_points.size(); ++i)
    records[i].setPoint(m_old_points[i][0], m_old_points[i][1], m_old_points[i][2]);
  for (size_t i = 0; i < records.size() && i < m_old_path_indices.size(); ++i) {
    records[i].m_index_path_iab = static_cast<int16_t>(m_old_path_indices[i] & 0xFFFFu);
    records[i].m_index_path_vmn = static_cast<int16_t>(m_old_path_indices[i] >> 16);
  }
  m_tab_measure = std::move(records);
  updateAllCoefK();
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

  const bool withPoints = version == kPointsVersion || (version & 0x01000000u) != 0;
  std::vector<std::array<float, 3>> points;
  if (withPoints) {
    in.setContext("the points table");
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
    if (count > in.remaining() / 2) throw FormatError("path count " + std::to_string(count) + " larger than the file holds");
    paths.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t length = in.u16();
      if (length > kMaxHeadTextBytes)
        throw FormatError("path of " + std::to_string(length) + " bytes; at most " + std::to_string(kMaxHeadTextBytes) + " are allowed");
      char bytes[kMaxHeadTextBytes];
      in.bytes(bytes, length);
      paths.push_back(FieldText(bytes, length, length));
    }
  }

  library::ProcessMessages();
  TProgressBarFrmDummy dummy;
  TProgressBarInterfaceFrm& progress = m_progress ? *m_progress : dummy;
  progress.setActive(1);

  std::vector<TOldRecord> records;
  std::vector<uint32_t> pathIndices;
  std::array<uint8_t, TOldRecord::kSize> image;
  while (records.size() < kMaxRecords) {
    in.setContext("record " + std::to_string(records.size()));
    image.fill(0);
    const size_t got = in.readSome(image.data(), TOldRecord::kMinSize);
    if (got == 0) break;
    if (got < TOldRecord::kMinSize) throw FormatError("data ends inside record " + std::to_string(records.size()));
    int16_t kind;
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
    if (records.size() % 50 == 0) {
      progress.stepIt();
      library::ProcessMessages();
    }
  }
  if (records.size() == kMaxRecords && in.remaining() >= TOldRecord::kMinSize)
    library::ShowWarning(std::to_string(kMaxRecords) + " data points max kept", "WARNING");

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

void TMerovanKestrixII::writeOldBin(ByteSink& out) const {
  out.u32(kWrittenVersion);
  out.u8(9);
  char head[kHeadTextBytes] = {};
  std::memcpy(head, kHeadText, sizeof kHeadText - 1);
  out.bytes(head, sizeof head);
  for (const TOldRecord& record : m_old_records) {
    const auto image = record.toImage();
    out.bytes(image.data(), image.size());
  }
}
