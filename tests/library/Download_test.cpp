// The instrument link, the block download and the download exchange against the simulated
// instrument on simulated time: what reaches the buffer and the set, what the computer sends,
// each fault of the line once, Cancel in each phase, and the save.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "Instrument.h"
#include "MerovanTembra.h"
#include "Portusb.h"
#include "ScriptedDialogs.h"
#include "SimFtd2xx.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;
using instsim::InstrumentConfig;
using instsim::SimFtd2xx;

namespace {

std::vector<uint8_t> Bytes(size_t n, uint32_t seed = 7) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
  return v;
}

std::vector<std::string> Warnings() {
  std::vector<std::string> lines;
  while (VelmoraLogger::hasMessages()) {
    const VelmoraLogger::LogMessage m = VelmoraLogger::getInstance().popMessage();
    if (m.severity == VelmoraLogger::Warning) lines.push_back(m.text);
  }
  return lines;
}

// A simulated instrument installed as the driver and a link opened on it at the highest rate.
class SimLink {
 public:
  explicit SimLink(InstrumentConfig config, bool openIt = true)
      : sim(std::make_shared<SimFtd2xx>(std::move(config))), previous(platform::SetFtd2xx(sim)) {
    Warnings();
    link.setPump([this] {
      ++pumps;
      if (cancelWhen && cancelWhen()) link.close();
    });
    if (openIt) {
      EXPECT_EQ(link.open(99, TPortUSB::kHighestRate, 0), 99);
    }
  }
  ~SimLink() {
    link.close();
    platform::SetFtd2xx(previous);
  }
  instsim::Instrument& instrument() { return sim->instrument(); }

  std::shared_ptr<SimFtd2xx> sim;
  std::shared_ptr<platform::Ftd2xx> previous;
  TPortUSB link;
  std::function<bool()> cancelWhen;  // checked at every pump; true closes the link (Cancel)
  long pumps = 0;
};

InstrumentConfig BlockConfig(size_t bytes) {
  InstrumentConfig c;
  c.systemWord = TMerovanTembra::kSystemVmn;
  c.file = Bytes(bytes);
  return c;
}

InstrumentConfig StoreConfig(int system, int count) {
  InstrumentConfig c;
  c.systemWord = static_cast<uint32_t>(system);
  c.sizeWord = system == 1 ? 224 : 260;
  c.stores = instsim::MakeStores(system, count);
  return c;
}

// Runs a download; the error text when it failed, else empty.
std::string Download(SimLink& s, TMerovanTembra& set, TDownloadDisplayRecord& display, int32_t first = 0,
                     int32_t last = 44826) {
  uint32_t system = 0;
  try {
    set.download(s.link, "", first, last, &display, system);
  } catch (const DownloadError& e) {
    return e.what();
  }
  return {};
}

}  // namespace

// ---- link ----------------------------------------------------------------------------------

TEST(PortUsb, OpenWithoutDeviceAndCancelNeverCallsTheDriverOpen) {
  ScopedScriptedDialogs dialogs;
  dialogs->boxAnswers = {platform::IDCANCEL};
  SimLink s(BlockConfig(10), false);
  s.sim->m_attached = false;
  EXPECT_EQ(s.link.open(99, 9600, 0), 0);
  EXPECT_EQ(s.sim->m_openCalls, 0);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].caption, "Communication");
  EXPECT_EQ(dialogs->shown[0].text,
            "Connect USB link between computer and MEROVAN/TUNDIL,\nthen press < OK > button\n\n"
            "Warning first download : if you don't have internet check USB driver (launch linkscout or check "
            "that the ftdi_sio driver is loaded)");
}

TEST(PortUsb, HeldDeviceFailsAfter501TriesAndPermissionFailsAtOnce) {
  {
    SimLink s(BlockConfig(10), false);
    s.sim->m_held = true;
    EXPECT_EQ(s.link.open(99, 9600, 0), 0);
    EXPECT_EQ(s.sim->m_openCalls, 501);
    EXPECT_GE(s.sim->now(), 501u * 15 + 1000);
    EXPECT_EQ(s.link.openRefusal(), "");
  }
  SimLink s(BlockConfig(10), false);
  s.sim->m_noPermission = true;
  EXPECT_EQ(s.link.open(99, 9600, 0), 0);
  EXPECT_EQ(s.sim->m_openCalls, 1);
  EXPECT_EQ(s.link.openRefusal().find("No permission to open "), 0u);
  EXPECT_NE(s.link.openRefusal().find(": add your user to the group dialout and log in again"), std::string::npos);
}

