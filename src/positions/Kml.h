#pragma once
// The KML export of the position window: the GPS positions of the current recorder ("In") and of
// the voltage recorder ("Vp") of the record pair on show, as placemarks of one KML 2.2 document.
//
// GPS values are kept as the receivers store them (ddmm.mmmm: degrees x 100 + minutes, negative
// for south or west) and converted to degrees here. The document is UTF-8 text with CR LF line
// ends; names are escaped for XML.

#include <filesystem>
#include <string>

inline constexpr const char* KmlNamespace = "http://www.opengis.net/kml/2.2";
// The placemark icon unless the setting "KmlIcon" names another.
inline constexpr const char* DefaultKmlIcon = "https://maps.google.com/mapfiles/kml/pal4/icon49.png";

// Half the last of the four decimals of minutes that the GPS edits show.
inline constexpr double MinutesRounding = 0.00005;

// Degrees from a stored ddmm.mmmm value (GeographicLib's DMS::Decode of the degrees and the
// minutes): 4830.5 gives 48.508333, -130.25 gives -1.504167, and minutes that show as 60.0000
// carry into the degree (4460.0000 gives 45). Throws platform::EConvertError "'<text>' is not a
// valid latitude" (or longitude) for minutes beyond that, a result beyond 90 (latitude) or 180
// (longitude) degrees, or a value that is not finite; `text` is what the message quotes.
double StoredToDegrees(double stored, bool latitude, const std::string& text);

// The texts of one recorder's GPS edits.
struct TGpsTexts {
  std::string Latitude, Longitude, Altitude;
};

// The placemark names from the document name: I is the text before the first space ("In" when
// empty); V the text after that space with as many characters as I's text ("Vp" when empty).
void PlacemarkNames(const std::string& doc, std::string& nameI, std::string& nameV);

// Text for XML character data and attributes: & < > " ' escaped; bytes that are not UTF-8 and
// characters XML forbids (controls other than tab, LF, CR; U+FFFE, U+FFFF) become U+FFFD.
std::string XmlText(const std::string& text);

// The whole document named `doc`. A recorder whose latitude and longitude are both non-zero gets
// a placemark (longitude, latitude in degrees, altitude in metres, six decimals). The texts are
// read as numbers in the user's format ("." or ","); throws platform::EConvertError when one is
// not a number or a position is out of range (see StoredToDegrees): then there is no document.
std::string KmlDocument(const std::string& doc, const TGpsTexts& i, const TGpsTexts& v,
                        const std::string& iconHref = DefaultKmlIcon);

// The position window's own caption.
inline constexpr const char* PositionWindowCaption = "Position";

// The position window's caption: the part of the Iab file name before its first "_", the same of
// the Vmn file name, and the third name without its last extension, one blank between the parts
// that are not empty. A name without "_" gives an empty part; with no part at all the caption is
// PositionWindowCaption.
std::string PositionCaption(const std::string& iabFileName, const std::string& vmnFileName,
                            const std::string& extraFileName);

// The KML file name: the window's caption without blanks at its ends + the time "hhmmss" +
// ".kml".
std::string KmlFileName(const std::string& caption, int hour, int minute, int second);

// Writes `text` to folder / name whole or not at all, creating the folder when it is missing,
// and returns the path. Throws std::runtime_error (std::filesystem::filesystem_error or FileError)
// when the folder or the file cannot be written.
std::filesystem::path WriteKmlFile(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& text);
