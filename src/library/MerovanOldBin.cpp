/*
 * Lays out the old Kestrix record as bytes and builds it from TData. toImage and fromImage move
 * each field to and from a fixed offset of a kSize buffer, seeking before every access, so the
 * offset constants fix the layout, not the order of the calls. sizeOfKind tells the reader how
 * many of those bytes a record of each kind stores. OldRecordOf converts a TData into a kind-3
 * record, and WriteOldBin writes the fixed head followed by each record's full image.
 */
#include "MerovanOldBin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ByteOrder.h"
#include "ByteStream.h"

namespace {

constexpr char kHeadText[] = "export Kestrix III";

// A channel number in 4 bits: 0..10 as they are, higher ones shifted by 6 (kept to 4 bits).
// The sum is taken in unsigned arithmetic, so that a number near 2^31 (from a damaged record)
// cannot overflow; its low 4 bits are those of the signed sum.
uint32_t ChannelCode(int32_t n) { return (n <= 10 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(n) + 6u) & 0xFu; }

}  // namespace

// ---- the old record ----

size_t TOldRecord::sizeOfKind(int16_t kind) {
  // An unknown or damaged kind reads only the minimum part of the record; the rest of its image
  // stays zero.
  switch (kind) {
    case 1: return 280;
    case 2: return 296;
    case 3: return 304;
    default: return kMinSize;
  }
}

std::array<uint8_t, TOldRecord::kSize> TOldRecord::toImage() const {
  // The image is zero-initialised, so the bytes between fields and past the last field written are
  // 0.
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
  // The full image is read whatever the kind; for a record read from a file, the bytes beyond its
  // kind's size are the zeros the reader left there.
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

namespace oldbin {

double DegreesToDdmm(double degrees) {
  const double a = std::fabs(degrees);
  const double d = std::floor(a);
  // For 45.5: floor gives 45, and 45 + 0.5 * 0.6 = 45.3, times 100 gives 4530. The sign is applied
  // afterwards, so -45.5 gives -4530.
  const double result = (d + (a - d) * 0.6) * 100;
  return degrees < 0 ? -result : result;
}


TOldRecord OldRecordOf(const TData& d, bool useGlobalCoordinates) {
  TOldRecord r;
  r.el_array = d.m_el_array.get();
  // The kind is always 3 and the position flag always 1, whatever the source record.
  r.kind = 3;
  r.time = static_cast<float>(d.m_time);
  r.mdly = static_cast<float>(d.m_mdly);
  r.position_flag = 1;
  r.ignore_flag = d.m_ignore ? 1 : 0;
  // Global coordinates are taken through the getters in A, B, M, N order; otherwise quadripole
  // nodes 0 to 3 are used as stored.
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
  // Types 1 and 3 always store the Rho deviation. Other types store it only when Mpp, the Mpp
  // deviation and the second Mpp window are all zero; otherwise they store the Mpp deviation.
  // toData sends the value back according to whether Mpp is non-zero.
  const bool rhoDeviation = d.m_type_of_tx_rx == 1 || d.m_type_of_tx_rx == 3 ||
                            (d.m_mpp == 0.0 && d.getEtMpp() == 0.0 && d.m_mppx[1] == 0.0);
  r.deviation = static_cast<float>(rhoDeviation ? d.m_et_rho : d.getEtMpp());
  for (size_t i = 0; i < 20; ++i) {
    r.tm[i] = static_cast<float>(d.m_tm[i]);
    r.mppx[i] = static_cast<float>(d.m_mppx[i]);
  }
  // Bit 9 is always set; bit 10 and bits 16..31, which toData reads, are left at 0.
  r.bits = ChannelCode(d.m_channel) | ChannelCode(d.m_nb_channel) << 4 | (d.m_overload != 0 ? 1u : 0u) << 8 | 1u << 9 |
           (d.m_gapfiller != 0 ? 1u : 0u) << 11;
  // At most 11 bytes of the name are copied, with no terminator, so a longer name is cut.
  std::memcpy(r.name.data(), d.m_measure_file_name.data(), std::min<size_t>(d.m_measure_file_name.size(), 11));
  // Positions are stored in ddmm.mmm form, which toData turns back into degrees through
  // ddmmToDegrees.
  r.latitude = static_cast<float>(DegreesToDdmm(d.m_latitude));
  r.longitude = static_cast<float>(DegreesToDdmm(d.m_longitude));
  r.nb_cren = static_cast<float>(d.m_nb_cren);
  r.rs_check = static_cast<float>(d.m_rs_check);
  r.tx_vab = d.m_tx_vab;
  r.tx_bat = d.m_tx_bat;
  r.rx_bat = d.m_rx_bat;
  r.rx_temperature = d.m_rx_temperature;
  r.date_time = d.m_date_time;
  return r;
}


void WriteOldBin(ByteSink& out, const std::vector<TOldRecord>& records) {
  // The version and system code 9 are fixed, so the set's own system code is not written.
  out.u32(kWrittenVersion);
  out.u8(9);
  // The head text is copied without its terminator and zero-padded to kHeadTextBytes.
  char head[kHeadTextBytes] = {};
  std::memcpy(head, kHeadText, sizeof kHeadText - 1);
  out.bytes(head, sizeof head);
  for (const TOldRecord& record : records) {
    // Each record is written as its full kSize image, whatever its kind.
    const auto image = record.toImage();
    out.bytes(image.data(), image.size());
  }
}

}  // namespace oldbin
