// Adding results to Kestrix files without the window: the serial parse, the record built from a
// result entry, the working directory, the file names, and the add against real files (new,
// again, old format, unreadable, interrupted writes).

#include "KestrixAddCore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>
#include <vector>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ByteStream.h"
#include "DateTime.h"
#include "FileFaults.h"
#include "LibraryError.h"
#include "Merovan.h"
#include "MerovanKestrixII.h"
#include "ProgramRun.h"
#include "RecordGenerator.h"
#include "SaveFile.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

// A result of channel `channel` whose start record gives every electrode, position and battery
// field a value of its own.
TResultEntry MakeEntry(int32_t channel) {
  TResultEntry e;
  e.StartIndex = 0;
  e.Channel = channel;
  e.Date = platform::EncodeDate(2024, 5, 14) + platform::EncodeTime(9, 30, 0, 0);
  e.Sp = 12.5f;
  e.Vp = 250.25f;
  e.In = 100.5f;
  e.Rho = 157.125f;
  e.M = 8.5f;
  e.Q = 0.75f;
  e.Stack = 14;
  e.Overload = 0;
  e.Timing = IpTimingPresets[2][0];
  for (int i = 0; i < IpWindowCount; ++i) {
    e.Timing.Tm[i] = static_cast<uint16_t>(i + 1);
    e.Mi[i] = 1.0f + 0.5f * static_cast<float>(i);
  }
  for (int k = 0; k < ElectrodeCount; ++k) e.Start.Electrode[k] = {10.0f * static_cast<float>(k) + 0.5f, -3.0f * static_cast<float>(k) - 1.0f};
  e.Start.Latitude = 4530.1234f;
  e.Start.Longitude = -12327.5f;
  e.Start.InputRange = 1;
  e.Start.RsCheck[0] = 1.5f;
  e.Start.RsCheck[1] = 2.5f;
  e.Start.RsCheck[2] = 3.5f;
  e.Start.RxBattery = 125;
  e.Start.RxTemperature = 31;
  return e;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ErrorLines() {
  std::vector<std::string> lines;
  VelmoraLogger& logger = VelmoraLogger::getInstance();
  while (VelmoraLogger::hasMessages()) {
    const VelmoraLogger::LogMessage m = logger.popMessage();
    if (m.severity == VelmoraLogger::Error) lines.push_back(m.text);
  }
  return lines;
}

std::unique_ptr<TMerovan> ReadBinx(const fs::path& path) {
  auto set = std::make_unique<TMerovan>();
  set->read(path.string(), nullptr);
  return set;
}

std::unique_ptr<TMerovanKestrixII> ReadBin(const fs::path& path) {
  auto set = std::make_unique<TMerovanKestrixII>();
  set->read(path.string(), nullptr);
  return set;
}

// A set of `count` records of increasing Vp, written as a Kestrix file and/or an old file.
void WriteSet(int count, const fs::path& binx, const fs::path& bin) {
  TMerovan set;
  for (int i = 0; i < count; ++i) {
    TData d = BuildKestrixRecord(MakeEntry(0), {}, {}, -1, -1);
    d.setVp(1000.0 + i);
    set.addMeasure(d);
  }
  if (!binx.empty()) set.saveBinx(binx.string(), 0, TMerovan::kAllRecords, false);
  if (!bin.empty()) set.saveBin(bin.string(), true);
}

}  // namespace

TEST(KestrixSerialName, ReadsTwoCharactersASerialACharacterAndANumber) {
  struct Case {
    const char* name;
    int16_t serial;
    int32_t number;
  };
  const Case cases[] = {
      {"I-1234@56.iab", 1234, 56},
      {"V-0012@0003_line.vmn", 12, 3},
      {" I - 77 @ 8", 77, 8},               // blanks are skipped before each item
      {"AB-12@3", -12, 3},                  // two characters, then the number takes the dash as its sign
      {"V-12@x.vmn", 12, 0},                // the number cannot be read: it stays 0
      {"I-1234@99999999999", 1234, 0},      // beyond int32
      {"I-x@5", 0, 0},                      // the serial cannot be read: it and the number stay 0
      {"I-40000@5", 0, 0},                  // beyond int16
      {"I1234@56", 0, 0},                   // no dash
      {"I-1234", 0, 0},                     // no at sign
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSerialName got = ReadSerialName(c.name);
    EXPECT_EQ(got.Serial, c.serial);
    EXPECT_EQ(got.FileNumber, c.number);
  }
}

TEST(KestrixRecord, TakesEveryFieldFromTheEntryAndItsStartRecord) {
  const TResultEntry e = MakeEntry(0);
  const TData d = BuildKestrixRecord(e, {1234, 56}, {77, 8}, 4, 5);

  EXPECT_EQ(d.m_vp, 250.25);
  EXPECT_EQ(d.m_in, 100.5);
  EXPECT_EQ(d.m_rho, 157.125);
  EXPECT_EQ(d.m_ps, 12.5);
  EXPECT_EQ(d.m_mpp, 8.5);
  EXPECT_EQ(d.m_et_mpp, 0.75);
  EXPECT_EQ(d.m_date_time, e.Date);
  EXPECT_EQ(d.m_time, 2000);  // 200 samples of 10 ms
  EXPECT_EQ(d.m_mdly, e.Timing.MDelay * 10);
  for (int i = 0; i < IpWindowCount; ++i) {
    EXPECT_EQ(d.m_tm[i], (i + 1) * 10) << i;
    EXPECT_EQ(d.m_mppx[i], 1.0 + 0.5 * i) << i;
  }
  EXPECT_EQ(d.m_channel, 0);
  EXPECT_NEAR(d.m_latitude, 45.0 + 30.1234 / 60.0, 1e-5);
  EXPECT_NEAR(d.m_longitude, -(123.0 + 27.5 / 60.0), 1e-5);
  EXPECT_EQ(d.m_nb_cren, 14);
  EXPECT_EQ(d.m_rx_temperature, 31.0f);
  EXPECT_EQ(d.m_more_measure, 3);
  EXPECT_EQ(d.m_index_path_iab, 4);
  EXPECT_EQ(d.m_index_path_vmn, 5);
  EXPECT_EQ(d.m_iab_serial, 1234);
  EXPECT_EQ(d.m_iab_file_number, 56);
  EXPECT_EQ(d.m_vmn_serial, 77);
  EXPECT_EQ(d.m_vmn_file_number, 8);
  EXPECT_EQ(d.m_coef_k, d.computeCoefK());
  // Fields the result does not give keep the record's defaults.
  EXPECT_EQ(d.m_input_range, 0);
  EXPECT_EQ(d.m_type_of_tx_rx, 2);
  EXPECT_EQ(d.m_global_coordinates, 0);
  EXPECT_EQ(d.m_ignore, 0);
  EXPECT_EQ(d.getNodeM().z, 0.0);
  EXPECT_EQ(d.getNodeM().m_spec.m_geo_type, TGeoType());
}

