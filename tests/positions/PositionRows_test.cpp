// Row names taken apart, table rows matched to electrode rows, new positions validated and
// read, old positions written, and the electrode rows of a file.

#include <gtest/gtest.h>

#include <numeric>

#include <algorithm>
#include <cmath>
#include <limits>

#include "PositionRows.h"

namespace {

int Ordinal(const std::string& a, const std::string& b) { return a.compare(b); }

}  // namespace

TEST(PositionRows, NamesTakenApart) {
  const struct {
    std::string name, A, C, D, E, F;
  } cases[] = {
      {"Site@D12_T10_P3", "Site", "D12_T10", "D12", "T10", "P3"},
      {"Line2_D12_T10_Ca", "", "Line2_D12", "Line2", "D12", "Ca"},
      {"Site@D12_Cb", "Site", "D12", "", "D12", "Cb"},
      {"S@D_T_Cb", "S", "D_T", "D", "T", "Cb"},
      {"a@b@c_d_P1", "a@b", "c_d", "c", "d", "P1"},
      {"P1", "", "", "", "", "P1"},
      {"x_P1", "", "", "", "", "P1"},
      {"Site@P1", "Site", "", "", "", "Site@P1"},
      {"Si_te@D1", "Si_te", "", "", "", "te@D1"},
  };
  for (const auto& c : cases) {
    const TNameParts p = TakeNameApart(c.name);
    EXPECT_EQ(p.A, c.A) << c.name;
    EXPECT_EQ(p.C, c.C) << c.name;
    EXPECT_EQ(p.D, c.D) << c.name;
    EXPECT_EQ(p.E, c.E) << c.name;
    EXPECT_EQ(p.F, c.F) << c.name;
  }
}

TEST(PositionRows, TableRowsReachTheirOwnElectrodesOnly) {
  const std::vector<std::string> names = {
      "Site@D12_T10_P1", "Site@D12_T10_P10", "Site@D12_T10_P11",  // 0..2
      "Site2@D12_T10_P1",                                          // 3
      "Site@D12_T10_Ca", "Site@D12_T10_Cb",                        // 4, 5
  };
  const struct {
    std::string table;
    std::vector<size_t> rows;
  } cases[] = {
      {"Site@D12_T10_P1", {0}},      // not P10 nor P11, not Site2
      {"Site@D12_T10_P10", {1}},
      {"Site2@D12_T10_P1", {3}},
      {"Site@D12_T10_Ca", {4}},
      {"Site@D12_T10_P12", {}},
      {"Site_D12_T10_P1", {}},       // no "@"
      {"@D12_T10_P1", {}},           // empty A
      {"Site@D12_T10_", {}},         // empty F
  };
  for (const auto& c : cases) EXPECT_EQ(FindMatchingRows(names, c.table, Ordinal), c.rows) << c.table;
}

TEST(PositionRows, AmongSeveralFilesOfASiteTheDAndERuleDecides) {
  // Four files of one site; the same electrode of each is a candidate.
  const std::vector<std::string> names = {"Site@D10_T10_Ca", "Site@D12_T10_Ca", "Site@D12_T11_Ca",
                                          "Site@D11_T10_Ca"};
  // D12: the candidates of D10 and D11 are passed over, not an end of the search.
  EXPECT_EQ(FindMatchingRows(names, "Site@D12_T10_Ca", Ordinal), (std::vector<size_t>{1, 2}));
  // D10: kept while E sorts before or equal; D10 sorts after none of them.
  EXPECT_EQ(FindMatchingRows(names, "Site@D10_T10_Ca", Ordinal), (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(FindMatchingRows(names, "Site@D10_T11_Ca", Ordinal), (std::vector<size_t>{2}));
  const std::vector<std::string> later = {"Site@D12_T10_Ca", "Site@D13_T10_Ca", "Site@D11_T10_Ca",
                                          "Site@D12_T10_Ca"};
  EXPECT_EQ(FindMatchingRows(later, "Site@D12_T10_Ca", Ordinal), (std::vector<size_t>{0, 1, 3}));
  // The comparison is case-sensitive: "d12" and "D12" are different texts.
  EXPECT_NE(LocaleCompare("d12", "D12"), 0);
}

// Every order of four files of a site and every order of their table: each file takes its own
// table row's position; a file without a row of its own takes the nearest earlier D/E.
TEST(PositionRows, EachFileTakesItsOwnRowWhateverTheOrders) {
  const std::vector<std::string> files = {"Site@D12_T10", "Site@D12_T11", "Site@D13_T10", "Site@D13_T11"};
  const auto position = [](size_t file) { return std::to_string(100 * (file + 1)) + ",5"; };
  struct Case {
    std::vector<size_t> tableFiles;  // files that have a table row (for P1 and P3)
    std::vector<size_t> expected;    // the file whose row each file takes
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 1, 2, 3}},
      {{0, 1, 2}, {0, 1, 2, 2}},  // D13_T11 takes D13_T10, the nearest, not D12_T10 nor D12_T11
      {{0}, {0, 0, 0, 0}},        // carried forward to every later D/E
  };
  for (const Case& c : cases) {
    std::vector<size_t> list = {0, 1, 2, 3};
    do {
      std::vector<std::string> names;
      for (size_t f : list)
        for (const char* electrode : {"_P1", "_P2", "_P3"}) names.push_back(files[f] + electrode);
      std::vector<size_t> rows = c.tableFiles;
      do {
        std::vector<THeldPosition> held;
        for (size_t f : rows)
          for (const char* electrode : {"_P1", "_P3"}) TakeTableRow(names, held, files[f] + electrode, position(f), Ordinal);
        held.resize(names.size());
        std::vector<std::string> positions;
        for (const THeldPosition& h : held) positions.push_back(h.Position);
        for (size_t k = 0; k < list.size(); ++k) {
          const size_t file = list[k];
          const std::string want = position(c.expected[file]);
          EXPECT_EQ(positions[3 * k], want) << names[3 * k] << " table of " << c.tableFiles.size();
          EXPECT_EQ(positions[3 * k + 1], "") << names[3 * k + 1];
          EXPECT_EQ(positions[3 * k + 2], want) << names[3 * k + 2];
        }
      } while (std::next_permutation(rows.begin(), rows.end()));
    } while (std::next_permutation(list.begin(), list.end()));
  }
}