TEST(PortUsb, SettersQueriesAndClosedLink) {
  SimLink s(BlockConfig(10), false);
  std::string text;
  s.link.versionText(text);
  EXPECT_EQ(text, "NA");
  uint8_t b;
  EXPECT_EQ(s.link.readBlock(&b, 1, 10), -1);
  EXPECT_THROW(s.link.getChar(), LinkError);
  EXPECT_THROW(s.link.putChar(1), LinkError);
  s.link.setParity(2);
  EXPECT_EQ(s.link.getParity(), 0);  // closed: setters do nothing

  ASSERT_EQ(s.link.open(99, 57600, 0), 99);
  EXPECT_EQ(s.link.getBaudRate(), 57600);
  s.link.setStopBits(2);
  EXPECT_EQ(s.link.getStopBits(), 2);
  EXPECT_EQ(s.link.getDataBits(), 8);
  s.link.setParity(2);
  EXPECT_EQ(s.link.getParity(), 2);
  s.link.setParity(7);
  EXPECT_EQ(s.link.getParity(), 0);
  s.link.setXonXoff(1);
  s.link.setRtsCts(1);
  EXPECT_EQ(s.link.getXonXoff(), 0);
  EXPECT_EQ(s.link.getRtsCts(), 1);
  s.link.versionText(text);
  EXPECT_EQ(text, "DRV v6.01.02\nDLL v6.04.02");
}

TEST(PortUsb, GetStringGetBlockAndWaitText) {
  SimLink s(BlockConfig(10));
  std::string text = "x";
  s.sim->inject({'A', 'B', 'C', 0x0D, 0x0A});
  EXPECT_TRUE(s.link.getString(text, 40, 15000));
  EXPECT_EQ(text, "ABC");
  EXPECT_FALSE(s.link.getString(text, 40, 15000));
  EXPECT_EQ(text, "");

  s.sim->inject({1, 2});
  uint8_t buffer[4];
  EXPECT_EQ(s.link.getBlock(buffer, 4, 1000), 2);

  const uint64_t before = s.sim->now();
  EXPECT_FALSE(s.link.waitText(":>"));
  EXPECT_GT(s.sim->now() - before, 300000u);
  s.sim->inject({'x', ':', '>'});
  EXPECT_TRUE(s.link.waitPrompt());
}

TEST(PortUsb, SendCommandNeedsTheEchoWithin78Attempts) {
  struct Case {
    int echoAttempt;
    bool commandSent;
  };
  for (const Case c : {Case{78, true}, Case{79, false}}) {
    InstrumentConfig config = BlockConfig(10);
    config.unansweredAts = c.echoAttempt - 1;
    SimLink s(config);
    EXPECT_FALSE(s.link.sendCommand(0x1B, 100));  // the instrument never answers the command
    const auto& w = s.sim->m_written;
    EXPECT_EQ(std::count(w.begin(), w.end(), 0x40), c.echoAttempt) << c.echoAttempt;
    EXPECT_EQ(std::count(w.begin(), w.end(), 0x1B) > 0, c.commandSent) << c.echoAttempt;
  }
}

TEST(PortUsb, SynchronizeFallsBackTo115200AndRestoresTheRateItWasOpenedWith) {
  InstrumentConfig slow = BlockConfig(10);
  slow.answerRate = 115200;
  SimLink s(slow);
  std::string name, speed;
  EXPECT_TRUE(s.link.synchronize(name, speed));
  EXPECT_EQ(name, "MEROVAN SIM");
  EXPECT_EQ(s.sim->m_baudRates, (std::vector<uint32_t>{273000, 115200}));

  InstrumentConfig deaf = BlockConfig(10);
  deaf.answerRate = 1;
  SimLink d(deaf);
  EXPECT_FALSE(d.link.synchronize(name, speed));
  EXPECT_EQ(d.sim->m_baudRates, (std::vector<uint32_t>{273000, 115200, 273000}));
}

// ---- block download -------------------------------------------------------------------------

