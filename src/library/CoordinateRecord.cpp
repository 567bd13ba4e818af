/*
 * Converts latitude and longitude once, at construction, to grid coordinates in their standard
 * UTM/UPS zone.
 */
#include "CoordinateRecord.h"

#include <GeographicLib/UTMUPS.hpp>

TCoordinateRecord::TCoordinateRecord(double latitude, double longitude, double altitude, double fourth)
    : m_coords(latitude, longitude, GeographicLib::UTMUPS::STANDARD), m_altitude(altitude), m_fourth(fourth) {}