// One electrode named twice in a table: with different positions it takes neither and is marked,
// in every order of the rows; the same position twice is simply taken; a row of a higher rank
// settles it whatever came before or after.
TEST(PositionRows, AnElectrodeNamedTwiceTakesNeitherPositionInAnyOrder) {
  const std::vector<std::string> names = {"Site@D12_T10_P1", "Site@D12_T11_P1"};
  struct Case {
    std::vector<std::pair<std::string, std::string>> rows;
    std::string position;  // of D12_T10_P1
    bool clash;
  } cases[] = {
      {{{"Site@D12_T10_P1", "1,1"}, {"Site@D12_T10_P1", "2,2"}}, "", true},
      {{{"Site@D12_T10_P1", "1,1"}, {"Site@D12_T10_P1", "2,2"}, {"Site@D12_T10_P1", "1,1"}}, "", true},
      {{{"Site@D12_T10_P1", "1,1"}, {"Site@D12_T10_P1", "1,1"}}, "1,1", false},
      // Two rows of a site carried from an earlier D/E lose to the electrode's own row.
      {{{"Site@D11_T10_P1", "1,1"}, {"Site@D11_T10_P1", "2,2"}, {"Site@D12_T10_P1", "3,3"}}, "3,3", false},
  };
  for (const Case& c : cases) {
    std::vector<size_t> order(c.rows.size());
    std::iota(order.begin(), order.end(), 0);
    do {
      std::vector<THeldPosition> held;
      for (size_t k : order) TakeTableRow(names, held, c.rows[k].first, c.rows[k].second, Ordinal);
      EXPECT_EQ(held[0].Position, c.position) << c.rows.size() << " rows, first " << order[0];
      EXPECT_EQ(held[0].Clash, c.clash);
    } while (std::next_permutation(order.begin(), order.end()));
  }
  EXPECT_EQ(ClashText("S@D1_T1_P3"),
            "S@D1_T1_P3 : two rows of the table give different positions; the electrode keeps its position");
}

