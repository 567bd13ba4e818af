/*
 * Converts each of the four electrodes of a quadripole to global coordinates relative to a
 * position point, computes the geometric factor from their pairwise distances, and derives
 * resistivity from voltage, current and that factor. Electrode ids pass through getElectrodeName,
 * so the setters only reach m_nodes[0..3]. The setters leave m_rho and m_coef_k unchanged until
 * updateRho() runs.
 */
#include "Data.h"

#include <cmath>
#include <numbers>

#include "CoordinateRecord.h"
#include "LibraryError.h"

// ---- geometry ----

unsigned TQuadripole::getElectrodeName(unsigned id) {
  // Ids 0 to 3 map to themselves and any other id throws, which keeps every m_nodes index taken
  // from it in range.
  if (id < 4) return id;
  throw LibraryError("TQuadripole::getElectrodeName index : " + std::to_string(id) + " not valid");
}

void TElectrodeNode::global(const TPositionPoint& point, double& gx, double& gy, double& gz) const {
  switch (m_spec.m_geo_type.get()) {
    case 1: {
      // Example: orientation 0 gives theta of -90 degrees, so s is 1 and c is 0, and the result is
      // gx = baseX - dy, gy = baseY + dx; orientation 90 gives theta 0 and a plain offset.
      const double theta = (point.m_orientation + -90.0) * std::numbers::pi / 180.0;
      const double s = std::sin(-theta);
      const double c = std::cos(theta);
      const double dx = x - point.m_local_x;
      const double dy = y - point.m_local_y;
      double baseX = point.x;
      double baseY = point.y;
      // When the point itself has geo type 4, the easting and northing reported by
      // TCoordinateRecord replace its raw x and y as the base.
      if (point.m_spec.m_geo_type.get() == 4) {
        const TCoordinateRecord origin(point.x, point.y, point.z, 0);
        baseX = origin.getEasting();
        baseY = origin.getNorthing();
      }
      gx = baseX + dx * c - dy * s;
      gy = baseY + dx * s + dy * c;
      gz = z + point.z;
      return;
    }
    case 2:
      gx = x;
      gy = y;
      // Only a z that is tolerantly zero is offset by the point's z; any other z is kept as it is.
      gz = tolerantEqual(z, 0) ? z + point.z : z;
      return;
    case 3:
      gx = gy = gz = HUGE_VAL;
      return;
    default:
      gx = x;
      gy = y;
      gz = z;
  }
}

double TElectrodeNode::getGlobalX(const TPositionPoint& point, uint8_t convert) const {
  // With convert zero the stored coordinate is returned without consulting the point; otherwise
  // all three are computed and two are dropped.
  if (!convert) return x;
  double gx, gy, gz;
  global(point, gx, gy, gz);
  return gx;
}

double TElectrodeNode::getGlobalY(const TPositionPoint& point, uint8_t convert) const {
  if (!convert) return y;
  double gx, gy, gz;
  global(point, gx, gy, gz);
  return gy;
}

double TElectrodeNode::getGlobalZ(const TPositionPoint& point, uint8_t convert) const {
  if (!convert) return z;
  double gx, gy, gz;
  global(point, gx, gy, gz);
  return gz;
}

// ---- electrode positions ----

void TData::setElectrodeXY(unsigned id, double x, double y) {
  // The node's z is left unchanged.
  TElectrodeNode& node = m_quadripole.m_nodes[TQuadripole::getElectrodeName(id)];
  node.x = x;
  node.y = y;
}

void TData::setElectrodeXYZ(unsigned id, double x, double y, double z) {
  TElectrodeNode& node = m_quadripole.m_nodes[TQuadripole::getElectrodeName(id)];
  node.x = x;
  node.y = y;
  node.z = z;
}

void TData::setElectrodeGeoType(unsigned id, TGeoType geoType) { m_quadripole.setGeoType(id, geoType); }

// ---- geometric factor and resistivity ----

double TData::computeCoefK() const {
  const auto& n = m_quadripole.m_nodes;
  // Pairs in the order AN, AM, BN, BM.
  static constexpr int kPairs[4][2] = {{0, 3}, {0, 2}, {1, 3}, {1, 2}};
  double term[4];
  for (int p = 0; p < 4; ++p) {
    const TElectrodeNode& a = n[kPairs[p][0]];
    const TElectrodeNode& b = n[kPairs[p][1]];
    // A pair with an electrode of geo type 3 contributes 0 instead of a reciprocal distance.
    if (a.m_spec.m_geo_type.get() == 3 || b.m_spec.m_geo_type.get() == 3) {
      term[p] = 0;
      continue;
    }
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Coincident electrodes in any pair make the factor 0.
    if (tolerantEqual(d, 0)) return 0;
    term[p] = 1.0 / d;
  }
  // A NaN or near-zero current also gives 0, since the comparison fails for both.
  if (!(std::fabs(m_in) > 0.0001)) return 0;
  const double an = term[0], am = term[1], bn = term[2], bm = term[3];
  // Every term is zero or positive, so this sum is tolerantly zero only when all four pairs were
  // skipped.
  if (tolerantEqual(an + am + bn + bm, 0)) return 1;
  // Example: A, M, N, B at 0, a, 2a, 3a give AM = BN = 1/a and AN = BM = 1/(2a), so g is 1/a and K
  // is 2πa.
  const double g = am - an - bm + bn;
  if (tolerantEqual(g, 0)) return 1;
  return (m_el_array.get() == 14 ? 4.0 : 2.0) * std::numbers::pi / g;
}

double TData::computeRho() const {
  // For a position of geo type 8 the stored m_rho is returned unchanged.
  if (m_position.m_spec.m_geo_type.get() == 8) return m_rho;
  if (m_ignore) return 0;
  const double k = computeCoefK();
  if (tolerantEqual(m_in, 0)) return 0;
  return m_vp / m_in * k;
}

void TData::updateRho() {
  if (m_position.m_spec.m_geo_type.get() == 8) {
    // Geo type 8 marks the record ignored and keeps the stored m_rho and m_coef_k.
    m_ignore = 1;
  } else if (!m_ignore) {
    m_rho = computeRho();
    m_coef_k = computeCoefK();
  }
}

void TData::reversePolarity() {
  // Only one sign is flipped: a negative current becomes positive; otherwise the voltage is
  // negated.
  if (m_in < 0)
    m_in = -m_in;
  else
    m_vp = -m_vp;
  updateRho();
}
