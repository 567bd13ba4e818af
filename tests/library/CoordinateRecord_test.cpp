#include <gtest/gtest.h>

#include <GeographicLib/Constants.hpp>

#include "CoordinateRecord.h"

TEST(TCoordinateRecord, StandardZoneEastingAndNorthing) {
  struct Case {
    double latitude, longitude;
    int zone;
    bool north;
    double easting, northing;  // metres
  };
  const Case cases[] = {
      {0, 3, 31, true, 500000, 0},                     // central meridian of zone 31, on the equator
      {45, 3, 31, true, 500000, 4982950.400226551},    // central meridian: easting exactly 500 km
      {-33.8688, 151.2093, 56, false, 334368.6336, 6250948.3454},
      // North of 84 degrees: UPS north; the values of the polar stereographic formula (k0 0.994).
      {85, 10, 0, true, 2096454.1638, 1452981.2545},
      {0, 363, 31, true, 500000, 0},                   // longitudes are normalised
  };
  for (const Case& c : cases) {
    const TCoordinateRecord r(c.latitude, c.longitude, 12.5, 0);
    EXPECT_EQ(r.getZone(), c.zone) << c.latitude << " " << c.longitude;
    EXPECT_EQ(r.isNorth(), c.north) << c.latitude << " " << c.longitude;
    EXPECT_NEAR(r.getEasting(), c.easting, 1e-3) << c.latitude << " " << c.longitude;
    EXPECT_NEAR(r.getNorthing(), c.northing, 1e-3) << c.latitude << " " << c.longitude;
    EXPECT_EQ(r.getAltitude(), 12.5);
  }
}

TEST(TCoordinateRecord, LatitudeBeyondThePoleReachesTheCaller) {
  EXPECT_THROW(TCoordinateRecord(91, 3, 0, 0), GeographicLib::GeographicErr);
  EXPECT_THROW(TCoordinateRecord(-90.5, 3, 0, 0), GeographicLib::GeographicErr);
}
