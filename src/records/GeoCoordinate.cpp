/*
 * Converts a UTM easting and northing into latitude and longitude through GeographicLib's reverse
 * UTM/UPS projection.
 */
#include "GeoCoordinate.h"

#include <GeographicLib/UTMUPS.hpp>

GeoCoordinate::GeoCoordinate(int zone, char hemisphere, double easting, double northing) {
  const bool north = hemisphere == 'n' || hemisphere == 'N';
  GeographicLib::UTMUPS::Reverse(zone, north, easting, northing, m_latitude, m_longitude);
}