TEST(BlockDownload, LengthWordsGiveTheBlockLengths) {
  struct Case {
    std::vector<uint16_t> words;
    int32_t total;
    size_t received;
    std::vector<uint16_t> requests;  // the first four
    std::string error;
  };
  const Case cases[] = {
      {{0x8400, 0x7600}, 1000, 1000, {1, 2, 3}, ""},
      {{0xFFFF, 0xFFFF}, 1000, 1000, {1, 2, 3}, ""},
      {{0x0020}, 0, 0, {1, 1}, ""},         // bits 6-15 zero: ends before any data
      {{0xFFFF}, 0, 0, {1, 1}, ""},         // a total of 0 still asks for block 1
      {{0x0C80}, 0, 50, {1, 2}, ""},        // ... and takes a block the word gives
      // A length of 0 while bytes are owed, or one above what is owed, is a bad block.
      {{0x0020}, 1000, 0, {1, 1, 1, 1}, "No good reading of block 1 in 50 attempts"},
      {{0x0C80}, 40, 0, {1, 1, 1, 1}, "No good reading of block 1 in 50 attempts"},
  };
  for (const Case& c : cases) {
    InstrumentConfig config = BlockConfig(1000);
    config.lengthWords = c.words;
    config.announcedTotal = c.total;
    config.transferOnly = true;
    SimLink s(config);
    TDownloadDisplayRecord display;
    std::string error;
    try {
      s.link.downloadBlocks(&display);
    } catch (const LibraryError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.words[0];
    if (c.error.empty()) {
      EXPECT_EQ(s.link.m_download.size(), c.received) << c.words[0];
      EXPECT_TRUE(std::equal(s.link.m_download.begin(), s.link.m_download.end(), config.file.begin()));
    }
    std::vector<uint16_t> requests = s.instrument().m_requests;
    requests.resize(std::min<size_t>(requests.size(), 4));
    EXPECT_EQ(requests, c.requests) << c.words[0];
  }
}

// The total steers the transfer and no sum covers it: it is read until two readings agree, and
// what is kept is exactly that many bytes, or nothing.
TEST(BlockDownload, TheTotalIsBelievedOnTwoReadingsAndTheRecordKeptOnlyWhole) {
  struct Case {
    const char* name;
    void (*apply)(InstrumentConfig&);
    std::string error;  // empty: the file arrives whole
  };
  using instsim::LineFault;
  const Case cases[] = {
      // The first reading's top bit flipped (negative), then a byte of the second reading lost.
      {"total misread", [](InstrumentConfig& c) { c.lineFault = {LineFault::Kind::Flip, LineFault::Direction::Sent, 4, 0x80}; }, ""},
      {"total short", [](InstrumentConfig& c) { c.lineFault = {LineFault::Kind::Lose, LineFault::Direction::Sent, 7, 1}; }, ""},
      {"total sent twice", [](InstrumentConfig& c) { c.lineFault = {LineFault::Kind::Duplicate, LineFault::Direction::Sent, 2, 1}; }, ""},
      {"negative total", [](InstrumentConfig& c) { c.announcedTotal = -1360; }, "Bad total length -1360"},
      {"a block that never comes right", [](InstrumentConfig& c) { c.badSum = 2, c.badSumSendings = 1000; },
       "No good reading of block 2 in 50 attempts"},
  };
  for (const Case& c : cases) {
    InstrumentConfig config = BlockConfig(1360);
    c.apply(config);
    config.transferOnly = true;
    SimLink s(config);
    std::string error;
    try {
      s.link.downloadBlocks(nullptr);
    } catch (const LibraryError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(s.link.m_download, config.file) << c.name;
    }
  }
}

// A length word of a full block read as 0 (0x4000 with its high bit lost): asked again, and the
// record saved whole; the same through the whole download and its save.
TEST(BlockDownload, ALengthWordReadAsZeroIsAskedAgain) {
  InstrumentConfig config = BlockConfig(1312);
  // Sent: the opening twice (echo and total), then per block the echo, the length word, the
  // data and the check word; the last block's length word is 0x4000, its high byte at:
  const uint64_t at = 2 * 5 + 2 * (2 + 2 + 528 + 2) + 2 + 1;
  config.lineFault = {instsim::LineFault::Kind::Flip, instsim::LineFault::Direction::Sent, at, 0x40};
  config.transferOnly = true;
  SimLink s(config);
  s.link.downloadBlocks(nullptr);
  EXPECT_EQ(s.link.m_download, config.file);
  EXPECT_EQ(s.instrument().m_requests, (std::vector<uint16_t>{1, 2, 3, 3, 4}));
}

TEST(BlockDownload, NumbersWrapFrom127To1) {
  InstrumentConfig config = BlockConfig(130 * 8);
  config.blockLength = 8;
  config.transferOnly = true;
  SimLink s(config);
  s.link.downloadBlocks(nullptr);
  EXPECT_EQ(s.link.m_download, config.file);
  const auto& r = s.instrument().m_requests;
  ASSERT_EQ(r.size(), 131u);
  EXPECT_EQ(r[126], 127);
  EXPECT_EQ(r[127], 1);
  EXPECT_EQ(r.back(), 4);
}

TEST(BlockDownload, EachFaultOfTheLine) {
  struct Case {
    const char* name;
    void (*apply)(InstrumentConfig&);
    std::string error;  // empty: the file arrives whole
    int labelShown;     // times the error indicator was shown
  };
  const Case cases[] = {
      {"bad sum", [](InstrumentConfig& c) { c.badSum = 3; }, "", 1},
      {"lost byte", [](InstrumentConfig& c) { c.loseByte = 3; }, "", 1},
      // The echo of the request does not come: the request is made again.
      {"silence of 6 s", [](InstrumentConfig& c) { c.silence = 3, c.silenceMs = 6000; }, "", 0},
      {"no length", [](InstrumentConfig& c) { c.noLength = true; }, "Time out Length ???", 0},
      {"cable pulled", [](InstrumentConfig& c) { c.pullAfter = 2; }, "Port err. Getcom", 0},
  };
  for (const Case& c : cases) {
    InstrumentConfig config = BlockConfig(5 * 528 + 100);
    c.apply(config);
    config.transferOnly = true;
    SimLink s(config);
    TDownloadDisplayRecord display;
    std::string error;
    try {
      s.link.downloadBlocks(&display);
    } catch (const LinkError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(s.link.m_download, config.file) << c.name;
      EXPECT_FALSE(display.m_visible) << c.name;
      EXPECT_EQ(display.m_shownCount, c.labelShown) << c.name;
      EXPECT_EQ(s.instrument().m_requests, (std::vector<uint16_t>{1, 2, 3, 3, 4, 5, 6, 7})) << c.name;
    }
  }
}

// ---- download exchange ----------------------------------------------------------------------

TEST(Download, BlockRecordKeepsTheFileAndConvertsItsResultBlocks) {
  std::vector<uint8_t> file(3 * 528, 0);
  file[0] = 'C';
  std::vector<uint8_t> store = instsim::MakeStoreRecord(2, 4);
  file[528] = 'U';
  std::copy(store.begin(), store.begin() + 11, file.begin() + 529);
  file[528 + 12] = 0x10;  // date 16 s after 1990-01-01
  std::copy(store.begin() + 12, store.end(), file.begin() + 528 + 16);
  file[2 * 528] = 'R';
  InstrumentConfig config = BlockConfig(0);
  config.file = file;
  SimLink s(config);
  TMerovanTembra set;
  TDownloadDisplayRecord display;
  EXPECT_EQ(Download(s, set, display), "");
  EXPECT_EQ(set.m_stream, file);
  ASSERT_EQ(set.m_tab_measure.size(), 1u);
  EXPECT_EQ(set.m_tab_measure[0].getMeasureFileName(), "ST4");
  EXPECT_EQ(set.m_tab_measure[0].getMoreMeasure(), 3);
  EXPECT_EQ(display.m_text, "Connected to MEROVAN SIM at 273000");

  TMerovanTembra none;
  none.readDownloadedBytes(Bytes(1000).data(), 1000);  // no 'U' block
  EXPECT_TRUE(none.m_tab_measure.empty());
}

TEST(Download, StoresOfEachSystem) {
  for (const int system : {1, 2, 3}) {
    SimLink s(StoreConfig(system, 4));
    TMerovanTembra set;
    TDownloadDisplayRecord display;
    EXPECT_EQ(Download(s, set, display, 2, 9), "") << system;
    ASSERT_EQ(set.m_tab_measure.size(), 3u) << system;  // stores 2, 3, 4
    const TData& d = set.m_tab_measure[0];
    EXPECT_EQ(d.getMeasureFileName(), "ST2");
    EXPECT_EQ(d.getMoreMeasure(), system == 1 ? 1 : 3);
    EXPECT_EQ(d.getTime(), 2000);
    EXPECT_EQ(d.getNbCren(), 12);
    EXPECT_FLOAT_EQ(static_cast<float>(d.getLatitude()), 45.5f);
    EXPECT_EQ(d.getDateTime() != 0, system == 3) << system;
    EXPECT_EQ(set.m_system_code.get(), 14);
    EXPECT_EQ(display.m_position, 3);
    // The range follows the system and size words: 02 00 00 00 09 00 00 00.
    const auto& w = s.sim->m_written;
    const std::vector<uint8_t> range{2, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_NE(std::search(w.begin(), w.end(), range.begin(), range.end()), w.end());
  }
}

TEST(Download, RefusedWordsAndAnEmptyRange) {
  InstrumentConfig bad = StoreConfig(2, 3);
  bad.sizeWord = 224;
  SimLink s(bad);
  TMerovanTembra set;
  TDownloadDisplayRecord display;
  EXPECT_EQ(Download(s, set, display), "Error on Data: 0 : Bad Version, Upload and Install new version.");

  SimLink e(StoreConfig(3, 0));
  EXPECT_EQ(Download(e, set, display), "");
  EXPECT_TRUE(set.m_tab_measure.empty());
}

TEST(Download, SumRulesAndEmptyStores) {
  InstrumentConfig config = StoreConfig(2, 5);
  config.stores[1].record = instsim::MakeStoreRecord(2, 2, true);  // store 2 empty
  config.badSum = 4;
  config.badSumSendings = 2;  // the same wrong sum twice: taken the second time
  config.loseByte = 5;
  SimLink s(config);
  TMerovanTembra set;
  TDownloadDisplayRecord display;
  EXPECT_EQ(Download(s, set, display), "");
  std::vector<std::string> names;
  for (const TData& d : set.m_tab_measure) names.push_back(d.getMeasureFileName());
  EXPECT_EQ(names, (std::vector<std::string>{"ST1", "ST3", "ST4", "ST5"}));
  EXPECT_EQ(display.m_position, 6);  // store 5 of a range from 0
  const auto warnings = Warnings();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Download: store 4 accepted on a repeated sum\n"),
            warnings.end());
}

TEST(Download, SilenceBeforeAStoreTakesItOnce) {
  InstrumentConfig config = StoreConfig(3, 5);
  config.silence = 3;
  config.silenceMs = 1500;
  config.loseByte = 4;
  SimLink s(config);
  TMerovanTembra set;
  TDownloadDisplayRecord display;
  EXPECT_EQ(Download(s, set, display), "");
  std::vector<std::string> names;
  for (const TData& d : set.m_tab_measure) names.push_back(d.getMeasureFileName());
  EXPECT_EQ(names, (std::vector<std::string>{"ST1", "ST2", "ST3", "ST4", "ST5"}));
}

TEST(Download, RecordConversion) {
  Warnings();
  EXPECT_EQ(TMerovanTembra::toElArray(7).get(), 10);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"EElArray not exist (7)\n"});
  const std::pair<int, int> table[] = {{1, 0}, {2, 1}, {3, 2}, {4, 6}, {5, 4}, {6, 3}};
  for (const auto& [code, value] : table) EXPECT_EQ(TMerovanTembra::toElArray(code).get(), value);

  std::vector<uint8_t> r = instsim::MakeStoreRecord(1, 3);
  const float remote = 10000000.0f;
  std::memcpy(r.data() + 84 + 8, &remote, 4);  // x of B
  const TData d = TMerovanTembra::shortToData(r.data());
  EXPECT_EQ(d.getNodeB().m_spec.m_geo_type.get(), 3);
  EXPECT_EQ(d.getNodeA().m_spec.m_geo_type.get(), 1);
  EXPECT_EQ(d.getDateTime(), TData().getDateTime());
}

