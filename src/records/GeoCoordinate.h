#pragma once
// A geographic position from UTM coordinates: a thin wrapper over GeographicLib's UTM/UPS
// conversion (WGS84).
//
//   GeoCoordinate p(31, 'N', 500000, 0);   // zone, hemisphere, easting, northing (metres)
//   p.latitude();                          // 0 (degrees, north positive)
//   p.longitude();                         // 3 (degrees, east positive)
//
// The hemisphere is north for 'n' or 'N' and south for any other letter. Zone 0 stands for the
// polar (UPS) projection, as in GeographicLib. An invalid zone or coordinates out of the zone's
// range throw GeographicLib::GeographicErr, a std::runtime_error.

class GeoCoordinate {
 public:
  GeoCoordinate(int zone, char hemisphere, double easting, double northing);
  double latitude() const { return m_latitude; }
  double longitude() const { return m_longitude; }

 private:
  double m_latitude = 0;
  double m_longitude = 0;
};
