/*
 * Tests for TMerovan cover writing and reading binx sets, the record repairs made while reading,
 * error handling, progress reporting, polarity alignment, ddmm conversion and the ByteSink and
 * walk helpers. Kestrix files are built byte by byte with Head and KestrixFile, so each test
 * controls the exact layout the reader sees. ErrorLog drains the VelmoraLogger queue and keeps
 * only error lines. Progress records every progress call in order, and MessagePump counts calls of
 * the process-messages hook while it lives. Most tests write a file into a TempDir, read it into a
 * fresh TMerovan and compare fields or bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "ApplicationHooks.h"
#include "ByteStream.h"
#include "DateTime.h"
#include "LibraryError.h"
#include "Merovan.h"
#include "SaveFile.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace {

// Error lines logged from now on.
class ErrorLog {
 public:
  // Drains whatever is already queued, so a later take() returns only lines logged after this log
  // was made.
  ErrorLog() { take(); }
  // Pops every queued message and keeps only the Error texts, so each call empties the whole
  // queue, and warnings or infos popped here are lost to later takes.
  std::vector<std::string> take() {
    std::vector<std::string> lines;
    while (VelmoraLogger::hasMessages()) {
      const VelmoraLogger::LogMessage m = VelmoraLogger::getInstance().popMessage();
      if (m.severity == VelmoraLogger::Error) lines.push_back(m.text);
    }
    return lines;
  }
};

// A record on a line A = 0, M = 1, N = 2, B = 3 (K = 2 pi) with a current.
TData LineRecord(double vp) {
  // One unit of current, and electrodes at x = 0, 1, 2 and 3, give AM = 1, AN = 2, BM = 2 and BN =
  // 1. Then K = 2π / (1 − 1/2 − 1/2 + 1) = 2π, which the coef K tests below expect.
  TData d;
  d.setIn(1);
  d.setVp(vp);
  // Electrodes 1, 2 and 3 are placed at x = 3, 1 and 2, and the remaining electrode is left at its
  // default position.
  d.setElectrodeXY(1, 3, 0);
  d.setElectrodeXY(2, 1, 0);
  d.setElectrodeXY(3, 2, 0);
  return d;
}

// A Kestrix file head built byte by byte: version word, system code, optional head code and
// values, title, directory, paths, texts; the record count and records follow.
ByteSink& Head(ByteSink& b, uint32_t versionWord, bool headCode, const std::vector<std::string>& paths = {}) {
  // Writes the version word, then system code 5. The head code 7 and the three int16 values 1, 2
  // and 3 are written only when headCode is set. Each text is an int32 length followed by its
  // bytes, with no terminator. The path count and the paths come next, then a text count of 0. The
  // caller must still append the record count.
  b.u32(versionWord);
  b.u8(5);  // system code
  if (headCode) {
    b.u8(7);
    b.i16(1), b.i16(2), b.i16(3);
  }
  auto text = [&b](const std::string& t) {
    b.i32(static_cast<int32_t>(t.size()));
    b.bytes(t.data(), t.size());
  };
  text("title");
  text("dir");
  b.i32(static_cast<int32_t>(paths.size()));
  for (const std::string& p : paths) text(p);
  b.i32(0);
  return b;
}

// A whole Kestrix file with the given records (written by TData::write) under the given paths.
std::vector<uint8_t> KestrixFile(std::vector<TData> records, const std::vector<std::string>& paths = {}) {
  ByteSink b;
  // Version word 6 with a head code is the layout the reader expects for current files. The record
  // count follows the head, and each record then serialises itself.
  Head(b, 6, true, paths).i32(static_cast<int32_t>(records.size()));
  for (TData& r : records) r.write(b);
  return b.data();
}

// Records every call as a string in call order. getStep and isActive return what the reader last
// set, so the reader's stepping depends on the active flag the test puts in first.
class Progress : public TProgressBarInterfaceFrm {
 public:
  std::vector<std::string> calls;
  int32_t step = 0, active = 0;
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void setMax(int32_t n) override { calls.push_back("setMax " + std::to_string(n)); }
  void setPosition(int32_t n) override { calls.push_back("setPosition " + std::to_string(n)); }
  void setStep(int32_t n) override {
    step = n;
    calls.push_back("setStep " + std::to_string(n));
  }
  void setActive(int32_t n) override {
    active = n;
    calls.push_back("setActive " + std::to_string(n));
  }
  int32_t getMax() override { return 0; }
  int32_t getStep() override { return step; }
  int32_t getPosition() override { return 0; }
  int32_t isActive() override { return active; }
  void stepIt() override { calls.push_back("stepIt"); }
};

// Counts the calls of the process-messages hook while it lives.
class MessagePump {
 public:
  // Installs a counting hook and keeps the previous one, which the destructor puts back. Only
  // calls made while this object lives are counted, so it must outlive the read under test.
  MessagePump() : previous_(library::SetProcessMessagesHook([this] { ++count; })) {}
  ~MessagePump() { library::SetProcessMessagesHook(previous_); }
  int count = 0;

 private:
  library::ProcessMessagesHook previous_;
};

}  // namespace

TEST(TMerovanFile, EmptySetIs32Bytes) {
  TempDir dir;
  TMerovan set;
  set.saveBinx((dir / "a.binx").string(), 0, TMerovan::kAllRecords, false);
  // The empty head is 4 bytes of version word 6, 1 byte of system code 14 (0x0E) and 1 byte of
  // head code 0. Six bytes hold the three int16 head values. Then come int32 counts for the title,
  // directory, paths, texts and records. That gives 4 + 1 + 1 + 6 + 5 × 4 = 32 bytes.
  std::vector<uint8_t> expected = {0x06, 0, 0, 0, 0x0E, 0};
  expected.resize(32, 0);
  EXPECT_EQ(FileBytes(dir / "a.binx"), expected);

  // The format flag is written into the top byte of the version word, giving 0x01000006 in
  // little-endian order. The size of the file does not change.
  set.m_format_flag = 1;
  set.saveBinx((dir / "a.binx").string(), 0, TMerovan::kAllRecords, false);
  const std::vector<uint8_t> flagged = FileBytes(dir / "a.binx");
  ASSERT_EQ(flagged.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(flagged.begin(), flagged.begin() + 4), (std::vector<uint8_t>{6, 0, 0, 1}));
}

TEST(TMerovanFile, VersionWordDecidesTheHeadCode) {
  struct Case {
    uint32_t word;
    bool storesHeadCode;
    uint8_t formatFlag;
  };
  // A set top byte reads back as format flag 1, whether it is 0x80 or 0x01. A head code and head
  // values are present only when the rest of the word is 6 or more. Words 3 and 5 carry neither.
  const Case cases[] = {{0x80000003u, false, 1}, {5, false, 0}, {6, true, 0}, {7, true, 0}, {0x01000006u, true, 1}};
  TempDir dir;
  for (const Case& c : cases) {
    ByteSink b;
    Head(b, c.word, c.storesHeadCode).i32(0);
    WriteBytes(dir / "v.binx", b.data());
    TMerovan set;
    set.read((dir / "v.binx").string(), nullptr);
    EXPECT_EQ(set.m_format_flag, c.formatFlag) << std::hex << c.word;
    EXPECT_EQ(set.m_system_code.get(), 5) << std::hex << c.word;
    EXPECT_EQ(set.m_head_code, c.storesHeadCode ? 7 : 0) << std::hex << c.word;
    // Without a stored head code the head values stay 0.
    EXPECT_EQ(set.m_head_values[2], c.storesHeadCode ? 3 : 0) << std::hex << c.word;
    EXPECT_EQ(set.m_title, "title") << std::hex << c.word;
    EXPECT_EQ(set.getDataDirectory(), "dir") << std::hex << c.word;
  }
}

TEST(TMerovanFile, SaveBinxWritesTheChosenRange) {
  struct Case {
    unsigned first, last;
    bool skipIgnored;
    std::vector<double> vps;
  };
  // Ranges are inclusive. {1, 1} writes record 1 even though it is ignored, because skipIgnored is
  // false. A first index after the last one restarts at 0. A last index past the end is clipped,
  // so {2, 10} gives only record 2.
  const Case cases[] = {{1, 1, false, {2}},
                        {5, 2, false, {1, 2, 3}},  // first after last: from 0
                        {0, TMerovan::kAllRecords, true, {1, 3}},
                        {2, 10, false, {3}},
                        {0, TMerovan::kAllRecords, false, {1, 2, 3}}};
  TempDir dir;
  for (const Case& c : cases) {
    TMerovan set;
    for (double vp : {1.0, 2.0, 3.0}) set.addMeasure(LineRecord(vp));
    // The record with vp 2 is the ignored one that skipIgnored drops.
    set.getMeasure(1).setIgnore(1);
    set.saveBinx((dir / "r.binx").string(), c.first, c.last, c.skipIgnored);
    TMerovan back;
    back.read((dir / "r.binx").string(), nullptr);
    std::vector<double> vps;
    for (const TData& d : back.m_tab_measure) vps.push_back(d.getVp());
    EXPECT_EQ(vps, c.vps) << c.first << ".." << c.last;
  }
}

TEST(TMerovanFile, WrittenSetReadsBackEqualRecordByRecord) {
  TempDir dir;
  TMerovan set;
  set.m_head_code = 3;
  set.m_head_values = {-1, 0, 32767};
  set.m_title = "Line 4";
  set.setDataDirectory("/data/line4");
  // A 1023-byte text survives the round trip, while a 1024-byte title is refused in
  // FailedWriteLeavesTheTargetAsItWas.
  set.m_tab_text = {"note one", std::string(1023, 'n')};
  for (int i = 0; i < 5; ++i) {
    TData d = LineRecord(10.0 * i - 20);
    d.setCoefK(2 * std::numbers::pi);
    d.setDateTime(45000.0 + i / 24.0);
    d.m_date_time_i = 45000.0 + i / 24.0;
    // getPathIndex appends each new name, so the five records fill the path table with ten
    // distinct paths.
    d.setIndexPathIab(set.getPathIndex("I-12@" + std::to_string(i)));
    d.setIndexPathVmn(set.getPathIndex("V-34@" + std::to_string(i)));
    d.setIabSerial(12);
    d.setVmnSerial(34);
    d.setIabFileNumber(i);
    d.setVmnFileNumber(i);
    d.setMeasureFileName("m" + std::to_string(i));
    d.m_values = {static_cast<uint64_t>(i), 100};
    d.setWindowValue(4, 1.5 * i, d.getVp());
    d.m_windows[2][7] = -i;
    d.tab_raw.set(799, static_cast<float>(i));
    d.m_misc_48 = static_cast<uint64_t>(i);
    d.setIgnore(i == 3 ? 1 : 0);
    set.addMeasure(d);
  }
  const std::string name = (dir / "set.binx").string();
  set.saveBinx(name, 0, TMerovan::kAllRecords, false);

  TMerovan back;
  back.read(name, nullptr);
  // The system code is never set here and comes back as the default, 14.
  EXPECT_EQ(back.m_system_code.get(), 14);
  EXPECT_EQ(back.m_head_code, 3);
  EXPECT_EQ(back.m_head_values, set.m_head_values);
  EXPECT_EQ(back.m_title, set.m_title);
  EXPECT_EQ(back.getDataDirectory(), "/data/line4");
  EXPECT_EQ(back.m_tab_path, set.m_tab_path);
  EXPECT_EQ(back.m_tab_text, set.m_tab_text);
  // countMeasures(true) counts every record. countMeasures(false) leaves out the ignored record 3,
  // giving 4.
  ASSERT_EQ(back.countMeasures(true), 5u);
  EXPECT_EQ(back.countMeasures(false), 4u);
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(back.getMeasure(i), set.getMeasure(i)) << "record " << i;

  // A second read adds to the set.
  back.read(name, nullptr);
  // Reading the same file again appends its ten paths a second time rather than matching the
  // existing names, so the table reaches 20.
  EXPECT_EQ(back.countMeasures(true), 10u);
  EXPECT_EQ(back.m_tab_path.size(), 20u);
}

TEST(TMerovan, TablesAndLookups) {
  TMerovan set;
  EXPECT_EQ(set.m_system_code.get(), 14);
  // getPathIndex returns the index of an existing name or appends the name and returns its new
  // index. The comparison is case-sensitive, so "A" gets index 2.
  EXPECT_EQ(set.getPathIndex("a"), 0);
  EXPECT_EQ(set.getPathIndex("b"), 1);
  EXPECT_EQ(set.getPathIndex("a"), 0);
  EXPECT_EQ(set.m_tab_path, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(set.getPathIndex("A"), 2);  // byte for byte
  set.addMeasure(LineRecord(1));
  try {
    // Only one record exists, so index 1 is out of range and throws IndexError with the vector
    // subscript message.
    set.getMeasure(1);
    FAIL();
  } catch (const IndexError& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
  set.m_tab_measure[0].setCoefK(0);
  // A K of zero is recomputed from the electrode geometry, giving 2π for the line record.
  set.updateAllCoefK();
  EXPECT_NEAR(set.getMeasure(0).getCoefK(), 2 * std::numbers::pi, 1e-12);
}

TEST(TMerovanFile, ReadFillsAMissingGeometricFactor) {
  TempDir dir;
  TData zero = LineRecord(1);
  TData kept = LineRecord(1);
  kept.setCoefK(12.5);
  WriteBytes(dir / "k.binx", KestrixFile({zero, kept}));
  TMerovan set;
  set.read((dir / "k.binx").string(), nullptr);
  // Reading recomputes a stored K of 0 from the geometry (2π here) and keeps a nonzero K such as
  // 12.5 unchanged.
  EXPECT_NEAR(set.getMeasure(0).getCoefK(), 2 * std::numbers::pi, 1e-12);
  EXPECT_EQ(set.getMeasure(1).getCoefK(), 12.5);
}

TEST(TMerovanFile, SerialsAndNumbersFromFileNames) {
  struct Case {
    std::string iab, vmn;
    int16_t iabSerial;
    int32_t iabNumber;
    int16_t vmnSerial;
    int32_t vmnNumber;
  };
  const Case cases[] = {
      {"I-1234@56", "V-77@8.vmn", 1234, 56, 77, 8},
      {"I1234", "V 12@5", 0, 0, 0, 0},          // no dash and at sign: nothing
      {" I - 1234 @ 56", "", 1234, 56, 0, 0},   // white space is skipped before each item
      {"I-99999@1", "V-5@x", 0, 0, 0, 0},       // serial beyond 16 bits; number missing
      {"I-@1-", "V--3@-4", 0, 0, -3, -4},
  };
  TempDir dir;
  for (const Case& c : cases) {
    TData d = LineRecord(1);
    // The record points at paths 0 and 1 of the file's path table, which hold c.iab and c.vmn.
    d.setIndexPathIab(0);
    d.setIndexPathVmn(1);
    WriteBytes(dir / "s.binx", KestrixFile({d}, {c.iab, c.vmn}));
    TMerovan set;
    set.read((dir / "s.binx").string(), nullptr);
    const TData& r = set.getMeasure(0);
    EXPECT_EQ(r.m_iab_serial, c.iabSerial) << c.iab;
    EXPECT_EQ(r.getIabFileNumber(), c.iabNumber) << c.iab;
    EXPECT_EQ(r.m_vmn_serial, c.vmnSerial) << c.vmn;
    EXPECT_EQ(r.getVmnFileNumber(), c.vmnNumber) << c.vmn;
  }

  // A record that already carries a number is left alone.
  TData numbered = LineRecord(1);
  numbered.setIndexPathIab(0);
  // A Vmn file number of 3 blocks the repair for the whole record, so the Iab serial stays 0 even
  // though its name would give 1234.
  numbered.setVmnFileNumber(3);
  WriteBytes(dir / "s.binx", KestrixFile({numbered}, {"I-1234@56"}));
  TMerovan set;
  set.read((dir / "s.binx").string(), nullptr);
  EXPECT_EQ(set.getMeasure(0).m_iab_serial, 0);
}

TEST(TMerovanFile, IabDateFromTheFileName) {
  using platform::EncodeDate;
  using platform::EncodeTime;
  struct Case {
    std::string path;
    double dateTimeI;  // expected
    std::string error;  // expected error line, or empty
  };
  const std::string prefix = "operator>> : set date time from iab filename";
  // The 17 characters after the at sign are read as month, day and two-digit year, a separator,
  // then hour, minute and second. "011526_101530" is 15 January 2026, 10:15:30. In " 1 500x 0 0 0"
  // each two-character field skips its leading blank, and the separator is not checked, which
  // gives 5 January 2000 at midnight. A field that fails to encode or parse logs the prefixed
  // message, keeps the record and leaves the date at 0.
  const Case cases[] = {
      {"I-1@011526_101530.iab", EncodeDate(2026, 1, 15) + EncodeTime(10, 15, 30, 0), ""},
      {"I-1@123195_235959.iab", EncodeDate(1995, 12, 31) + EncodeTime(23, 59, 59, 0), ""},
      {"I-1@ 1 500x 0 0 0.iab", EncodeDate(2000, 1, 5), ""},   // blanks before the digits
      {"I-1@011526_101530.iabx", 0, ""},                          // not 17 characters after the at sign
      {"I-1@131526_101530.iab", 0, prefix + "Invalid argument to date encode\n"},
      {"I-1@023026_101530.iab", 0, prefix + "Invalid argument to date encode\n"},
      {"I-1@011526_251530.iab", 0, prefix + "Invalid argument to time encode\n"},
      {"I-1@0115xx_101530.iab", 0, prefix + "invalid stoi argument\n"},
      {"I-1@0115-5_101530.iab", 0, prefix + "Invalid argument to date encode\n"},
  };
  TempDir dir;
  // The log is created once before the loop. Each take() empties it, so every case sees only its
  // own error line.
  ErrorLog log;
  for (const Case& c : cases) {
    TData d = LineRecord(1);
    d.setIndexPathIab(0);
    WriteBytes(dir / "d.binx", KestrixFile({d}, {c.path}));
    TMerovan set;
    set.read((dir / "d.binx").string(), nullptr);
    ASSERT_EQ(set.countMeasures(true), 1u) << c.path;  // the record is kept in every case
    EXPECT_EQ(set.getMeasure(0).m_date_time_i, c.dateTimeI) << c.path;
    const std::vector<std::string> lines = log.take();
    EXPECT_EQ(lines, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error}) << c.path;
  }

  // A record that has its date keeps it.
  TData dated = LineRecord(1);
  dated.setIndexPathIab(0);
  // A nonzero Iab date is never overwritten by the date in the file name.
  dated.m_date_time_i = 40000.5;
  WriteBytes(dir / "d.binx", KestrixFile({dated}, {"I-1@011526_101530.iab"}));
  TMerovan set;
  set.read((dir / "d.binx").string(), nullptr);
  EXPECT_EQ(set.getMeasure(0).m_date_time_i, 40000.5);
}

TEST(TMerovanFile, PathIndexPastTheTableIsLoggedAndTheRecordKept) {
  TempDir dir;
  TData d = LineRecord(1);
  // Iab index 5 is past the one-entry path table. Both Iab repairs log the subscript error, while
  // the Vmn side still reads 3 and 4 from "V-3@4".
  d.setIndexPathIab(5);
  d.setIndexPathVmn(0);
  WriteBytes(dir / "p.binx", KestrixFile({d}, {"V-3@4"}));
  ErrorLog log;
  TMerovan set;
  set.read((dir / "p.binx").string(), nullptr);
  ASSERT_EQ(set.countMeasures(true), 1u);
  EXPECT_EQ(set.getMeasure(0).getVmnFileNumber(), 4);  // the Vmn side still repaired
  // Each logged line joins the prefix and the exception text with no separator between them.
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "operator>> : set serial from iab filenameinvalid vector<T> subscript\n",
                            "operator>> : set date time from iab filenameinvalid vector<T> subscript\n"}));
}

TEST(TMerovanFile, MissingEmptyAndUnreadableFiles) {
  TempDir dir;
  TMerovan set;
  set.addMeasure(LineRecord(1));
  // A missing file is a no-op and throws nothing. Every failure below also leaves the existing
  // record in place.
  set.read((dir / "none.binx").string(), nullptr);  // no such file: nothing happens
  EXPECT_EQ(set.countMeasures(true), 1u);
  try {
    set.read("", nullptr);
    FAIL();
  } catch (const LibraryError& e) {
    EXPECT_STREQ(e.what(), "file name is empty");
  }
  std::filesystem::create_directory(dir / "folder.binx");
  // A directory with a binx name cannot be read as a file, so read throws FileError.
  EXPECT_THROW(set.read((dir / "folder.binx").string(), nullptr), FileError);
  EXPECT_EQ(set.countMeasures(true), 1u);

  // A file of no bytes holds no records; a path through a file is no missing file but an error.
  WriteBytes(dir / "touched.binx", {});
  set.read((dir / "touched.binx").string(), nullptr);
  EXPECT_EQ(set.countMeasures(true), 1u);
  // Writes only record 0 (first 0, last 0). The resulting file is then used as a directory in the
  // next path.
  set.saveBinx((dir / "good.binx").string(), 0, 0, false);
  try {
    set.read((dir / "good.binx" / "x.binx").string(), nullptr);
    ADD_FAILURE() << "a path through a file read as a missing file";
  } catch (const FileError& e) {
    // The FileError message names the path that failed.
    EXPECT_NE(std::string(e.what()).find("x.binx"), std::string::npos) << e.what();
  }
  EXPECT_EQ(set.countMeasures(true), 1u);
}

TEST(TMerovanFile, MalformedHeadsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto head = [](int32_t titleCount, int32_t pathCount, int32_t textCount, int32_t recordCount) {
    ByteSink b;
    // The head is version 6, system code 14, head code 0 and six zero bytes for the head values.
    // Then come the title count and that many zero bytes, a directory count of 0, and the path,
    // text and record counts.
    b.u32(6), b.u8(14), b.u8(0), b.zeros(6);
    b.i32(titleCount);
    b.zeros(static_cast<size_t>(std::max(titleCount, 0)));
    b.i32(0);
    b.i32(pathCount);
    b.i32(textCount);
    b.i32(recordCount);
    return b.data();
  };
  cases.push_back({"title of 1024 bytes", head(1024, 0, 0, 0)});
  cases.push_back({"negative title count", head(-1, 0, 0, 0)});
  // A three-byte title with nothing after the counts leaves far fewer bytes than 1000 paths need.
  cases.push_back({"path count beyond the file", head(3, 1000, 0, 0)});
  cases.push_back({"text count beyond the file", head(3, 0, 2, 0)});
  cases.push_back({"record count beyond the file", head(3, 0, 0, 1)});
  cases.push_back({"negative record count", head(3, 0, 0, -5)});
  cases.push_back({"cut inside the head", {6, 0, 0, 0, 14}});
  cases.push_back({"cut after the version word", {6, 0, 0, 0}});
  cases.push_back({"one byte", {6}});
  TempDir dir;
  for (const Case& c : cases) {
    WriteBytes(dir / "bad.binx", c.bytes);
    TMerovan set;
    set.m_title = "before";
    try {
      set.read((dir / "bad.binx").string(), nullptr);
      ADD_FAILURE() << c.what;
    } catch (const FormatError& e) {
      // Every refusal is a FormatError whose message names the file.
      EXPECT_NE(std::string(e.what()).find("bad.binx"), std::string::npos) << c.what << ": " << e.what();
    }
    // A refused head changes neither the title nor the path table, so nothing from the head is
    // stored until the head has been checked.
    EXPECT_EQ(set.m_title, "before") << c.what;
    EXPECT_TRUE(set.m_tab_path.empty()) << c.what;
  }
}

TEST(TMerovanFile, ListCountsLeaveRoomForWhatFollows) {
  // Two paths of at least 4 bytes each would fill the 8 bytes left, but the text count and the
  // record count must follow: the count is refused before any path is read.
  ByteSink b;
  b.u32(6), b.u8(14), b.u8(0), b.zeros(6);
  b.i32(0), b.i32(0);  // title, directory
  b.i32(2);            // path count
  b.i32(0), b.i32(0);  // what would be the texts and records counts
  // readBinx works on an in-memory source. Its message has no file name, unlike read's messages,
  // which name the file.
  ByteSource in(b.data().data(), b.data().size());
  TMerovan set;
  try {
    set.readBinx(in);
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "path count 2 larger than the file holds");
  }
  EXPECT_TRUE(set.m_tab_path.empty());
}

TEST(TMerovanFile, RecordCutShortStopsTheReadAfterTheRecordsBeforeIt) {
  TempDir dir;
  std::vector<uint8_t> bytes = KestrixFile({LineRecord(1), LineRecord(2), LineRecord(3)});
  // Cutting 100 bytes ends the data inside the third record, which is record 2 counting from 0.
  bytes.resize(bytes.size() - 100);
  WriteBytes(dir / "cut.binx", bytes);
  ErrorLog log;
  TMerovan set;
  EXPECT_THROW(set.read((dir / "cut.binx").string(), nullptr), FormatError);
  // Records completed before the cut are kept even though read throws, unlike a refused head,
  // which adds nothing.
  EXPECT_EQ(set.countMeasures(true), 2u);
  EXPECT_EQ(log.take(), std::vector<std::string>{"operator>> data 2 : data ends inside record 2\n"});
}

TEST(TMerovanFile, FailedWriteLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string name = (dir / "keep.binx").string();
  TMerovan set;
  for (double vp : {1.0, 2.0}) set.addMeasure(LineRecord(vp));
  set.saveBinx(name, 0, TMerovan::kAllRecords, false);
  const std::vector<uint8_t> before = FileBytes(name);

  set.addMeasure(LineRecord(3));
  // setWriteLimitForTesting returns the previous limit, which is restored after both failures so
  // later writes are not cut short.
  const int64_t previous = SaveFile::setWriteLimitForTesting(1500);  // the disk fills up mid-write
  EXPECT_THROW(set.saveBinx(name, 0, TMerovan::kAllRecords, false), FileError);
  EXPECT_THROW(set.saveBin((dir / "keep.bin").string(), true), FileError);
  SaveFile::setWriteLimitForTesting(previous);
  // The failed saveBinx leaves the earlier file byte for byte, and the failed saveBin creates no
  // file at all.
  EXPECT_EQ(FileBytes(name), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "keep.bin"));

  // A 1025-byte measure file name and a 1024-byte title are both refused with FormatError before
  // the target is touched.
  set.getMeasure(2).setMeasureFileName(std::string(1025, 'x'));  // longer than a record stores
  EXPECT_THROW(set.saveBinx(name, 0, TMerovan::kAllRecords, false), FormatError);
  set.getMeasure(2).setMeasureFileName("");
  set.m_title = std::string(1024, 't');  // longer than a head text stores
  EXPECT_THROW(set.saveBinx(name, 0, TMerovan::kAllRecords, false), FormatError);
  set.m_title.clear();
  // Index 7 names no record, so writeBinx throws IndexError.
  EXPECT_THROW(set.writeBinx(name, {0, 7}, false), IndexError);
  EXPECT_THROW(set.saveBinx((dir / "no" / "such.binx").string(), 0, TMerovan::kAllRecords, false), FileError);
  EXPECT_EQ(FileBytes(name), before);

  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file() ? 1 : 0;
  // After all the failed writes, only keep.binx remains among the regular files in the directory.
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST(TMerovanFile, ProgressAndWindowMessages) {
  TempDir dir;
  WriteBytes(dir / "p.binx", KestrixFile(std::vector<TData>(120, LineRecord(1))));
  {
    MessagePump pump;
    TMerovan set;
    set.read((dir / "p.binx").string(), nullptr);
    // With no progress sink the reader steps nothing, so the hook runs once.
    EXPECT_EQ(pump.count, 1);  // the do-nothing sink never steps
    // After read returns, the set no longer holds the progress pointer it was given.
    EXPECT_EQ(set.m_progress, nullptr);
  }
  {
    MessagePump pump;
    Progress progress;
    progress.active = 1;
    TMerovan set;
    set.read((dir / "p.binx").string(), &progress);
    ASSERT_GE(progress.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(progress.calls.begin(), progress.calls.begin() + 3),
              (std::vector<std::string>{"setMax 120", "setPosition 0", "setStep 2"}));
    // Every second record produces one stepIt call, and each step also runs the hook once. For 120
    // records that is 60 steps and 61 hook calls.
    EXPECT_EQ(progress.calls.size(), 3u + 60u);  // records 0, 2, ..., 118
    EXPECT_EQ(pump.count, 1 + 60);
    EXPECT_EQ(set.m_progress, nullptr);
  }
  {
    Progress progress;  // inactive: no steps
    TMerovan set;
    set.read((dir / "p.binx").string(), &progress);
    // An inactive sink receives only the three setup calls and no steps.
    EXPECT_EQ(progress.calls.size(), 3u);
  }
}

TEST(TMerovan, DegreesAndMinutesToDegrees) {
  struct Case {
    double a, b, x, y;
  };
  // When both values are below 100 they are already degrees and pass through unchanged. Otherwise
  // both are read as degrees times 100 plus minutes. For example, 4530.5 becomes 45 + 30.5/60 =
  // 45.5083…, and 315 becomes 3.25. The sign applies to the whole value, so -4530 gives -45.5. 99
  // becomes 0 degrees and 99 minutes, which is 1.65. 100 gives 1.
  const Case cases[] = {
      {45.5, 3.25, 45.5, 3.25},                           // both below 100: already degrees
      {4530.5, 315.0, 45.508333333333333, 3.25},
      {-4530.0, 99.0, -45.5, 0.99 * 1.6666666666666667},  // one above 100: both converted
      {100.0, 0.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    double x, y;
    TMerovan::ddmmToDegrees(c.a, c.b, x, y);
    EXPECT_NEAR(x, c.x, 1e-12) << c.a;
    EXPECT_NEAR(y, c.y, 1e-12) << c.b;
  }
}

TEST(TMerovan, AlignPolarityWithinEachDate) {
  // Records: date, vp, stored rho sign, overload, more_measure, tx_vab.
  struct Row {
    double date, vp, rho;
    int overload = 0;
    int16_t moreMeasure = 0;
    float txVab = 0;
  };
  const double nan = std::nan("");
  const std::vector<Row> rows = {
      {1, 5, -1},        // 0: reference of date 1 (largest |vp|): rho computed +, stored - => reverse group
      {1, -2, 1},        // 1
      {2, 9, 1, 1},      // 2: overloaded, not the reference
      {2, -3, 1},        // 3: reference of date 2: computed -, stored + => reverse group
      {3, 4, -1, 0, 5},  // 4: more_measure 5: left out
      {3, 4, -1, 0, 0, 2.0f},  // 5: Tx Vab set: left out
      {nan, 6, -1},      // 6: no date: a group of its own, reversed
      {nan, 6, 1},       // 7: no date: a group of its own, kept
      {4, 7, 1, 1},      // 8: every record overloaded: the first is the reference, agrees
  };
  TMerovan set;
  for (const Row& r : rows) {
    TData d = LineRecord(r.vp);
    d.setDateTime(r.date);
    d.setRho(r.rho);
    d.setOverload(r.overload);
    d.setMoreMeasure(r.moreMeasure);
    d.setTxVab(r.txVab);
    set.addMeasure(d);
  }
  // Each date group takes its reference record and compares the sign of vp × K with its stored
  // rho. A mismatch negates vp across the whole group. In date 2, the overloaded vp 9 is passed
  // over, so -3 is the reference, and both records flip to -9 and 3. Records 4 and 5 keep vp 4
  // despite a negative rho.
  set.alignPolarity();
  const double expectedVp[] = {-5, 2, -9, 3, 4, 4, -6, 6, 7};
  for (unsigned i = 0; i < rows.size(); ++i) EXPECT_EQ(set.getMeasure(i).getVp(), expectedVp[i]) << "record " << i;
  // After the flip, rho reads as the new vp times K: -5 × 2π.
  EXPECT_NEAR(set.getMeasure(0).getRho(), -5 * 2 * std::numbers::pi, 1e-9);
}

// The sink keeps room ahead of its bytes and hands a save file about a megabyte at a time: pieces
// of every size, crossing the flush point and read back between writes, come out as written.
TEST(ByteSinkTest, PiecesComeOutAsWrittenInMemoryAndThroughASaveFile) {
  std::vector<uint8_t> expected;
  std::vector<std::vector<uint8_t>> pieces;
  // The sizes include pieces just under and well over one megabyte, so writes cross the point
  // where the sink hands bytes on. The empty piece checks that zero-length writes add nothing.
  for (const size_t size : {size_t{1}, size_t{7}, size_t{4096}, size_t{3}, size_t{(1 << 20) - 5}, size_t{3 << 20}, size_t{0}, size_t{9}}) {
    std::vector<uint8_t> piece(size);
    // Each byte is its offset plus i × 7, truncated to 8 bits, so a piece written at the wrong
    // offset shows up as a mismatch.
    for (size_t i = 0; i < size; ++i) piece[i] = static_cast<uint8_t>(expected.size() + i * 7);
    expected.insert(expected.end(), piece.begin(), piece.end());
    pieces.push_back(std::move(piece));
  }
  ByteSink memory;
  size_t at = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    // Odd pieces go through zeros(), so the expected bytes are zeroed over the same span.
    if (k % 2) {
      memory.zeros(pieces[k].size());
      std::fill(expected.begin() + static_cast<std::ptrdiff_t>(at),
                expected.begin() + static_cast<std::ptrdiff_t>(at + pieces[k].size()), 0);
    } else {
      memory.bytes(pieces[k].data(), pieces[k].size());
    }
    at += pieces[k].size();
    // The bytes are compared after every piece, not only at the end, so an error in any single
    // write is caught where it happens.
    ASSERT_EQ(memory.data(), std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(at)));
  }
  EXPECT_EQ(memory.size(), expected.size());

  TempDir dir;
  const std::filesystem::path target = dir / "sink.bin";
  {
    SaveFile file(target);
    ByteSink out(file);
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (k % 2)
        out.zeros(pieces[k].size());
      else
        out.bytes(pieces[k].data(), pieces[k].size());
    }
    // Bytes still held in the sink are pushed to the file first. The commit then makes the target
    // hold them, since the earlier tests show a failed save leaves the target unchanged.
    out.flush();
    EXPECT_EQ(out.size(), expected.size());
    file.commit();
  }
  EXPECT_EQ(FileBytes(target), expected);
}

namespace {

// Whether the set that readBinx makes of a file writes the file back byte for byte.
bool RewritesAlike(const std::vector<uint8_t>& bytes) {
  // Returns false when readBinx refuses the bytes. Otherwise the set is written back with an empty
  // index list, which writes every record, and the output must equal the input exactly.
  ByteSource in(bytes.data(), bytes.size());
  TMerovan set;
  try {
    set.readBinx(in);
  } catch (const LibraryError&) {
    return false;
  }
  ByteSink out;
  set.writeBinx(out, {}, false);
  return out.data() == bytes;
}

// walkBinx returns no value for files that would not rewrite alike. Otherwise it gives the record
// count and the byte span of the records.
std::optional<TMerovan::TRecordsWalk> Walk(const std::vector<uint8_t>& bytes) {
  ByteSource in(bytes.data(), bytes.size());
  TMerovan set;
  return set.walkBinx(in);
}

}  // namespace

// The walk says a file reads back as written exactly when reading and writing it does: each
// case is a file of one plain record and one that the reader keeps, repairs or refuses.
TEST(TMerovanFile, AWalkTellsTheFilesThatAWholeRewriteLeavesAsTheyAre) {
  // Path 0 and path 1 give serials, path 2 carries a valid date, path 3 has a date with month 13,
  // and path 4 gives serial 0 and number 0.
  const std::vector<std::string> paths = {"I-12@1.iab", "V-34@2.vmn", "I-1@011526_101530.iab", "I-1@131526_101530.iab",
                                          "I-0@0.iab"};
  // The plain record has a computed K, a date and no path references, so the reader has nothing to
  // repair in it.
  auto plain = [] {
    TData d = LineRecord(1);
    d.setCoefK(d.computeCoefK());
    d.setDateTime(45000.5);
    d.m_values = {5, 9};
    return d;
  };
  // A byte patch at an offset within the second record, the record's stored bytes given.
  using Patch = std::function<void(std::vector<uint8_t>& file, size_t start, const std::vector<uint8_t>& record)>;
  // Copies raw bytes over the second record at the given offset from its start.
  auto at = [](size_t offset, std::vector<uint8_t> bytes) -> Patch {
    return [=](std::vector<uint8_t>& file, size_t start, const std::vector<uint8_t>&) {
      std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(start + offset));
    };
  };
  // Finds the stored value pair 5 and 9 inside the record's own bytes, in native order, and
  // overwrites it at the same place in the file.
  auto values = [](uint64_t first, uint64_t second) -> Patch {
    return [=](std::vector<uint8_t>& file, size_t start, const std::vector<uint8_t>& record) {
      const uint64_t stored[2] = {5, 9};
      const auto* p = reinterpret_cast<const uint8_t*>(stored);
      const auto found = std::search(record.begin(), record.end(), p, p + sizeof stored);
      ASSERT_NE(found, record.end());
      const uint64_t patched[2] = {first, second};
      std::memcpy(file.data() + start + static_cast<size_t>(found - record.begin()), patched, sizeof patched);
    };
  };
  // Finds the count 2 followed by the first value 5, in little-endian order, and overwrites only
  // the count.
  auto valueCount = [](int32_t count) -> Patch {
    return [=](std::vector<uint8_t>& file, size_t start, const std::vector<uint8_t>& record) {
      const uint8_t stored[] = {2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};  // the count, then the first value
      const auto found = std::search(record.begin(), record.end(), std::begin(stored), std::end(stored));
      ASSERT_NE(found, record.end());
      std::memcpy(file.data() + start + static_cast<size_t>(found - record.begin()), &count, sizeof count);
    };
  };
  constexpr size_t kElArrayAt = 3480 + 4 + 12;  // with an empty measure file name
  struct Case {
    const char* what;
    std::function<void(TData&)> change;
    Patch patch;
    bool alike;
  };
  // A case is alike only when reading leaves the record exactly as written. Records the reader
  // repairs, such as a geometric K for 0, serials or a date from a name, and records with a -0 K,
  // text that stops at a zero byte, another record version, array code 24, values out of order or
  // repeated, all rewrite differently. Counts or lengths past the end make the read fail.
  const Case cases[] = {
      {"a plain record", {}, {}, true},
      {"coef_k 0 that no current gives again", [](TData& d) { d.setIn(0), d.setCoefK(0); }, {}, true},
      {"coef_k -0", [](TData& d) { d.setIn(0), d.setCoefK(-0.0); }, {}, false},
      {"coef_k 0 that the geometry fills", [](TData& d) { d.setCoefK(0); }, {}, false},
      {"a name with a zero byte", [](TData& d) { d.m_measure_file_name = std::string("a\0b", 3); }, {}, false},
      {"a last text with a zero byte", [](TData& d) { d.m_extra_text_1 = std::string("x\0", 2); }, {}, false},
      {"texts as long as they may be", [](TData& d) { d.m_sequence_file_name = d.m_extra_text_1 = std::string(1024, 's'); },
       {}, true},
      {"zero serials of a named Iab file", [](TData& d) { d.setIndexPathIab(0); }, {}, false},
      {"zero serials of a named Vmn file", [](TData& d) { d.setIndexPathVmn(1); }, {}, false},
      {"zero serials of a name that gives 0 and 0", [](TData& d) { d.setIndexPathIab(4); }, {}, true},
      {"zero serials of a path past the table", [](TData& d) { d.setIndexPathIab(99), d.setIndexPathVmn(-5); }, {}, true},
      {"a Vmn file number already there", [](TData& d) { d.setIndexPathIab(0), d.setVmnFileNumber(2); }, {}, true},
      {"an Iab serial already there", [](TData& d) { d.setIndexPathIab(0), d.m_iab_serial = 7; }, {}, true},
      {"a Vmn serial already there", [](TData& d) { d.setIndexPathVmn(1), d.m_vmn_serial = 7; }, {}, true},
      {"no Iab date and a dated Iab name", [](TData& d) { d.setIndexPathIab(2), d.setIabFileNumber(1); }, {}, false},
      {"an Iab date of -0 and a dated Iab name",
       [](TData& d) { d.setIndexPathIab(2), d.setIabFileNumber(1), d.m_date_time_i = -0.0; }, {}, false},
      {"no Iab date and a name that is no date", [](TData& d) { d.setIndexPathIab(3), d.setIabFileNumber(1); }, {}, true},
      {"an Iab date of -0 and a name that is no date",
       [](TData& d) { d.setIndexPathIab(3), d.setIabFileNumber(1), d.m_date_time_i = -0.0; }, {}, true},
      {"an older version", {}, at(0, {12, 0, 0, 0}), false},
      {"a later version", {}, at(0, {14, 0, 0, 0}), false},
      {"the last array code", [](TData& d) { d.setElArray(23); }, {}, true},
      {"an array code the reader replaces", {}, at(kElArrayAt, {24, 0}), false},
      {"values out of order", {}, values(9, 5), false},
      {"a value twice", {}, values(9, 9), false},
      {"a value count past the end", {}, valueCount(1 << 20), false},
      {"a record cut short", {}, [](std::vector<uint8_t>& file, size_t, const std::vector<uint8_t>&) { file.pop_back(); },
       false},
  };
  for (const Case& c : cases) {
    TData second = plain();
    if (c.change) c.change(second);
    ByteSink one;
    // The record is serialised on its own to learn its exact bytes and length.
    TData(second).writeChecked(one);
    const std::vector<uint8_t> record = one.data();
    std::vector<uint8_t> file = KestrixFile({plain(), second}, paths);
    // The second record is last in the file, so its start is the file size minus its own length.
    const size_t start = file.size() - record.size();
    if (c.patch) c.patch(file, start, record);
    EXPECT_EQ(RewritesAlike(file), c.alike) << c.what;
    const std::optional<TMerovan::TRecordsWalk> walk = Walk(file);
    // The walk finds a value exactly when the whole rewrite matches.
    EXPECT_EQ(walk.has_value(), c.alike) << c.what;
    if (walk) {
      EXPECT_EQ(walk->Count, 2u);
      ByteSink first;
      plain().writeChecked(first);
      // The walk spans both records, from the start of the first record to the end of the file.
      EXPECT_EQ(walk->Start, start - first.size()) << c.what;
      EXPECT_EQ(walk->End, file.size()) << c.what;
    }
  }
}
