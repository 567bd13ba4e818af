// Degrees from the stored GPS form, placemark names, the KML document against a golden file,
// and the file name rule.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DateTime.h"
#include "Kml.h"
#include "TempDir.h"

// The stored form packs degrees and minutes together: 4830.5 is 48 + 30.5 / 60 = 48.508333, and
// -130.25 is -(1 + 30.25 / 60) = -1.5041667, so the sign applies to the whole value.
TEST(Kml, StoredPositionsBecomeDegrees) {
  const struct {
    double stored;
    bool latitude;
    double degrees;
  } cases[] = {
      {4830.5, true, 48.508333333333333}, {-130.25, false, -1.5041666666666667}, {-3330.0, true, -33.5},
      {0.5, true, 0.0083333333333333}, {17959.99, false, 179.99983333333333}, {9000.0, true, 90.0},
      // Minutes that show as 60.0000 (a stored value a hair below the degree, rounded up).
      {4460.0, true, 45.0}, {-4460.00004, true, -45.0}, {60.0, true, 1.0}, {-17960.0, false, -180.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(StoredToDegrees(c.stored, c.latitude, "t"), c.degrees, 1e-12) << c.stored;

  // These are refused with EConvertError: minutes of 60.0001 or 75.5, latitudes past 90 (9060 is
  // 91 degrees, 9001 is 90 degrees 1 minute), longitude 180 degrees 1 minute, and values that are
  // huge, infinite or NaN.
  const struct {
    double stored;
    bool latitude;
  } refused[] = {
      {4860.0001, true}, {-4875.5, true}, {9060.0, true}, {9001.0, true}, {18001.0, false}, {1e300, false},
      {std::numeric_limits<double>::infinity(), true}, {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& r : refused) EXPECT_THROW(StoredToDegrees(r.stored, r.latitude, "t"), platform::EConvertError) << r.stored;
}

// The part before the first blank names the first placemark. The part after it, cut to the first
// part's length, names the second, so "CD34140509.kml" gives "CD34" after "AB12", and "CDEF" gives
// "CD" after "AB". A missing first part gives In and Vp; a missing second part gives Vp alone.
TEST(Kml, PlacemarksAreNamedFromTheDocumentName) {
  const struct {
    std::string doc, i, v;
  } cases[] = {
      {"AB12 CD34140509.kml", "AB12", "CD34"},
      {"ABC", "In", "Vp"},
      {"AB CDEF", "AB", "CD"},
      {" X", "In", "Vp"},
      {"AB ", "AB", "Vp"},
      {"\xC3\xA9" "1 \xC3\xBC" "2X", "\xC3\xA9" "1", "\xC3\xBC" "2"},
  };
  for (const auto& c : cases) {
    std::string i, v;
    PlacemarkNames(c.doc, i, v);
    EXPECT_EQ(i, c.i) << c.doc;
    EXPECT_EQ(v, c.v) << c.doc;
  }
  // The file name is the caption followed by the three numbers, each written in two digits so that
  // 5 becomes 05, and then .kml.
  EXPECT_EQ(KmlFileName("AB12 CD34", 14, 5, 9), "AB12 CD34140509.kml");
}

// The window's caption and the KML file named after it: one blank between the parts there are,
// none at the ends, and the window's own caption when the names give none.
TEST(Kml, TheCaptionJoinsThePartsThereAre) {
  // Each name gives its text before the "_", and a name with none, such as example.iab, adds
  // nothing. The extra name loses only its last extension, so saved.x.srw gives saved.x.
  struct Case {
    const char* iab;
    const char* vmn;
    const char* extra;
    const char* caption;
  } cases[] = {
      {"AB12_001.iab", "CD34_002.vmn", "", "AB12 CD34"},
      {"AB12_001.iab", "CD34_002.vmn", "x.srw", "AB12 CD34 x"},
      {"example.iab", "example.vmn", "", "Position"},
      {"example.iab", "CD34_002.vmn", "", "CD34"},
      {"", "", "saved.x.srw", "saved.x"},
  };
  for (const Case& c : cases) EXPECT_EQ(PositionCaption(c.iab, c.vmn, c.extra), c.caption) << c.iab << " " << c.vmn;
  // Blanks at both ends of the caption are dropped before the numbers are added.
  EXPECT_EQ(KmlFileName("  AB12 ", 14, 5, 9), "AB12140509.kml");
}

TEST(Kml, NamesAreEscapedAndForbiddenCharactersReplaced) {
  EXPECT_EQ(XmlText("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(XmlText("Cr\xC3\xAAte"), "Cr\xC3\xAAte");
  // A control byte is replaced by the same three bytes that stand for bad UTF-8, while a tab
  // passes unchanged.
  EXPECT_EQ(XmlText(std::string("a\x01" "b\tc", 5)), "a\xEF\xBF\xBD" "b\tc");
  EXPECT_EQ(XmlText("\xE9t\xE9"), "\xEF\xBF\xBDt\xEF\xBF\xBD");     // Latin-1 bytes
  EXPECT_EQ(XmlText("\xEF\xBF\xBF"), "\xEF\xBF\xBD");                 // U+FFFF
  EXPECT_EQ(XmlText("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(XmlText("\xC3"), "\xEF\xBF\xBD");                          // cut short
}

TEST(Kml, TheDocumentMatchesTheGoldenFile) {
  const std::string doc = "S&<\xC3\xA9 T'\"\xC3\xBC" "101530.kml";
  const std::string text = KmlDocument(doc, {"4830.5000", "-130.2500", "152.3"}, {"-3330.0000", "1530.0", "152.5"});
  // The golden file is read in binary so that its CR LF line ends compare byte for byte.
  std::ifstream golden(std::string(POSITIONS_TEST_DATA) + "/escaped.kml", std::ios::binary);
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(text, expected.str());
}

TEST(Kml, ZeroPositionsGiveNoPlacemarkAndBadTextsNoDocument) {
  // Latitude 0.0000 in the first texts and longitude 0 in the second each drop that placemark,
  // leaving none, yet the document still ends with </kml> and CR LF.
  const std::string empty = KmlDocument("ABC", {"0.0000", "2.5", "0"}, {"4830.5", "0", "0"});
  EXPECT_EQ(empty.find("<Placemark>"), std::string::npos);
  EXPECT_NE(empty.find("</kml>\r\n"), std::string::npos);
  // "," is the user's decimal mark here as in the other edits of the windows.
  EXPECT_NE(KmlDocument("A B", {"4830,5", "130", "1"}, {"0", "0", "0"}).find("<coordinates>1.500000,48.508333,1.000000"),
            std::string::npos);
  // Each of these is refused: a non-number, an empty altitude, 60.0001 minutes, longitude 181
  // degrees and latitude 91 degrees.
  for (const TGpsTexts& bad : {TGpsTexts{"x", "1", "1"}, TGpsTexts{"1", "1", ""}, TGpsTexts{"4860.0001", "1", "1"},
                               TGpsTexts{"1", "18100", "1"}, TGpsTexts{"9100", "1", "1"}})
    EXPECT_THROW(KmlDocument("A B", bad, {"0", "0", "0"}), platform::EConvertError) << bad.Latitude << " " << bad.Longitude;
}

TEST(Kml, APositionAHairBelowAWholeDegreeIsExported) {
  // 4460.0000 reads as 45 degrees and -12360.0000 as -(123 + 60 / 60) = -124; both are written
  // longitude first with six decimals.
  const std::string doc = KmlDocument("AB CD", {"4460.0000", "-12360.0000", "10"}, {"4830.5", "130", "1"});
  EXPECT_NE(doc.find("<name>AB</name>\r\n\t\t\t\t\t\t<Point>\r\n<coordinates>-124.000000,45.000000,10.000000"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<name>CD</name>\r\n\t\t\t\t\t\t<Point>\r\n<coordinates>1.500000,48.508333,1.000000"),
            std::string::npos)
      << doc;
}

TEST(Kml, TheFileIsWrittenWholeIntoAFolderMadeForIt) {
  TempDir dir;
  const std::filesystem::path path = WriteKmlFile(dir / "a" / "Ravelin", "x.kml", "<kml/>");
  EXPECT_EQ(path, dir / "a" / "Ravelin" / "x.kml");
  EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{'<', 'k', 'm', 'l', '/', '>'}));
  WriteBytes(dir / "file", {1});
  // A parent path that is a plain file makes the write throw instead of creating folders.
  EXPECT_THROW(WriteKmlFile(dir / "file" / "sub", "x.kml", "<kml/>"), std::exception);
}