TEST(KestrixRecord, ChannelPicksItsPotentialElectrodes) {
  struct Case {
    int32_t channel;
    int m, n;  // electrode indices of the start record
  };
  for (const Case c : {Case{0, 2, 3}, Case{3, 5, 6}, Case{19, 21, 22}}) {
    SCOPED_TRACE(c.channel);
    const TResultEntry e = MakeEntry(c.channel);
    const TData d = BuildKestrixRecord(e, {}, {}, -1, -1);
    const TStartRecord& s = e.Start;
    EXPECT_EQ(d.getNodeA().x, s.Electrode[0].X);
    EXPECT_EQ(d.getNodeA().y, s.Electrode[0].Y);
    EXPECT_EQ(d.getNodeB().x, s.Electrode[1].X);
    EXPECT_EQ(d.getNodeB().y, s.Electrode[1].Y);
    EXPECT_EQ(d.getNodeM().x, s.Electrode[c.m].X);
    EXPECT_EQ(d.getNodeM().y, s.Electrode[c.m].Y);
    EXPECT_EQ(d.getNodeN().x, s.Electrode[c.n].X);
    EXPECT_EQ(d.getNodeN().y, s.Electrode[c.n].Y);
    EXPECT_EQ(d.m_channel, c.channel);
  }
  for (int32_t channel : {-1, 20}) EXPECT_THROW(BuildKestrixRecord(MakeEntry(channel), {}, {}, -1, -1), std::out_of_range);
}

TEST(KestrixRecord, GeometricFactorOfTheQuadripoleOnALine) {
  // Ca at 0, Cb at 30, P1 at 10, P2 at 20 metres: G = 1/10 - 1/20 - 1/20 + 1/10, K = 2 pi / G.
  TResultEntry e = MakeEntry(0);
  e.Start.Electrode[0] = {0, 0};
  e.Start.Electrode[1] = {30, 0};
  e.Start.Electrode[2] = {10, 0};
  e.Start.Electrode[3] = {20, 0};
  EXPECT_NEAR(BuildKestrixRecord(e, {}, {}, -1, -1).m_coef_k, 20 * std::numbers::pi, 1e-9);
  e.In = 0;  // no current, no factor
  EXPECT_EQ(BuildKestrixRecord(e, {}, {}, -1, -1).m_coef_k, 0.0);
}

TEST(KestrixRecord, OverloadFromTheEntryOrTheInputRange) {
  struct Case {
    int32_t inputRange;
    float sp, vp;
    int32_t entryOverload;
    int32_t overload;
  };
  const Case cases[] = {
      {0, 20, 4980, 0, 1},        // 5000 above 4980
      {1, 20, 4980, 0, 0},        // below 14980: the entry's flag
      {1, 20, 4980, 1, 1},
      {0, 0, 4980, 0, 0},         // at the limit is not above it
      {0, -2490.5f, -2490, 0, 1}, // magnitudes add
      {1, 0, 14980.5f, 0, 1},
      {7, 0, 14980, 0, 0},        // any range but 0 is the high one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputRange << " " << c.sp << " " << c.vp);
    TResultEntry e = MakeEntry(1);
    e.Start.InputRange = c.inputRange;
    e.Sp = c.sp;
    e.Vp = c.vp;
    e.Overload = c.entryOverload;
    EXPECT_EQ(BuildKestrixRecord(e, {}, {}, -1, -1).m_overload, c.overload);
  }
}

TEST(KestrixRecord, BatteryRule) {
  struct Case {
    int16_t battery;
    int32_t channel;
    double rsCheck;
    float rxBat;
  };
  const Case cases[] = {
      {0, 0, 0, 0},           // no battery value: no contact resistance either
      {125, 0, 1.5, 12.5f},
      {125, 1, 2.5, 12.5f},
      {125, 2, 0, 12.5f},     // only channels 0 and 1 carry one
      {3, 1, 2.5, 0.3f},      // tenths are kept, not cut off
      {-7, 0, 1.5, -0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.battery << " channel " << c.channel);
    TResultEntry e = MakeEntry(c.channel);
    e.Start.RxBattery = c.battery;
    const TData d = BuildKestrixRecord(e, {}, {}, -1, -1);
    EXPECT_EQ(d.m_rs_check, c.rsCheck);
    EXPECT_FLOAT_EQ(d.m_rx_bat, c.rxBat);
  }
}

TEST(KestrixRecord, OnlyAResultWithSomethingInItIsAdded) {
  struct Case {
    float sp, vp, in;
    bool addable;
  };
  for (const Case c : {Case{0, 0, 0, false}, Case{1e-8f, -1e-8f, 1e-8f, false}, Case{0, 0, 1e-6f, true},
                       Case{-2e-7f, 0, 0, true}, Case{0, NAN, 0, false}}) {
    TResultEntry e;
    e.Sp = c.sp;
    e.Vp = c.vp;
    e.In = c.in;
    EXPECT_EQ(ResultIsAddable(e), c.addable) << c.sp << " " << c.vp << " " << c.in;
  }
}

TEST(KestrixWorkingDirectory, NarrowsToTheFolderThePathsShare) {
  struct Case {
    const char* workingDirectory;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"", "/data/line1/a.iab", "/data/line1"},
      {"", "/data/line1/", "/data/line1"},            // a folder: the data directory of a file
      {"", "/a.iab", "/"},
      {"", "a.iab", ""},
      {"", "", ""},
      {"/data/line1", "/data/line1/a.vmn", "/data/line1"},
      {"/data/line1", "/data/line1/", "/data/line1"},
      {"/data/line1", "/data/line2/a.iab", "/data"},
      {"/data/line1", "/data/line1x/a.iab", "/data"},  // a name that only begins the same
      {"/data/line1", "/data/line", "/data"},
      {"/data/line1/sub", "/data/line1/a.iab", "/data/line1"},
      {"/data/line1", "/other/a.iab", "/"},           // only the root in common
      {"/", "/data/a.iab", "/"},
      {"/data/line1", "", "/data/line1"},             // no file of that side
      {"data", "data/a.iab", "data"},
      {"data/a", "other/b.iab", ""},                  // nothing in common
      {"C:\\data\\line1", "/home/a.iab", ""},         // written on another system
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdatedWorkingDirectory(c.workingDirectory, c.path), c.expected)
        << "'" << c.workingDirectory << "' + '" << c.path << "'";
  }
}