TEST(Download, CancelInEachPhaseEndsWithAnError) {
  ScopedScriptedDialogs dialogs;
  enum Phase { Synchronisation, Blocks, Stores };
  InstrumentConfig silent = BlockConfig(100);
  silent.answerRate = 1;
  const std::pair<Phase, InstrumentConfig> cases[] = {
      {Synchronisation, silent}, {Blocks, BlockConfig(200 * 528)}, {Stores, StoreConfig(3, 50)}};
  for (const auto& [phase, config] : cases) {
    SimLink s(config);
    const uint64_t start = s.sim->now();
    uint64_t cancelled = 0;
    s.cancelWhen = [&, phase = phase] {
      const bool now = phase == Synchronisation ? s.sim->now() > start + 5000
                       : phase == Blocks        ? s.link.m_download.size() > 10 * 528
                                                : s.instrument().m_sendings >= 3;
      if (now && !cancelled) cancelled = s.sim->now();
      return now;
    };
    TempDir dir;
    try {
      DownloadAndSave(s.link, 0, 44826, (dir / "t").string(), nullptr, nullptr);
      ADD_FAILURE() << phase;
    } catch (const DownloadError& e) {
      EXPECT_EQ(std::string(e.what()).find("Error on Data: "), 0u) << phase;
    }
    // close() itself waits 1 s with the lines down; the wait that was running ends within 50 ms.
    EXPECT_LT(s.sim->now(), cancelled + 1000 + 50) << phase;
    EXPECT_TRUE(fs::is_empty(dir.path())) << phase;
  }
}

