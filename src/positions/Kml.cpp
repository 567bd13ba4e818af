/*
 * Builds the KML document for two GPS positions and writes it to a file. KmlDocument takes the
 * placemark names from the document name through PlacemarkNames and converts each position's
 * stored ddmm.mmmm text to degrees with StoredToDegrees. Every text goes through XmlText, which
 * decodes UTF-8 with NextChar and re-encodes it with AppendUtf8, so that only characters XML
 * allows are written. PositionCaption and KmlFileName derive the caption and file name from the
 * data file names and a time, and WriteKmlFile saves the text into a folder it creates when
 * missing.
 */
#include "Kml.h"

#include <GeographicLib/DMS.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Compute.h"
#include "DateTime.h"
#include "SaveFile.h"

namespace {

// 400 bytes hold any finite double in fixed notation with six decimals; if conversion fails, the
// coordinate reads "0.000000".
std::string Fixed6(double v) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.000000");
}

// Example: U+00E9 becomes 0xC3 0xA9, from 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text at i (advanced past it); U+FFFD for a byte that does not
// start a well-formed sequence (that byte alone is consumed).
char32_t NextChar(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t c = 0, min = 0;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and bytes above 0xF4 would exceed
  // U+10FFFF, so they are refused as lead bytes at once.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The whole sequence must lie inside the string; a truncated one at the end is refused.
  if (i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + static_cast<size_t>(k));
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogates are refused. For example, E0 80 80 decodes
  // to 0, which is below 0x800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  // Only a well-formed sequence is skipped whole. Each refusal consumes the lead byte alone, so
  // the bytes after it are decoded again, and stray continuation bytes each give U+FFFD.
  i += static_cast<size_t>(extra) + 1;
  return c;
}

// The Char production of XML 1.0: tab, newline, carriage return and the listed ranges.
bool XmlAllowed(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

// stored is signed ddmm.mmmm. Example: 4530.5 gives 45 degrees and 30.5 minutes, that is
// 45.508333. Any value that cannot be converted throws EConvertError quoting the text.
double StoredToDegrees(double stored, bool latitude, const std::string& text) {
  const auto refuse = [&] {
    throw platform::EConvertError("'" + text + "' is not a valid " + (latitude ? "latitude" : "longitude"));
  };
  if (!std::isfinite(stored)) refuse();
  const double sign = stored < 0 ? -1.0 : 1.0;
  const double a = std::fabs(stored);
  const double d = std::trunc(a / 100.0);
  double minutes = a - d * 100.0;
  // A receiver's single-precision ddmm.mmmm a hair below a whole degree rounds up to mm = 60 in
  // the four decimals the edits show (4459.99995 reads 4460.0000): that is the next degree.
  if (minutes >= 60.0 && minutes < 60.0 + MinutesRounding) minutes = 60.0;
  // Minutes beyond 60, past the rounding allowed above, cannot be ddmm.
  if (minutes > 60.0) refuse();
  const double degrees = sign * GeographicLib::DMS::Decode(d, minutes);
  // The result must also lie within 90 degrees for a latitude and 180 for a longitude.
  if (!std::isfinite(degrees) || std::fabs(degrees) > (latitude ? 90.0 : 180.0)) refuse();
  return degrees;
}

// Splits the document name at its first space: the part before names the first placemark, and as
// many characters after the space name the second. Example: "ABC DEFGH" gives "ABC" and "DEF".
// Without a space, or when a part is empty, the names fall back to "In" and "Vp".
void PlacemarkNames(const std::string& doc, std::string& nameI, std::string& nameV) {
  const size_t space = doc.find(' ');
  const std::string before = space == std::string::npos ? std::string() : doc.substr(0, space);
  // As long in characters, not bytes, so that a UTF-8 name is never cut inside a character.
  const auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  const size_t characters = static_cast<size_t>(std::count_if(before.begin(), before.end(), isLead));
  std::string after;
  if (space != std::string::npos) {
    size_t end = space + 1, taken = 0;
    // Continuation bytes are taken even after the count is reached, so the last character is kept
    // whole.
    while (end < doc.size() && (taken < characters || !isLead(doc[end]))) {
      if (isLead(doc[end])) ++taken;
      ++end;
    }
    after = doc.substr(space + 1, end - space - 1);
  }
  nameI = before.empty() ? "In" : before;
  nameV = after.empty() ? "Vp" : after;
}

std::string XmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Markup characters become entities, and any character XML forbids, or bytes that are not valid
  // UTF-8, become U+FFFD.
  for (size_t i = 0; i < text.size();) {
    const char32_t c = NextChar(text, i);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: AppendUtf8(out, XmlAllowed(c) ? c : char32_t{0xFFFD}); break;
    }
  }
  return out;
}