TEST(KestrixFileNames, KeepFolderAndBaseNameAndChangeTheExtension) {
  struct Case {
    const char* name;
    const char* binx;
    const char* ext;
  };
  const Case cases[] = {
      {"/d/x.bin", "/d/x.binx", ".BIN"},
      {"/d/X.Bin", "/d/X.binx", ".BIN"},
      {"/d/x.binx", "/d/x.binx", ".BINX"},
      {"/d/x", "/d/x.binx", ""},
      {"/d.v/x", "/d.v/x.binx", ""},
      {"/d/x.tar.txt", "/d/x.tar.binx", ".TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangeFileExt(c.name, ".binx"), c.binx) << c.name;
    EXPECT_EQ(UpperFileExt(c.name), c.ext) << c.name;
  }
}

struct KestrixAddTest : ::testing::Test {
  TempDir dir;
  std::string workingDirectory;
  void SetUp() override { ErrorLines(); }
  TKestrixAdd Add(const std::string& file, const std::string& folder = "/data/line1") const {
    return {(dir / file).string(), "I-1234@56.iab", "V-77@8.vmn", folder + "/I-1234@56.iab", folder + "/V-77@8.vmn"};
  }
};

TEST_F(KestrixAddTest, NewFileThenTheSameFileAgain) {
  const TKestrixAddOutcome first = AddResultToKestrixFile(Add("survey.binx"), MakeEntry(0), workingDirectory);
  EXPECT_TRUE(first.Added);
  EXPECT_EQ(first.RecordCount, 1u);
  EXPECT_EQ(first.BinxName, (dir / "survey.binx").string());
  EXPECT_TRUE(first.BinName.empty());
  EXPECT_EQ(workingDirectory, "/data/line1");

  TResultEntry overloaded = MakeEntry(3);
  overloaded.Start.InputRange = 0;
  overloaded.Vp = 4990;
  EXPECT_EQ(AddResultToKestrixFile(Add("survey.binx"), overloaded, workingDirectory).Overload, 1);
  AddResultToKestrixFile(Add("survey.binx", "/data/line2"), MakeEntry(1), workingDirectory);

  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"survey.binx"});
  const auto set = ReadBinx(dir / "survey.binx");
  ASSERT_EQ(set->countMeasures(true), 3u);
  EXPECT_EQ(set->getMeasure(0).m_channel, 0);
  EXPECT_EQ(set->getMeasure(1).m_channel, 3);
  EXPECT_EQ(set->getMeasure(1).m_overload, 1);
  EXPECT_EQ(set->getMeasure(2).m_channel, 1);
  // The names as passed, once each; the folder they share.
  EXPECT_EQ(set->m_tab_path, (std::vector<std::string>{"I-1234@56.iab", "V-77@8.vmn"}));
  EXPECT_EQ(set->getDataDirectory(), "/data");
  EXPECT_EQ(workingDirectory, "/data");
  for (unsigned i = 0; i < 3; ++i) {
    const TData& d = set->getMeasure(i);
    EXPECT_EQ(d.m_index_path_iab, 0);
    EXPECT_EQ(d.m_index_path_vmn, 1);
    EXPECT_EQ(d.m_iab_serial, 1234);
    EXPECT_EQ(d.m_vmn_file_number, 8);
    EXPECT_EQ(d.m_more_measure, 3);
  }
  EXPECT_EQ(set->getMeasure(2).m_vp, 250.25);
  EXPECT_EQ(set->getMeasure(2).getNodeM().x, MakeEntry(1).Start.Electrode[3].X);
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(KestrixAddTest, TheFileKeepsItsDataDirectoryAndARestartNarrowsFromIt) {
  AddResultToKestrixFile(Add("survey.binx", "/data/line1"), MakeEntry(0), workingDirectory);
  AddResultToKestrixFile(Add("survey.binx", "/data/line2"), MakeEntry(0), workingDirectory);
  std::string afterRestart;
  AddResultToKestrixFile(Add("survey.binx", "/data/line2"), MakeEntry(0), afterRestart);
  EXPECT_EQ(afterRestart, "/data");
  EXPECT_EQ(ReadBinx(dir / "survey.binx")->getDataDirectory(), "/data");
}

TEST_F(KestrixAddTest, AResultWithNothingInItWritesTheFileWithoutARecord) {
  TResultEntry zero = MakeEntry(0);
  zero.Sp = zero.Vp = zero.In = 0;
  const TKestrixAddOutcome out = AddResultToKestrixFile(Add("empty.binx"), zero, workingDirectory);
  EXPECT_FALSE(out.Added);
  EXPECT_EQ(out.Overload, 0);
  // The head and a record count of 0, with the path table and data directory of the add.
  const auto set = ReadBinx(dir / "empty.binx");
  EXPECT_EQ(set->countMeasures(true), 0u);
  EXPECT_EQ(set->m_tab_path.size(), 2u);
  EXPECT_EQ(set->getDataDirectory(), "/data/line1");
}