TEST(Download, SaveWritesTheFileOfItsKindOrNothing) {
  TempDir dir;
  {
    SimLink s(BlockConfig(3000));
    const TDownloadOutcome o = DownloadAndSave(s.link, 0, 10, (dir / "a").string(), nullptr, nullptr);
    EXPECT_EQ(o.savedPath, (dir / "a.vmn").string());
    EXPECT_EQ(FileBytes(dir / "a.vmn"), BlockConfig(3000).file);
  }
  {
    SimLink s(StoreConfig(3, 5));
    const TDownloadOutcome o = DownloadAndSave(s.link, 0, 10, (dir / "b").string(), nullptr, nullptr);
    EXPECT_EQ(o.savedPath, (dir / "b.binx").string());
    TMerovan back;
    back.read(o.savedPath, nullptr);
    EXPECT_EQ(back.m_tab_measure.size(), 5u);
    EXPECT_FALSE(fs::exists(dir / "b"));
  }
  {
    SimLink s(StoreConfig(1, 0));
    const TDownloadOutcome o = DownloadAndSave(s.link, 0, 10, (dir / "c").string(), nullptr, nullptr);
    EXPECT_EQ(o.savedPath, "");
    EXPECT_FALSE(fs::exists(dir / "c.binx"));
  }
  {
    // A failed save names the path and its reason; the new target asked for is used.
    SimLink s(BlockConfig(100));
    std::vector<std::string> asked;
    const TDownloadOutcome o = DownloadAndSave(
        s.link, 0, 10, (dir / "missing" / "d").string(), nullptr,
        [&](const std::string& path, const std::string& reason) -> std::optional<std::string> {
          asked.push_back(path);
          EXPECT_FALSE(reason.empty());
          return (dir / "d").string();
        });
    EXPECT_EQ(asked, std::vector<std::string>{(dir / "missing" / "d.vmn").string()});
    EXPECT_EQ(o.savedPath, (dir / "d.vmn").string());
  }
}

