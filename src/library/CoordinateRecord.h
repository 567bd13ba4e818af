#pragma once
// A geographic point (latitude, longitude) in the grid coordinates of its standard UTM/UPS zone,
// as GeographicLib computes them. The measure record uses it as the origin of the local electrode
// frame when its position point is given in degrees.

#include <GeographicLib/GeoCoords.hpp>

class TCoordinateRecord {
 public:
  // latitude: -90..90 degrees; longitude: degrees, any value (normalised to -180..180);
  // altitude: metres, kept; fourth: kept, unused.
  // Throws GeographicLib::GeographicErr for a latitude outside -90..90 (or not a number).
  TCoordinateRecord(double latitude, double longitude, double altitude, double fourth);

  double getEasting() const { return m_coords.Easting(); }    // metres
  double getNorthing() const { return m_coords.Northing(); }  // metres
  int getZone() const { return m_coords.Zone(); }              // 0 for UPS
  bool isNorth() const { return m_coords.Northp(); }
  double getAltitude() const { return m_altitude; }

 private:
  GeographicLib::GeoCoords m_coords;
  double m_altitude;
  double m_fourth;
};