TEST_F(KestrixAddTest, AnOldFileIsReadWhenItsKestrixFileIsMissingAndBothAreWritten) {
  WriteSet(2, {}, dir / "old.bin");
  const TKestrixAddOutcome out = AddResultToKestrixFile(Add("old.bin"), MakeEntry(2), workingDirectory);
  EXPECT_EQ(out.BinName, (dir / "old.bin").string());
  EXPECT_EQ(out.RecordCount, 3u);

  const auto binx = ReadBinx(dir / "old.binx");
  ASSERT_EQ(binx->countMeasures(true), 3u);
  EXPECT_EQ(binx->getMeasure(0).m_vp, 1000.0);
  EXPECT_EQ(binx->getMeasure(1).m_vp, 1001.0);
  EXPECT_EQ(binx->getMeasure(2).m_channel, 2);
  const auto bin = ReadBin(dir / "old.bin");
  ASSERT_EQ(bin->countMeasures(true), 3u);
  EXPECT_EQ(bin->getMeasure(1).m_vp, 1001.0);
  EXPECT_FLOAT_EQ(static_cast<float>(bin->getMeasure(2).m_vp), 250.25f);

  // Now that the Kestrix file exists, it holds the records; the old file is written from it.
  AddResultToKestrixFile(Add("old.bin"), MakeEntry(3), workingDirectory);
  EXPECT_EQ(ReadBin(dir / "old.bin")->countMeasures(true), 4u);
  // Picking the Kestrix file leaves the old file alone.
  const std::vector<uint8_t> oldBytes = FileBytes(dir / "old.bin");
  AddResultToKestrixFile(Add("old.binx"), MakeEntry(0), workingDirectory);
  EXPECT_EQ(ReadBinx(dir / "old.binx")->countMeasures(true), 5u);
  EXPECT_EQ(FileBytes(dir / "old.bin"), oldBytes);
}

TEST_F(KestrixAddTest, ANewOldFileGetsBothFilesWithTheLowerCaseExtensions) {
  AddResultToKestrixFile(Add("New.BIN"), MakeEntry(0), workingDirectory);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"New.bin", "New.binx"}));
  EXPECT_EQ(ReadBin(dir / "New.bin")->countMeasures(true), 1u);
  EXPECT_EQ(ReadBinx(dir / "New.binx")->countMeasures(true), 1u);
}

TEST_F(KestrixAddTest, AFileThatCannotBeReadWholeIsNeverRewritten) {
  // A Kestrix file cut inside its second record, an old file cut inside its head, and a Kestrix
  // file name taken by a folder.
  WriteSet(2, dir / "cut.binx", {});
  fs::resize_file(dir / "cut.binx", fs::file_size(dir / "cut.binx") - 100);
  std::ofstream(dir / "cut.bin", std::ios::binary) << "short";
  fs::create_directory(dir / "folder.binx");
  const std::vector<uint8_t> cutBinx = FileBytes(dir / "cut.binx");

  struct Case {
    const char* picked;
    const char* logged;  // part of the log line's text
  };
  for (const Case c : {Case{"cut.binx", "data ends inside record 1"}, Case{"cut.bin", "data ends inside record 1"},
                       Case{"folder.binx", "not a regular file"}}) {
    SCOPED_TRACE(c.picked);
    const std::string before = workingDirectory;
    EXPECT_THROW(AddResultToKestrixFile(Add(c.picked), MakeEntry(0), workingDirectory), KestrixAddError);
    EXPECT_EQ(workingDirectory, before);
    const std::vector<std::string> lines = ErrorLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("AddToKestrixBinFile : ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
  }
  EXPECT_EQ(FileBytes(dir / "cut.binx"), cutBinx);
  EXPECT_EQ(FileBytes(dir / "cut.bin"), std::vector<uint8_t>({'s', 'h', 'o', 'r', 't'}));
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"cut.bin", "cut.binx", "folder.binx"}));

  // The old file alone, cut inside its head: the Kestrix file is not created from nothing.
  fs::remove(dir / "cut.binx");
  EXPECT_THROW(AddResultToKestrixFile(Add("cut.bin"), MakeEntry(0), workingDirectory), KestrixAddError);
  EXPECT_NE(ErrorLines().back().find("data ends inside the file head"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "cut.binx"));
}

TEST_F(KestrixAddTest, AnInterruptedWriteLeavesBothFilesAsTheyWere) {
  WriteSet(3, dir / "keep.binx", dir / "keep.bin");
  const std::vector<uint8_t> binx = FileBytes(dir / "keep.binx");
  const std::vector<uint8_t> bin = FileBytes(dir / "keep.bin");

  // The disk fills up after a few bytes, in the middle of the head, of the records, or just
  // before the last bytes of the Kestrix file.
  for (int64_t limit : {int64_t{0}, int64_t{20}, int64_t{5000}, static_cast<int64_t>(binx.size())}) {
    SCOPED_TRACE(limit);
    const int64_t previous = SaveFile::setWriteLimitForTesting(limit);
    EXPECT_THROW(AddResultToKestrixFile(Add("keep.bin"), MakeEntry(0), workingDirectory), FileError);
    SaveFile::setWriteLimitForTesting(previous);
    EXPECT_EQ(FileBytes(dir / "keep.binx"), binx);
    EXPECT_EQ(FileBytes(dir / "keep.bin"), bin);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"keep.bin", "keep.binx"}));
    const std::vector<std::string> lines = ErrorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("AddToKestrixBinFile : ", 0), 0u) << lines[0];
  }
  EXPECT_TRUE(workingDirectory.empty());

  // With room again the record is added once.
  AddResultToKestrixFile(Add("keep.bin"), MakeEntry(0), workingDirectory);
  EXPECT_EQ(ReadBinx(dir / "keep.binx")->countMeasures(true), 4u);
  EXPECT_EQ(ReadBin(dir / "keep.bin")->countMeasures(true), 4u);
}

// --- the set kept across adds -------------------------------------------------------------------