// The disk that does not confirm a save after its rename (the folder's flush fails): the file holds
// the download, so it is saved, said as unconfirmed, and not asked to be saved again elsewhere.
TEST(Download, ASaveTheDiskDidNotConfirmIsSavedAndSaid) {
  TempDir dir;
  for (const bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "record file" : "stores");
    SimLink s(blocks ? BlockConfig(3000) : StoreConfig(3, 5));
    filefaults::ScopedFileFaults faults;
    filefaults::FailFsync(2, EIO);  // the file's own flush, then its folder's
    int asked = 0;
    const TDownloadOutcome o = DownloadAndSave(
        s.link, 0, 10, (dir / (blocks ? "a" : "b")).string(), nullptr,
        [&](const std::string&, const std::string&) -> std::optional<std::string> {
          ++asked;
          return std::nullopt;
        });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(o.saveError, "");
    EXPECT_EQ(o.savedPath, (dir / (blocks ? "a.vmn" : "b.binx")).string());
    EXPECT_NE(o.unconfirmed.find("is saved, but the disk did not confirm it"), std::string::npos) << o.unconfirmed;
    if (blocks) {
      EXPECT_EQ(FileBytes(dir / "a.vmn"), BlockConfig(3000).file);
    } else {
      TMerovan back;
      back.read(o.savedPath, nullptr);
      EXPECT_EQ(back.m_tab_measure.size(), 5u);
    }
  }
}

// ---- store numbers, lost index bytes, empty records -------------------------------------------

namespace {

std::vector<std::string> Names(const TMerovan& set) {
  std::vector<std::string> names;
  for (const TData& d : set.m_tab_measure) names.push_back(d.getMeasureFileName());
  return names;
}

}  // namespace