TEST(PositionRows, NewPositionsAreValidatedWithTheTextsOfTheWindow) {
  const struct {
    std::string oldPos, newPos;
    std::optional<std::string> refusal;
  } cases[] = {
      {"10,0", "", std::nullopt},
      {"", "", std::nullopt},
      {"10,0", "1.5,-2.25", std::nullopt},
      {"10,0", " 1.5 , 2e1 ", std::nullopt},
      {"", "1,2", "S@D_T_Cb : Positions do not match any files"},
      {"10,0", "12.5", "S@D_T_Cb : Positions must be in the form: x,y"},
      {"10,0", "a,3", "S@D_T_Cb : x = a is not a number"},
      {"10,0", ",3", "S@D_T_Cb : x =  is not a number"},
      {"10,0", "1,2,3", "S@D_T_Cb : y = 2,3 is not a number"},
      {"10,0", "1,2.5.1", "S@D_T_Cb : y = 2.5.1 is not a number"},
      {"10,0", "1,nan", "S@D_T_Cb : y = nan is not a number"},
      {"10,0", "1,1e39", "S@D_T_Cb : y = 1e39 is not a number"},
      {"10,0", "0x10,1", "S@D_T_Cb : x = 0x10 is not a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateRow(c.oldPos, c.newPos, "S@D_T_Cb"), c.refusal) << c.newPos;
}

TEST(PositionRows, NumbersUseThePointWhateverTheLocale) {
  const struct {
    std::string text;
    std::optional<float> value;
  } cases[] = {
      {"1.5", 1.5f}, {"-2.25", -2.25f}, {"+3", 3.0f}, {" 4 ", 4.0f}, {"\t.5", 0.5f}, {"5.", 5.0f},
      {"1e2", 100.0f}, {"1,5", std::nullopt}, {"", std::nullopt}, {" ", std::nullopt}, {".", std::nullopt},
      {"-", std::nullopt}, {"1e", std::nullopt}, {"inf", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePositionNumber(c.text), c.value) << c.text;
  const std::optional<TElectrodeXY> xy = ParseNewPosition("1.5,-2.25");
  ASSERT_TRUE(xy);
  EXPECT_EQ(xy->X, 1.5f);
  EXPECT_EQ(xy->Y, -2.25f);
}

TEST(PositionRows, OldPositionsAreTruncatedTowardZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float x, y;
    std::string text;
  } cases[] = {
      {10.9f, -0.5f, "10,0"}, {-12.7f, 3.9f, "-12,3"}, {0, 0, "0,0"}, {100000, -99999.9f, "100000,-99999"},
      {3e10f, -1e20f, "30000001024,-100000002004087734272"}, {nan, inf, "nan,inf"}, {-inf, 1, "-inf,1"},
  };
  for (const auto& c : cases) EXPECT_EQ(OldPositionText({c.x, c.y}), c.text);
}

TEST(PositionRows, AFileListsItsElectrodesFromStartZero) {
  auto records = std::make_unique<TRecordData>();
  records->IabStarts.StartCount = 1;
  records->IabStarts.Starts[0].Electrode[0] = {10.9f, -0.5f};
  records->IabStarts.Starts[0].Electrode[1] = {-3, 4};
  std::vector<TElectrodeRow> rows = ListFileRows("/data/Site@D12_T10.iab", RecordSide::Iab, true, *records);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, "Site@D12_T10_Ca");
  EXPECT_EQ(rows[0].OldPosition, "10,0");
  EXPECT_EQ(rows[1].Name, "Site@D12_T10_Cb");
  EXPECT_EQ(rows[1].OldPosition, "-3,4");
  // A file that did not open never shows the positions of another.
  rows = ListFileRows("/data/x.y.iab", RecordSide::Iab, false, *records);
  EXPECT_EQ(rows[0].Name, "x.y_Ca");
  EXPECT_EQ(rows[0].OldPosition, "0,0");

  records->VmnStarts.StartCount = 1;
  for (int k = 1; k <= 21; ++k) records->VmnStarts.Starts[0].Electrode[k + 1] = {static_cast<float>(k), 0};
  for (const auto& [channels, count] : {std::pair{4, 5}, {10, 11}, {20, 11}, {0, 1}}) {
    records->ChannelCount = channels;
    rows = ListFileRows("S.vmn", RecordSide::Vmn, true, *records);
    ASSERT_EQ(rows.size(), static_cast<size_t>(count)) << channels;
    EXPECT_EQ(rows.back().Name, "S_P" + std::to_string(count));
    EXPECT_EQ(rows.back().OldPosition, std::to_string(count) + ",0");
    EXPECT_EQ(rows.back().Electrode, count + 1);
  }
}

TEST(PositionRows, NewPositionsGoIntoEveryStartAndEmptyTextsLeaveTheElectrode) {
  auto records = std::make_unique<TRecordData>();
  records->IabStarts.StartCount = 3;
  for (int s = 0; s < 3; ++s) records->IabStarts.Starts[s].Electrode[1] = {7, 8};
  const std::vector<TElectrodeRow> rows = ListFileRows("a.iab", RecordSide::Iab, true, *records);
  PutNewPositions(*records, RecordSide::Iab, rows, {"5,0", ""});
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(records->IabStarts.Starts[s].Electrode[0].X, 5);
    EXPECT_EQ(records->IabStarts.Starts[s].Electrode[0].Y, 0);
    EXPECT_EQ(records->IabStarts.Starts[s].Electrode[1].X, 7);
    EXPECT_EQ(records->IabStarts.Starts[s].Electrode[1].Y, 8);
  }
  EXPECT_THROW(PutNewPositions(*records, RecordSide::Iab, rows, {"5", ""}), std::invalid_argument);
}

TEST(PositionRows, OutputsKeepTheirNameOrTakeTheSidesBlockExtension) {
  EXPECT_EQ(OutputPathFor("/out", "/in/Site@D12_T10.iab", RecordSide::Iab), "/out/Site@D12_T10.iab");
  EXPECT_EQ(OutputPathFor("/out", "/in/A.VMN", RecordSide::Vmn), "/out/A.VMN");
  EXPECT_EQ(OutputPathFor("/out", "/in/A.irw", RecordSide::Iab), "/out/A.iab");
  EXPECT_EQ(OutputPathFor("/out", "/in/A.b.hrw", RecordSide::Vmn), "/out/A.b.vmn");
  EXPECT_EQ(OutputPathFor("/out", "/in/A.vrw", RecordSide::Vmn), "/out/A.vmn");
}