TEST_F(KestrixAddTest, ASetLeavesTheBytesOfOneAddPerRecord) {
  TResultEntry empty = MakeEntry(1);
  empty.Vp = empty.Sp = empty.In = 0;
  const std::vector<TResultEntry> entries = {MakeEntry(0), empty, MakeEntry(2), MakeEntry(3)};
  struct Case {
    const char* picked;
    int binxRecords, binRecords;  // records of the files there before; -1: no file
  };
  for (const Case c : {Case{"new.binx", -1, -1}, Case{"kept.binx", 2, -1}, Case{"both.bin", 2, 2},
                       Case{"old.bin", -1, 3}}) {
    SCOPED_TRACE(c.picked);
    std::vector<std::vector<uint8_t>> files[2];
    std::string directories[2];
    for (int bySet = 0; bySet < 2; ++bySet) {
      const fs::path folder = dir / (std::string(c.picked) + (bySet ? ".set" : ".ref"));
      fs::create_directory(folder);
      const fs::path picked = folder / c.picked;
      const fs::path binx = picked.parent_path() / (picked.stem().string() + ".binx");
      const fs::path bin = picked.parent_path() / (picked.stem().string() + ".bin");
      if (c.binxRecords >= 0) WriteSet(c.binxRecords, binx, {});
      if (c.binRecords >= 0) WriteSet(c.binRecords, {}, bin);
      TKestrixAdd add{picked.string(), "I-1234@56.iab", "V-77@8.vmn", "/data/a/I-1234@56.iab", "/data/b/V-77@8.vmn"};
      std::string& wd = directories[bySet];
      if (bySet) {
        TKestrixSet set;
        set.Open(picked.string());
        for (const TResultEntry& e : entries) set.Add(add, e, wd);
        EXPECT_TRUE(set.Unsaved());
        set.Save();
        EXPECT_FALSE(set.Unsaved());
      } else {
        for (const TResultEntry& e : entries) AddResultToKestrixFile(add, e, wd);
      }
      files[bySet] = {FileBytes(binx), FileBytes(bin)};
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(directories[1], directories[0]);
  }
}

TEST_F(KestrixAddTest, ASetRefusesARecordItCouldNotSaveAndKeepsTheRest) {
  const fs::path file = dir / "refuse.binx";
  TKestrixSet set;
  set.Open(file.string());
  TKestrixAdd good{file.string(), "I-1234@56.iab", "V-77@8.vmn", "/data/I-1234@56.iab", "/data/V-77@8.vmn"};
  TKestrixAdd tooLong = good;
  tooLong.VmnName = std::string(2000, 'v') + ".vmn";
  tooLong.VmnFilePath = "/other/" + tooLong.VmnName;
  set.Add(good, MakeEntry(0), workingDirectory);
  const std::string before = workingDirectory;
  EXPECT_THROW(set.Add(tooLong, MakeEntry(1), workingDirectory), FormatError);
  EXPECT_EQ(workingDirectory, before);
  EXPECT_EQ(set.RecordCount(), 1u);
  set.Add(good, MakeEntry(2), workingDirectory);
  set.Save();

  const fs::path reference = dir / "reference.binx";
  std::string wd;
  TKestrixAdd ref = good;
  ref.FileName = reference.string();
  AddResultToKestrixFile(ref, MakeEntry(0), wd);
  AddResultToKestrixFile(ref, MakeEntry(2), wd);
  EXPECT_EQ(FileBytes(file), FileBytes(reference));
}

TEST_F(KestrixAddTest, ASetOfAnUnreadableFileRefusesEveryAddAndAFailedSaveCanBeDoneAgain) {
  WriteSet(2, dir / "cut.binx", {});
  fs::resize_file(dir / "cut.binx", fs::file_size(dir / "cut.binx") - 100);
  const std::vector<uint8_t> cut = FileBytes(dir / "cut.binx");
  TKestrixSet unreadable;
  EXPECT_THROW(unreadable.Open((dir / "cut.binx").string()), KestrixAddError);
  EXPECT_FALSE(unreadable.IsOpen());
  EXPECT_THROW(unreadable.Add(Add("cut.binx"), MakeEntry(0), workingDirectory), KestrixAddError);
  unreadable.Save();
  EXPECT_EQ(FileBytes(dir / "cut.binx"), cut);

  WriteSet(2, dir / "keep.binx", {});
  const std::vector<uint8_t> kept = FileBytes(dir / "keep.binx");
  TKestrixSet set;
  set.Open((dir / "keep.binx").string());
  set.Add(Add("keep.binx"), MakeEntry(0), workingDirectory);
  const int64_t previous = SaveFile::setWriteLimitForTesting(20);
  EXPECT_THROW(set.Save(), FileError);
  SaveFile::setWriteLimitForTesting(previous);
  EXPECT_EQ(FileBytes(dir / "keep.binx"), kept);
  EXPECT_TRUE(set.Unsaved());
  set.Save();
  EXPECT_EQ(ReadBinx(dir / "keep.binx")->countMeasures(true), 3u);
  ErrorLines();
}

// --- several writers, and adds in place ------------------------------------------------------

namespace {

std::vector<uint8_t> RewriteBytes(const fs::path& file) {
  ByteSink sink;
  ReadBinx(file)->writeBinx(sink, {}, false);
  return sink.data();
}

uint64_t InodeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes, size_t size) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(size));
}

// Records per Vmn file name.
std::map<std::string, int> RecordsByVmnName(const TMerovan& set) {
  std::map<std::string, int> names;
  for (const TData& d : set.m_tab_measure) ++names[set.m_tab_path.at(static_cast<size_t>(d.m_index_path_vmn))];
  return names;
}

}  // namespace