TEST(Download, ALostByteOfAStoreIndexIsReadAgainNeverTheEnd) {
  for (const int system : {1, 2, 3})
    for (int at = 0; at < 4; ++at) {
      InstrumentConfig config = StoreConfig(system, 5);
      config.loseIndexByte = 3;
      config.loseIndexByteAt = at;
      SimLink s(config);
      s.cancelWhen = [&] { return s.instrument().m_sendings > 500; };  // a loop without end
      TempDir dir;
      const std::string where = "system " + std::to_string(system) + " byte " + std::to_string(at);
      try {
        const TDownloadOutcome o = DownloadAndSave(s.link, 0, 44826, (dir / "t").string(), nullptr, nullptr, nullptr);
        TMerovan back;
        back.read(o.savedPath, nullptr);
        EXPECT_EQ(Names(back), (std::vector<std::string>{"ST1", "ST2", "ST3", "ST4", "ST5"})) << where;
      } catch (const DownloadError& e) {
        ADD_FAILURE() << where << ": " << e.what();
      }
    }
  // Every sending of store 3 loses the byte: the download fails and writes nothing.
  InstrumentConfig config = StoreConfig(2, 5);
  config.loseIndexByte = 3;
  config.loseIndexByteSendings = 1000;
  SimLink s(config);
  TempDir dir;
  try {
    DownloadAndSave(s.link, 0, 44826, (dir / "t").string(), nullptr, nullptr, nullptr);
    ADD_FAILURE() << "no failure";
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.reason(), "No good reading of the next store in 50 attempts");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A store number misread once (a flipped bit makes store 1 the store 257) is asked again, not
// believed: every store is saved. An end above the last store asked for ends the exchange with
// every store, whether it is the store expected next or not.
TEST(Download, AStoreNumberIsBelievedOnTwoReadingsAndAnEndAboveTheLastEndsTheExchange) {
  // Sent before store 1: the echo, "MEROVAN SIM" and "273000" with CR LF, the system and size words.
  const uint64_t store1 = 1 + 11 + 2 + 6 + 2 + 4 + 4;
  struct Case {
    const char* name;
    int system;
    int32_t last;
    instsim::LineFault fault;
    bool endPastLast;
  };
  using instsim::LineFault;
  const Case cases[] = {
      {"store 1 read as 257, system 1", 1, 44826, {LineFault::Kind::Flip, LineFault::Direction::Sent, store1 + 1, 0x01}, false},
      {"store 1 read as 257, system 3", 3, 44826, {LineFault::Kind::Flip, LineFault::Direction::Sent, store1 + 1, 0x01}, false},
      {"end 44827", 2, 44826, {}, true},
      {"end 4 after store 3", 3, 3, {}, true},
  };
  for (const Case& c : cases) {
    InstrumentConfig config = StoreConfig(c.system, 3);
    config.lineFault = c.fault;
    config.endPastLast = c.endPastLast;
    SimLink s(config);
    TMerovanTembra set;
    TDownloadDisplayRecord display;
    EXPECT_EQ(Download(s, set, display, 0, c.last), "") << c.name;
    EXPECT_EQ(Names(set), (std::vector<std::string>{"ST1", "ST2", "ST3"})) << c.name;
  }
}

// A range whose last store the user typed and that the instrument ended before it (its last
// number misread, or fewer stores than asked for) keeps what came and says which did not; the
// instrument's whole range ends where its stores end, and says nothing.
TEST(Download, ATypedRangeThatEndsEarlySaysWhichStoresDidNotCome) {
  using instsim::LineFault;
  // Received from the computer: the at-sign, then the first and the last store numbers.
  const LineFault lastMisread{LineFault::Kind::Flip, LineFault::Direction::Received, 1 + 4, 0x01};
  struct Case {
    const char* name;
    int32_t first, last;
    LineFault fault;
    std::vector<std::string> kept;
    std::string missing;
  };
  const Case cases[] = {
      {"last 3 read as 2", 1, 3, lastMisread, {"ST1", "ST2"}, "Store 3 did not come: the instrument ended after store 2"},
      {"last 5 of 3 stores", 1, 5, {}, {"ST1", "ST2", "ST3"}, "Stores 4 to 5 did not come: the instrument ended after store 3"},
      {"5 to 7 of 3 stores", 5, 7, {}, {}, "Stores 5 to 7 did not come: the instrument sent none of the stores asked for"},
      {"1 to 3 whole", 1, 3, {}, {"ST1", "ST2", "ST3"}, ""},
      {"the whole range", 0, TMerovanTembra::kLastStore, {}, {"ST1", "ST2", "ST3"}, ""},
  };
  for (const Case& c : cases) {
    InstrumentConfig config = StoreConfig(3, 3);
    config.lineFault = c.fault;
    SimLink s(config);
    TMerovanTembra set;
    TDownloadDisplayRecord display;
    EXPECT_EQ(Download(s, set, display, c.first, c.last), "") << c.name;
    EXPECT_EQ(Names(set), c.kept) << c.name;
    EXPECT_EQ(set.m_missing_stores, c.missing) << c.name;
    const std::vector<std::string> warnings = Warnings();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Download: " + c.missing + "\n"), c.missing.empty() ? 0 : 1)
        << c.name;
  }
}

// No sum covers a store's name and date: a store is asked for again (0x0F) after it came and
// acknowledged (0x55) only when the second reading agrees with the first byte for byte. A bit of
// the name or date flipped on the line is so read again, never saved; an answer 0x55 received
// twice sends the instrument past a store read once, which fails the download.
TEST(Download, AStoreIsBelievedWhenTwoReadingsAgree) {
  using instsim::LineFault;
  // Sent before store 1: the echo, "MEROVAN SIM" and "273000" with CR LF, the system and size
  // words; then the index and the date (system 3) before the name. Received from the computer:
  // the at-sign, the range, the name's 0, then the answers.
  const uint64_t store1 = 1 + 11 + 2 + 6 + 2 + 4 + 4, firstAnswer = 1 + 8 + 1;
  struct Case {
    const char* name;
    LineFault fault;
    std::string reason;  // empty: every store saved
  };
  const Case cases[] = {
      {"clean", {}, ""},
      {"a bit of store 1's name", {LineFault::Kind::Flip, LineFault::Direction::Sent, store1 + 8, 0x01}, ""},
      {"a bit of store 1's date", {LineFault::Kind::Flip, LineFault::Direction::Sent, store1 + 4, 0x10}, ""},
      {"the acknowledgement of store 1 twice",
       {LineFault::Kind::Duplicate, LineFault::Direction::Received, firstAnswer + 2, 0x01},
       "The instrument went on before store 2 was read twice"},
  };
  std::vector<uint8_t> cleanFile;  // the first case's
  for (const Case& c : cases) {
    InstrumentConfig config = StoreConfig(3, 3);
    config.lineFault = c.fault;
    SimLink s(config);
    TempDir dir;
    try {
      const TDownloadOutcome o = DownloadAndSave(s.link, 1, 44826, (dir / "t").string(), nullptr, nullptr, nullptr);
      EXPECT_EQ(c.reason, "") << c.name;
      TMerovan back;
      back.read(o.savedPath, nullptr);
      EXPECT_EQ(Names(back), (std::vector<std::string>{"ST1", "ST2", "ST3"})) << c.name;
      if (cleanFile.empty())
        cleanFile = FileBytes(o.savedPath);
      else
        EXPECT_EQ(FileBytes(o.savedPath), cleanFile) << c.name;  // names and dates as they are stored
    } catch (const DownloadError& e) {
      EXPECT_EQ(e.reason(), c.reason) << c.name;
      EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
    }
    if (c.fault.kind == LineFault::Kind::None) {
      // Each store: asked for, asked for again, acknowledged; then the end.
      const auto& w = s.sim->m_written;
      const std::vector<uint8_t> answers{0x0F, 0x0F, 0x55, 0x0F, 0x55, 0x0F, 0x55};
      ASSERT_GE(w.size(), answers.size());
      EXPECT_EQ(std::vector<uint8_t>(w.end() - static_cast<long>(answers.size()), w.end()), answers);
    }
  }
}

TEST(Download, StoreNumbersThatDoNotRiseAreSkippedAndLogged) {
  struct Case {
    std::vector<int32_t> order;
    std::vector<std::string> kept;
    std::vector<int32_t> skipped;
  };
  const Case cases[] = {
      {{1, 2, 5, 3, 4}, {"ST1", "ST2", "ST5"}, {3, 4}},
      {{1, 2, 2, 3}, {"ST1", "ST2", "ST3"}, {2}},
  };
  for (const Case& c : cases) {
    InstrumentConfig config = StoreConfig(2, 0);
    for (const int32_t i : c.order) config.stores.push_back(instsim::MakeStore(2, i));
    SimLink s(config);
    s.cancelWhen = [&] { return s.instrument().m_sendings > 500; };
    TMerovanTembra set;
    TDownloadDisplayRecord display;
    EXPECT_EQ(Download(s, set, display), "") << c.order[2];
    EXPECT_EQ(Names(set), c.kept) << c.order[2];
    std::vector<std::string> skippedLines;
    for (const std::string& w : Warnings())
      if (w.find(" is skipped") != std::string::npos) skippedLines.push_back(w);
    ASSERT_EQ(skippedLines.size(), c.skipped.size()) << c.order[2];
    for (size_t i = 0; i < c.skipped.size(); ++i)
      EXPECT_EQ(skippedLines[i].find("Download: store " + std::to_string(c.skipped[i]) + " "), 0u) << skippedLines[i];
  }
}

TEST(Download, AnEmptyRecordWritesNothingAndLeavesTheTargetAlone) {
  TempDir dir;
  WriteBytes(dir / "old.vmn", {1, 2, 3});
  SimLink s(BlockConfig(0));
  const TDownloadOutcome o = DownloadAndSave(s.link, 0, 10, (dir / "old").string(), nullptr, nullptr, nullptr);
  EXPECT_EQ(o.savedPath, "");
  EXPECT_EQ(o.bytes, 0u);
  EXPECT_EQ(FileBytes(dir / "old.vmn"), (std::vector<uint8_t>{1, 2, 3}));
  // The instrument's form: total 0, block 1 a length word of 0, then the closing request.
  EXPECT_EQ(s.instrument().m_requests, (std::vector<uint16_t>{1, 1}));
  EXPECT_TRUE(s.instrument().finished());
}

TEST(Download, TheSuffixIsAddedOnceAndEveryFinalNameIsAskedAbout) {
  EXPECT_EQ(DownloadPath("a/x", TMerovanTembra::kSystemVmn), "a/x.vmn");
  EXPECT_EQ(DownloadPath("a/x.vmn", TMerovanTembra::kSystemVmn), "a/x.vmn");
  EXPECT_EQ(DownloadPath("a/x.IAB", TMerovanTembra::kSystemIab), "a/x.IAB");
  EXPECT_EQ(DownloadPath("a/x.vmn", TMerovanTembra::kSystemIab), "a/x.vmn.iab");
  EXPECT_EQ(DownloadPath("a/x.binx", 2), "a/x.binx");

  struct Case {
    const char* name;
    std::string target;                  // in the folder; "missing/" fails to save
    std::vector<bool> replace;           // answers to the replace question, in order
    std::vector<std::string> others;     // names given after a failure or a "No", in order
    std::vector<std::string> asked;      // files the replace question named
    std::string saved;                   // file written, "" none
  };
  const Case cases[] = {
      {"typed with its suffix", "old.vmn", {true}, {}, {"old.vmn"}, "old.vmn"},
      {"declined, then a new name that exists", "old", {false, true}, {"old2"}, {"old.vmn", "old2.vmn"}, "old2.vmn"},
      {"declined and no other name", "old", {false}, {}, {"old.vmn"}, ""},
      {"failed, then a name that exists", "missing/d", {false}, {"old2.vmn"}, {"old2.vmn"}, ""},
      {"new name", "new", {}, {}, {}, "new.vmn"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "old.vmn", {1});
    WriteBytes(dir / "old2.vmn", {2});
    SimLink s(BlockConfig(600));
    std::vector<std::string> asked;
    size_t answer = 0, other = 0;
    const TDownloadOutcome o = DownloadAndSave(
        s.link, 0, 10, (dir / c.target).string(), nullptr,
        [&](const std::string&, const std::string&) -> std::optional<std::string> {
          if (other >= c.others.size()) return std::nullopt;
          return (dir / c.others[other++]).string();
        },
        [&](const std::string& path) {
          asked.push_back(fs::path(path).filename().string());
          return answer < c.replace.size() && c.replace[answer++];
        });
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(o.savedPath, c.saved.empty() ? "" : (dir / c.saved).string()) << c.name;
    if (!c.saved.empty()) {
      EXPECT_EQ(FileBytes(dir / c.saved), BlockConfig(600).file) << c.name;
    }
    for (const auto& [file, byte] : {std::pair{"old.vmn", 1}, std::pair{"old2.vmn", 2}}) {
      if (c.saved != file) {
        EXPECT_EQ(FileBytes(dir / file), std::vector<uint8_t>{static_cast<uint8_t>(byte)}) << c.name;
      }
    }
    EXPECT_FALSE(fs::exists(dir / "old.vmn.vmn")) << c.name;
  }
}