std::string KmlDocument(const std::string& doc, const TGpsTexts& i, const TGpsTexts& v, const std::string& iconHref) {
  std::string nameI, nameV;
  PlacemarkNames(doc, nameI, nameV);
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  out += std::string("<kml xmlns=\"") + KmlNamespace + "\">\r\n";
  out += "<Document>\r\n";
  out += "\t<name>" + XmlText(doc) + "</name>\r\n";
  out += " \t<Style id=\"elec\">\r\n";
  out += " \t\t<IconStyle>\r\n";
  out += "\t\t\t<scale>1</scale>\r\n";
  out += "\t\t\t<Icon>\r\n";
  out += "\t\t\t\t<href>" + XmlText(iconHref) + "</href>\r\n";
  out += "\t\t\t</Icon>\r\n";
  out += "\t\t\t<hotSpot x=\"32\" y=\"1\" xunits=\"pixels\" yunits=\"pixels\"/>\r\n";
  out += "\t\t</IconStyle>\r\n";
  out += " \t\t<ListStyle>\r\n";
  out += "\t\t</ListStyle>\r\n";
  out += "\t</Style>\r\n";
  out += "   ";
  // Every text is read before anything is appended, so a refusal leaves no half document.
  const auto placemark = [](const TGpsTexts& gps, const std::string& name) -> std::string {
    const double lat = TextToFloat(gps.Latitude);
    const double lon = TextToFloat(gps.Longitude);
    const double alt = TextToFloat(gps.Altitude);
    // A position whose latitude or longitude reads as 0 gives no placemark.
    if (lat == 0 || lon == 0) return {};
    const double latDeg = StoredToDegrees(lat, true, gps.Latitude);
    const double lonDeg = StoredToDegrees(lon, false, gps.Longitude);
    // KML coordinates are written as longitude, latitude, altitude.
    return "<Placemark>\r\n<styleUrl>#elec</styleUrl>\r\n\t\t\t\t\t\t<name>" + XmlText(name) +
           "</name>\r\n\t\t\t\t\t\t<Point>\r\n<coordinates>" + Fixed6(lonDeg) + "," + Fixed6(latDeg) + "," +
           Fixed6(alt) + "</coordinates>\r\n</Point>\r\n\t\t\t\t\t\t</Placemark>\r\n";
  };
  const std::string pi = placemark(i, nameI);
  const std::string pv = placemark(v, nameV);
  out += pi + pv;
  out += "</Document>\r\n</kml>\r\n";
  return out;
}

std::string PositionCaption(const std::string& iabFileName, const std::string& vmnFileName,
                            const std::string& extraFileName) {
  const auto beforeUnderscore = [](const std::string& name) {
    const size_t under = name.find('_');
    return under == std::string::npos ? std::string() : name.substr(0, under);
  };
  const size_t dot = extraFileName.rfind('.');
  // Only the text after the last dot is removed, so "a.b.txt" gives "a.b".
  const std::string extra = dot == std::string::npos ? extraFileName : extraFileName.substr(0, dot);
  // Empty parts leave no blank: names without "_" would otherwise give a caption of blanks and
  // a KML file whose name starts with them.
  std::string caption;
  // Example: "A_1.iab", "B_2.vmn" and "x.txt" give the caption "A B x".
  for (const std::string& part : {beforeUnderscore(iabFileName), beforeUnderscore(vmnFileName), extra}) {
    if (part.empty()) continue;
    if (!caption.empty()) caption += ' ';
    caption += part;
  }
  // When all three parts are empty, the window's default caption is used.
  return caption.empty() ? std::string(PositionWindowCaption) : caption;
}

std::string KmlFileName(const std::string& caption, int hour, int minute, int second) {
  char time[16];
  // Each field is printed with two digits, so 9, 5 and 7 give "090507", and caption "A B" then
  // yields "A B090507.kml".
  std::snprintf(time, sizeof time, "%02d%02d%02d", hour, minute, second);
  const size_t first = caption.find_first_not_of(' ');
  // Spaces are trimmed at both ends; a caption of only spaces leaves just the time.
  const std::string trimmed =
      first == std::string::npos ? std::string() : caption.substr(first, caption.find_last_not_of(' ') + 1 - first);
  return trimmed + time + ".kml";
}

std::filesystem::path WriteKmlFile(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& text) {
  // An existing folder is left as it is, and any missing parents are created too.
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / name;
  SaveBytes(path, text.data(), text.size());
  return path;
}