TEST_F(KestrixAddTest, ASaveAfterAnotherWriterAddedKeepsTheirRecordsAndAddsItsOwnAfter) {
  const fs::path file = dir / "shared.binx";
  WriteSet(2, file, {});
  TKestrixSet batch;
  batch.Open(file.string());
  std::string batchDirectory;
  batch.Add(Add("shared.binx", "/data/line1"), MakeEntry(0), batchDirectory);

  // A second program adds two records of other data files meanwhile.
  const TKestrixAdd other{file.string(), "I-9@1.iab", "V-9@1.vmn", "/data/line2/I-9@1.iab", "/data/line2/V-9@1.vmn"};
  std::string otherDirectory;
  AddResultToKestrixFile(other, MakeEntry(1), otherDirectory);
  AddResultToKestrixFile(other, MakeEntry(2), otherDirectory);

  batch.Add(Add("shared.binx", "/data/line1"), MakeEntry(3), batchDirectory);
  batch.Save();
  auto set = ReadBinx(file);
  ASSERT_EQ(set->countMeasures(true), 6u);
  std::vector<std::pair<int32_t, std::string>> records;
  for (const TData& d : set->m_tab_measure)
    records.emplace_back(d.m_channel, d.m_index_path_vmn < 0 ? "" : set->m_tab_path.at(static_cast<size_t>(d.m_index_path_vmn)));
  EXPECT_EQ(records, (std::vector<std::pair<int32_t, std::string>>{
                         {0, ""}, {0, ""}, {1, "V-9@1.vmn"}, {2, "V-9@1.vmn"}, {0, "V-77@8.vmn"}, {3, "V-77@8.vmn"}}));
  EXPECT_EQ(set->getMeasure(4).m_vmn_serial, 77);
  EXPECT_EQ(set->getDataDirectory(), "/data");
  EXPECT_EQ(FileBytes(file), RewriteBytes(file));

  // The file is now the one the batch wrote: its next save adds in place.
  const uint64_t inode = InodeOf(file);
  batch.Add(Add("shared.binx", "/data/line1"), MakeEntry(4), batchDirectory);
  batch.Save();
  EXPECT_EQ(InodeOf(file), inode);
  EXPECT_EQ(ReadBinx(file)->countMeasures(true), 7u);
  EXPECT_EQ(FileBytes(file), RewriteBytes(file));
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(KestrixAddTest, AnAddInPlaceLeavesTheBytesOfARewriteAndACutAddReadsAsBefore) {
  const fs::path file = dir / "place.binx";
  TKestrixSet kept;
  AddResultToKestrixFile(kept, Add("place.binx"), MakeEntry(0), workingDirectory);
  const std::vector<uint8_t> before = FileBytes(file);
  const uint64_t inode = InodeOf(file);
  // The same data files: the head is unchanged and the record goes in place, with the old file
  // of an old Kestrix file picked, too.
  AddResultToKestrixFile(kept, Add("place.binx"), MakeEntry(1), workingDirectory);
  const std::vector<uint8_t> after = FileBytes(file);
  EXPECT_EQ(InodeOf(file), inode);
  EXPECT_EQ(after, RewriteBytes(file));
  ASSERT_GT(after.size(), before.size());

  // A crash while the record is written, before its count: every cut reads as before (the
  // reader over the bytes, as it reads a file).
  for (size_t k = before.size(); k < after.size(); ++k) {
    std::vector<uint8_t> state = before;
    state.insert(state.end(), after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.begin() + static_cast<std::ptrdiff_t>(k));
    ByteSource in(state.data(), state.size());
    TMerovan set;
    set.readBinx(in);
    ASSERT_EQ(set.countMeasures(true), 1u) << k;
  }
  // The add made again after such a crash leaves the bytes of the add that was not cut.
  std::vector<uint8_t> state = before;
  state.insert(state.end(), after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end() - 7);
  WriteBytes(file, state, state.size());
  TKestrixSet fresh;
  AddResultToKestrixFile(fresh, Add("place.binx"), MakeEntry(1), workingDirectory);
  EXPECT_EQ(FileBytes(file), after);

  // A different folder changes the head: the file is rewritten whole.
  AddResultToKestrixFile(fresh, Add("place.binx", "/elsewhere"), MakeEntry(2), workingDirectory);
  EXPECT_NE(InodeOf(file), inode);
  EXPECT_EQ(FileBytes(file), RewriteBytes(file));
  EXPECT_EQ(ReadBinx(file)->countMeasures(true), 3u);

  // A disk that fills up during an add in place leaves the file as it was, and the record is
  // not written by the next add either.
  const std::vector<uint8_t> full = FileBytes(file);
  const int64_t previous = SaveFile::setWriteLimitForTesting(100);
  EXPECT_THROW(AddResultToKestrixFile(fresh, Add("place.binx", "/elsewhere"), MakeEntry(3), workingDirectory), FileError);
  SaveFile::setWriteLimitForTesting(previous);
  EXPECT_EQ(FileBytes(file), full);
  AddResultToKestrixFile(fresh, Add("place.binx", "/elsewhere"), MakeEntry(4), workingDirectory);
  const auto set = ReadBinx(file);
  ASSERT_EQ(set->countMeasures(true), 4u);
  EXPECT_EQ(set->getMeasure(3).m_channel, 4);
  ErrorLines();
}

// An add of a new data file writes the new head and copies the records' bytes: the bytes of a
// whole rewrite. A disk that fills up at any point of that leaves the file as it was.
TEST_F(KestrixAddTest, AnAddOfANewDataFileLeavesTheBytesOfARewriteOrTheFileAsItWas) {
  const fs::path file = dir / "grow.binx";
  TKestrixSet kept;
  for (int i = 0; i < 40; ++i) AddResultToKestrixFile(kept, Add("grow.binx"), MakeEntry(0), workingDirectory);
  const std::vector<uint8_t> before = FileBytes(file);
  auto newFile = [&](int n) {
    TKestrixAdd add = Add("grow.binx");
    add.VmnName = "V-77@" + std::to_string(100 + n) + ".vmn";
    add.VmnFilePath = "/data/line1/" + add.VmnName;
    return add;
  };
  for (const int64_t limit : {int64_t{10}, int64_t{300}, int64_t{20000}, static_cast<int64_t>(before.size())}) {
    SCOPED_TRACE(limit);
    const int64_t previous = SaveFile::setWriteLimitForTesting(limit);
    EXPECT_THROW(AddResultToKestrixFile(kept, newFile(0), MakeEntry(1), workingDirectory), FileError);
    SaveFile::setWriteLimitForTesting(previous);
    EXPECT_EQ(FileBytes(file), before);
  }
  for (int n = 1; n <= 3; ++n) {
    AddResultToKestrixFile(kept, newFile(n), MakeEntry(n), workingDirectory);
    EXPECT_EQ(FileBytes(file), RewriteBytes(file));
  }
  const auto set = ReadBinx(file);
  ASSERT_EQ(set->countMeasures(true), 43u);
  EXPECT_EQ(set->m_tab_path.back(), "V-77@103.vmn");
  EXPECT_EQ(set->getMeasure(42).m_channel, 3);
  ErrorLines();
}

// Adds of the same data files go in place; adds of a new data file each change the head, and the
// file is written anew with the records' bytes copied.
TEST_F(KestrixAddTest, KilledAtRandomMomentsOfAddsTheFileKeepsEveryAddThatWasWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // arguments after the tag
  };
  const Case cases[] = {{"in place", {}}, {"new data files", {"new"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / ("killed" + std::string(c.extra.empty() ? "" : "-new") + ".binx");
    std::mt19937 random(20261217);
    size_t records = 0;
    int adds = 0;
    while (adds < 100) {
      int out[2];
      ASSERT_EQ(::pipe(out), 0);
      std::vector<std::string> args = {KESTRIX_ADDER_PROGRAM, file.string(), "30", "K"};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      const pid_t pid = SpawnProgram(args, out[1], 2);
      ::close(out[1]);
      // Once the program adds (its start-up takes most of its time), a kill at a random moment.
      std::string reported;
      char ch = 0;
      while (reported.find('\n') == std::string::npos && ::read(out[0], &ch, 1) == 1) reported += ch;
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(random)));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      reported += ReadAllFrom(out[0]);
      ::close(out[0]);
      const auto written = static_cast<size_t>(std::count(reported.begin(), reported.end(), '\n'));
      // Every add reported is there; the add under way when the kill came may be there too.
      const auto set = ReadBinx(file);
      const size_t now = set->countMeasures(true);
      ASSERT_GE(now, records + written) << reported;
      ASSERT_LE(now, records + written + 1) << reported;
      for (size_t i = 0; i < now; ++i) {
        const TData& d = set->getMeasure(static_cast<unsigned>(i));
        ASSERT_EQ(d.m_channel, 0);
        ASSERT_GE(d.m_index_path_vmn, 0);
        ASSERT_LT(static_cast<size_t>(d.m_index_path_vmn), set->m_tab_path.size());
      }
      records = now;
      adds += static_cast<int>(written) + 1;
    }
    // A kill may have left a record written without its count, or a temporary file; an add that
    // ends drops them.
    std::vector<std::string> last = {KESTRIX_ADDER_PROGRAM, file.string(), "1", "K"};
    last.insert(last.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(RunProgram(last).status, 0);
    EXPECT_EQ(ReadBinx(file)->countMeasures(true), records + 1);
    EXPECT_EQ(FileBytes(file), RewriteBytes(file));
  }
  size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    leftovers += entry.path().extension() == ".tmp" ? 1 : 0;
  EXPECT_EQ(leftovers, 0u);
}

// Two batches and a program adding single records, all at once on the same Kestrix file: every
// record of every writer is in it, and it reads whole.
TEST_F(KestrixAddTest, TwoBatchesAndASingleAdderAtOnceLoseNoRecord) {
  recgen::RecordParams p;
  p.timeBaseMs = 500;
  p.startFrames = {2000};
  p.channels = std::vector<recgen::ChannelSignal>(3);
  for (const char* pair : {"IN0001", "VA0002", "IN0003", "VB0004"}) recgen::WriteRecordPair(p, dir / pair);
  const std::vector<std::string> batchA = {(dir / "IN0001.iab").string(), (dir / "IN0001.vmn").string(),
                                           (dir / "VA0002.vmn").string()};
  const std::vector<std::string> batchB = {(dir / "IN0003.iab").string(), (dir / "IN0003.vmn").string(),
                                           (dir / "VB0004.vmn").string()};
  auto batchArgs = [](const fs::path& out, const std::vector<std::string>& files) {
    std::vector<std::string> args = {RECBATCH_PROGRAM, "--kestrix", out.string()};
    args.insert(args.end(), files.begin(), files.end());
    return args;
  };
  constexpr int kSingles = 12;
  // What each writer adds alone.
  std::map<std::string, int> expected;
  for (const auto& files : {batchA, batchB}) {
    const fs::path alone = dir / "alone.binx";
    fs::remove(alone);
    ASSERT_EQ(RunProgram(batchArgs(alone, files)).status, 0);
    for (const auto& [name, n] : RecordsByVmnName(*ReadBinx(alone))) expected[name] += n;
  }
  expected["S.vmn"] = kSingles;
  ASSERT_EQ(expected.size(), 5u);

  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    const fs::path shared = dir / ("shared" + std::to_string(trial) + ".binx");
    const pid_t a = SpawnProgram(batchArgs(shared, batchA), quiet, 2);
    const pid_t single = SpawnProgram({KESTRIX_ADDER_PROGRAM, shared.string(), std::to_string(kSingles), "S"}, quiet, 2);
    const pid_t b = SpawnProgram(batchArgs(shared, batchB), quiet, 2);
    EXPECT_EQ(WaitProgram(a), 0);
    EXPECT_EQ(WaitProgram(single), 0);
    EXPECT_EQ(WaitProgram(b), 0);
    EXPECT_EQ(RecordsByVmnName(*ReadBinx(shared)), expected);
    EXPECT_EQ(FileBytes(shared), RewriteBytes(shared));
  }
  ::close(quiet);
  ErrorLines();
}

// --- the media of the field: a flush that fails, a mount without locks, a write-protected file ---

namespace {

std::vector<int32_t> Channels(const TMerovan& set) {
  std::vector<int32_t> channels;
  for (const TData& d : set.m_tab_measure) channels.push_back(d.m_channel);
  return channels;
}

}  // namespace

TEST_F(KestrixAddTest, AFailedSaveSaysWhereTheRecordsAreAndTheNextSaveWritesEachOnce) {
  // Two records saved, two more added and their save failed at one point of its path, then one
  // more added and saved. A save whose head is unchanged writes in place: records (pwrite 1,
  // fdatasync 1), then the count (pwrite 2, fdatasync 2). A save with a new data file name
  // rewrites through a temporary file: its flush (fsync 1), its rename (rename 1), its folder's
  // flush (fsync 2). With an old file picked, the old file is committed first (fsync 1 and 2,
  // rename 1), then the Kestrix file (fsync 3 and 4, rename 2), or in place between the records
  // and the count. The message says what the files then hold, and the next save writes every
  // record once.
  enum Fault { WriteLimit, Pwrite, Fdatasync, Fsync, Rename };
  struct Case {
    const char* point;
    bool old;       // an old file picked: both files written
    bool rewrite;   // a new data file name changes the head
    Fault fault;
    int call;
    size_t binxAfter, binAfter;  // records in each file after the failure
    const char* says;
  };
  const char* unchanged = "(the file was left unchanged)";
  const char* inFile = "(the new records are in the file, but the disk did not confirm them)";
  const char* oldOnly = "(the new records are in the old file only; the Kestrix file was left unchanged)";
  const Case cases[] = {
      {"temporary written", false, true, WriteLimit, 0, 2, 0, unchanged},
      {"temporary flushed", false, true, Fsync, 1, 2, 0, unchanged},
      {"temporary renamed", false, true, Rename, 1, 2, 0, unchanged},
      {"folder flushed", false, true, Fsync, 2, 4, 0, inFile},
      {"in place: records written", false, false, WriteLimit, 0, 2, 0, unchanged},
      {"in place: records flushed", false, false, Fdatasync, 1, 2, 0, unchanged},
      {"in place: count written", false, false, Pwrite, 2, 2, 0, unchanged},
      {"in place: count flushed", false, false, Fdatasync, 2, 4, 0, inFile},
      {"old: temporary written", true, true, WriteLimit, 0, 2, 2, unchanged},
      {"old: temporary flushed", true, true, Fsync, 1, 2, 2, unchanged},
      {"old: temporary renamed", true, true, Rename, 1, 2, 2, unchanged},
      {"old: folder flushed", true, true, Fsync, 2, 4, 4, inFile},
      {"old: Kestrix temporary flushed", true, true, Fsync, 3, 2, 4, oldOnly},
      {"old: Kestrix temporary renamed", true, true, Rename, 2, 2, 4, oldOnly},
      {"old: Kestrix folder flushed", true, true, Fsync, 4, 4, 4, inFile},
      {"old, in place: records flushed", true, false, Fdatasync, 1, 2, 2, unchanged},
      {"old, in place: old file flushed", true, false, Fsync, 1, 2, 2, unchanged},
      {"old, in place: old file's folder flushed", true, false, Fsync, 2, 4, 4, inFile},
      {"old, in place: count written", true, false, Pwrite, 2, 2, 4, oldOnly},
      {"old, in place: count flushed", true, false, Fdatasync, 2, 4, 4, inFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    const fs::path binx = dir / "stick.binx", bin = dir / "stick.bin";
    fs::remove(binx);
    fs::remove(bin);
    const std::string picked = c.old ? "stick.bin" : "stick.binx";
    TKestrixAdd add = Add(picked);
    TKestrixSet set;
    set.Open((dir / picked).string());
    for (int32_t channel : {0, 1}) set.Add(add, MakeEntry(channel), workingDirectory);
    set.Save();
    if (c.rewrite) add.VmnName = "V-77@9.vmn";
    for (int32_t channel : {2, 3}) set.Add(add, MakeEntry(channel), workingDirectory);
    {
      filefaults::ScopedFileFaults faults;
      int64_t previous = -1;
      switch (c.fault) {
        case WriteLimit: previous = SaveFile::setWriteLimitForTesting(0); break;
        case Pwrite: filefaults::FailPwrite(c.call, EIO); break;
        case Fdatasync: filefaults::FailFlush(c.call, EIO); break;
        case Fsync: filefaults::FailFsync(c.call, EIO); break;
        case Rename: filefaults::FailRename(c.call, EIO); break;
      }
      try {
        set.Save();
        ADD_FAILURE() << "the save did not fail";
      } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
      SaveFile::setWriteLimitForTesting(previous);
    }
    EXPECT_EQ(ReadBinx(binx)->countMeasures(true), c.binxAfter);
    if (c.old) {
      EXPECT_EQ(ReadBin(bin)->countMeasures(true), c.binAfter);
    }
    set.Add(add, MakeEntry(4), workingDirectory);
    set.Save();
    EXPECT_EQ(Channels(*ReadBinx(binx)), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    if (c.old) {
      EXPECT_EQ(ReadBin(bin)->countMeasures(true), 5u);
    }
    EXPECT_FALSE(set.Unsaved());
    EXPECT_EQ(FileBytes(binx), RewriteBytes(binx));
    EXPECT_EQ(FolderEntries(dir.path()), c.old ? (std::vector<std::string>{"stick.bin", "stick.binx"})
                                               : (std::vector<std::string>{"stick.binx"}));
    ErrorLines();
  }
}

TEST_F(KestrixAddTest, WhereTheFileSystemKeepsNoLocksAddsGoOnWithOneWarningAndLeaveNoEmptyFile) {
  for (int error : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    filefaults::ScopedFileFaults faults;
    filefaults::FailLocks(error);
    const fs::path file = dir / "share.binx";
    fs::remove(file);
    TKestrixSet set;
    AddResultToKestrixFile(set, Add("share.binx"), MakeEntry(0), workingDirectory);
    const std::string warning = set.TakeLockWarning();
    EXPECT_NE(warning.find("keeps no locks (" + std::string(std::strerror(error)) + ")"), std::string::npos) << warning;
    AddResultToKestrixFile(set, Add("share.binx"), MakeEntry(1), workingDirectory);
    EXPECT_EQ(set.TakeLockWarning(), "");
    EXPECT_EQ(Channels(*ReadBinx(file)), (std::vector<int32_t>{0, 1}));

    // The changed-file check stays: another writer's records are kept.
    AddResultToKestrixFile(Add("share.binx"), MakeEntry(2), workingDirectory);
    AddResultToKestrixFile(set, Add("share.binx"), MakeEntry(3), workingDirectory);
    EXPECT_EQ(Channels(*ReadBinx(file)), (std::vector<int32_t>{0, 1, 2, 3}));

    // A failed add to a new file leaves no file behind.
    const int64_t previous = SaveFile::setWriteLimitForTesting(0);
    EXPECT_THROW(AddResultToKestrixFile(Add("new.binx"), MakeEntry(0), workingDirectory), FileError);
    SaveFile::setWriteLimitForTesting(previous);
    EXPECT_FALSE(fs::exists(dir / "new.binx"));
    ErrorLines();
  }
}

TEST_F(KestrixAddTest, AFileTheUserMayNotWriteIsRefusedAndStaysAsItWas) {
  // The Kestrix file, or the old file beside it, write-protected in a folder the user may write.
  struct Case {
    const char* picked;
    const char* protectedName;
  };
  const Case cases[] = {{"locked.binx", "locked.binx"}, {"locked.bin", "locked.binx"}, {"locked.bin", "locked.bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picked) + " " + c.protectedName);
    WriteSet(2, dir / "locked.binx", dir / "locked.bin");
    const fs::path guarded = dir / c.protectedName;
    fs::permissions(guarded, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<uint8_t> binx = FileBytes(dir / "locked.binx"), bin = FileBytes(dir / "locked.bin");
    const uint64_t inode = InodeOf(guarded);
    try {
      AddResultToKestrixFile(Add(c.picked), MakeEntry(0), workingDirectory);
      ADD_FAILURE() << "the add was not refused";
    } catch (const KestrixAddError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + guarded.string() + ": the file is read-only");
    }
    EXPECT_EQ(FileBytes(dir / "locked.binx"), binx);
    EXPECT_EQ(FileBytes(dir / "locked.bin"), bin);
    EXPECT_EQ(InodeOf(guarded), inode);
    // A batch's set refuses it when it opens the file.
    TKestrixSet set;
    EXPECT_THROW(set.Open((dir / c.picked).string()), KestrixAddError);
    fs::permissions(guarded, fs::perms::owner_write, fs::perm_options::add);
    ErrorLines();
  }
}
