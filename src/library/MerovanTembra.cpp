#include "MerovanTembra.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <limits>

#include "Portvirt.h"
#include "RegularFile.h"
#include "SaveFile.h"
#include "VelmoraLogger.h"

namespace {

uint16_t U16(const uint8_t* p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
uint32_t U32(const uint8_t* p, size_t at) {
  return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 | static_cast<uint32_t>(p[at + 2]) << 16 |
         static_cast<uint32_t>(p[at + 3]) << 24;
}
int32_t I32(const uint8_t* p, size_t at) { return static_cast<int32_t>(U32(p, at)); }
float F32(const uint8_t* p, size_t at) {
  const uint32_t v = U32(p, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// Cut toward zero, saturating (a received float may be anything).
int32_t Truncate(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
std::string RecordName(const uint8_t* record) {
  size_t n = 0;
  while (n < 11 && record[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(record), n);
}
void SetCommon(TData& d, const uint8_t* r) {
  const uint16_t bits = U16(r, 12);
  d.setElArray(TMerovanTembra::toElArray(I32(r, 20)));
  d.setTime(U16(r, 24) * 10);
  d.setMdly(U16(r, 28) * 10);
  d.setPositionGeoType(TGeoType::fromStored(1));
  d.setChannel(bits & 0xF);
  d.setNbChannel(bits >> 4 & 0xF);
  d.setOverload(bits >> 8 & 1);
  d.setTrigSynchroChannel(bits >> 10 & 1);
  d.setGapfiller(static_cast<uint8_t>(bits >> 11 & 1));
  d.setQuadripoleMeasured(U16(r, 14));
  d.setMeasureFileName(RecordName(r));
  double latitude = 0, longitude = 0;
  TMerovan::ddmmToDegrees(F32(r, 72), F32(r, 76), latitude, longitude);
  d.setLatitude(latitude);
  d.setLongitude(longitude);
}
// Fields from Rho on, at their offsets in either form.
struct Offsets {
  size_t rho, deviation, stacks, rsCheck, sp, vp, in, m, mi;
};
void SetValues(TData& d, const uint8_t* r, const Offsets& o) {
  const float vp = F32(r, o.vp), m = F32(r, o.m);
  d.setPs(F32(r, o.sp));
  d.setVp(vp);
  d.setIn(F32(r, o.in));
  d.setRho(F32(r, o.rho));
  d.setMpp(m);
  if (m != 0.0f)
    d.setEtMpp(F32(r, o.deviation));
  else
    d.setEtRho(F32(r, o.deviation));
  for (unsigned i = 0; i < 20; ++i) {
    const float mi = F32(r, o.mi + 4 * i);
    d.setTm(i, U16(r, 30 + 2 * i) * 10);
    d.setMppWindow(i, mi);
    d.setWindowValue(i, mi, vp);
  }
  d.setNbCren(Truncate(F32(r, o.stacks)));
  d.setRsCheck(F32(r, o.rsCheck));
}

// Waits a pause of the store exchange; a Cancel ends it early (the next send then raises).
void Pause(TPortVirt& link, int ms) { link.pauseMs(ms); }

// The record's sum: its bytes after the name, as unsigned bytes, modulo 2^32.
uint32_t RecordSum(const uint8_t* record, size_t size) {
  uint32_t sum = 0;
  for (size_t i = TMerovanTembra::kNameSize; i < size; ++i) sum += record[i];
  return sum;
}

std::string SystemName(uint32_t systemWord) {
  if (systemWord == TMerovanTembra::kSystemVmn) return "a Vmn record";
  if (systemWord == TMerovanTembra::kSystemIab) return "an Iab record";
  return "system " + std::to_string(systemWord);
}

// The failure of a download whose system word the data that followed did not fit.
LibraryError KindMisread(uint32_t announced, const std::string& sent) {
  return LibraryError("The instrument announced " + SystemName(announced) + " but sends " + sent +
                      ": its system word was misread. Nothing was saved; download again");
}

}  // namespace

DownloadError::DownloadError(int32_t position, std::string reason, bool withReason)
    : LibraryError("Error on Data: " + std::to_string(position) + (withReason ? " : " + reason : std::string())),
      m_position(position),
      m_reason(std::move(reason)) {}

Disposition TMerovanTembra::toElArray(int32_t code) {
  switch (code) {
    case 1: return Disposition(0);
    case 2: return Disposition(1);
    case 3: return Disposition(2);
    case 4: return Disposition(6);
    case 5: return Disposition(4);
    case 6: return Disposition(3);
    default:
      VelmoraLogger::warning() << "EElArray not exist (" << code << ")" << std::endl;
      return Disposition(10);
  }
}

bool TMerovanTembra::isEmptyStore(const uint8_t* name) {
  for (size_t i = 0; i < 11; ++i)
    if (name[i] != 0xFF) return false;
  return name[11] == 0;
}

TData TMerovanTembra::longToData(const uint8_t* r, std::optional<int32_t> date) {
  TData d;
  SetCommon(d, r);
  SetValues(d, r, {144, 148, 152, 156, 176, 180, 184, 188, 192});
  for (unsigned e = 0; e < 4; ++e) d.setElectrodeXYZ(e, F32(r, 84 + 12 * e), F32(r, 88 + 12 * e), F32(r, 92 + 12 * e));
  d.setTxVab(F32(r, 160));
  d.setTxBat(F32(r, 164));
  d.setRxBat(F32(r, 168));
  d.setRxTemperature(F32(r, 172));
  d.setMoreMeasure(3);
  if (date) {
    double dateTime = 0;
    unixToDateTime(*date, dateTime);
    d.setDateTime(dateTime);
  }
  return d;
}

TData TMerovanTembra::shortToData(const uint8_t* r) {
  TData d;
  SetCommon(d, r);
  SetValues(d, r, {124, 128, 132, 136, 140, 144, 148, 152, 156});
  for (unsigned e = 0; e < 4; ++e) {
    const float x = F32(r, 84 + 8 * e), y = F32(r, 88 + 8 * e);
    d.setElectrodeXYZ(e, x, y, 0.0);
    if (x >= 9999998.0f || y >= 9999998.0f) d.setElectrodeGeoType(e, TGeoType::fromStored(3));
  }
  d.setMoreMeasure(1);
  return d;
}

void TMerovanTembra::convertRecords() {
  m_tab_measure.clear();
  for (const TLongRecord& r : m_long_records) m_tab_measure.push_back(longToData(r.bytes.data(), r.date));
  for (const TShortRecord& r : m_short_records) m_tab_measure.push_back(shortToData(r.data()));
  m_system_code.set(14);
  updateAllCoefK();
  alignPolarity();
}

void TMerovanTembra::readDownloadedBytes(const uint8_t* data, size_t size) {
  m_long_records.clear();
  for (size_t at = 0; size - at >= kBlockHeaderSize && at < size; at += kBlockSize) {
    const uint8_t* header = data + at;
    if (header[0] != 'U') continue;
    if (size - at < kBlockHeaderSize + (kLongSize - kNameSize)) break;
    TLongRecord record;
    std::memcpy(record.bytes.data(), header + 1, 11);
    record.bytes[11] = 0;
    record.date = I32(header, 12);
    std::memcpy(record.bytes.data() + kNameSize, header + kBlockHeaderSize, kLongSize - kNameSize);
    if (!isEmptyStore(record.bytes.data())) m_long_records.push_back(record);
  }
  convertRecords();
}

std::string TMerovanTembra::recordKindMisfit(uint32_t systemWord, const std::vector<uint8_t>& file) {
  // Only an Iab record has a kind its bytes show: one value per frame. A Vmn record of one
  // channel has the same form, so a Vmn record can be told from an Iab one, not the other way.
  if (systemWord != kSystemIab) return {};
  const auto misfit = [](int32_t values) {
    return "a record of " + std::to_string(values) + " values per frame (an Iab record has 1)";
  };
  constexpr size_t kChannelCountAt = kBlockHeaderSize + 116;  // in the configuration's start record
  for (size_t at = 0; at < file.size(); at += kBlockSize) {
    const uint8_t* block = file.data() + at;
    const size_t size = std::min(kBlockSize, file.size() - at);
    if (block[0] == 'C' && size >= kChannelCountAt + 4) {
      const int32_t channels = I32(block, kChannelCountAt);
      if (channels != 1) return misfit(channels);
    } else if (block[0] == 'R' && size >= kBlockHeaderSize + 4) {
      const int32_t values = static_cast<int32_t>(U32(block, kBlockHeaderSize) >> 4 & 0xF);
      if (values != 1) return misfit(values);
    }
  }
  return {};
}

void TMerovanTembra::readDownloadedFile(const std::string& fileName) {
  if (fileName.empty()) throw LibraryError("file name is empty");
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) throw LibraryError("file not exist");
  std::string reason;
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(fileName, bytes, reason)) throw FileError("cannot read " + fileName + ": " + reason);
  readDownloadedBytes(bytes.data(), bytes.size());
}

void TMerovanTembra::download(TPortVirt& link, const std::string& recordName, int32_t first, int32_t last,
                              TDownloadDisplay* display, uint32_t& systemWord) {
  auto position = [&] { return display ? display->progressPosition() : 0; };
  try {
    if (display) {
      display->setLabelVisible(true);
      display->setLabelText("Synchronization...");
    }
    m_long_records.clear();
    m_short_records.clear();
    m_stream.clear();
    m_missing_stores.clear();
    std::string name, speed;
    link.synchronize(name, speed);
    if (display) {
      const std::string shown = name.empty() ? "Unknown system, try a lower speed rate " : name;
      display->setLabelText("Connected to " + shown + " at " + speed);
    }

    uint8_t word[4];
    if (link.getBlock(word, 4, 20000) < 4) throw LibraryError("Time out Version ???");
    const uint32_t system = U32(word, 0);
    if (link.getBlock(word, 4, 20000) < 4) throw LibraryError("Time out Size ???");
    const uint32_t sizeWord = U32(word, 0);
    const bool accepted = (system == 1 && sizeWord == 224) || ((system == 2 || system == 3) && sizeWord == 260) ||
                          system == kSystemVmn || system == kSystemIab;
    if (!accepted) throw LibraryError("Bad Version, Upload and Install new version.");

    for (const int32_t n : {first, last})
      for (int i = 0; i < 4; ++i) link.putChar(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i)));
    systemWord = system;

    if (system == kSystemVmn || system == kSystemIab) {
      link.downloadBlocks(display);
      // One bit tells a Vmn word from an Iab one, and nothing else of the exchange does: the
      // record is checked against the kind before it is kept under that kind's name.
      const std::string misfit = recordKindMisfit(system, link.m_download);
      if (!misfit.empty()) throw KindMisread(system, misfit);
      // Parsed where it lies: no temporary file. The record file is what the user asked for;
      // its result blocks are a bonus, so failing to convert them does not lose the file.
      m_stream = link.m_download;
      try {
        readDownloadedBytes(m_stream.data(), m_stream.size());
      } catch (const std::exception& e) {
        VelmoraLogger::error() << "Download : result blocks not converted : " << e.what() << std::endl;
        m_tab_measure.clear();
      }
      return;
    }
    downloadStores(link, recordName, system, first, last, display);
  } catch (const LinkError& e) {
    throw DownloadError(position(), e.what(), false);
  } catch (const std::exception& e) {
    throw DownloadError(position(), e.what(), true);
  } catch (...) {
    throw DownloadError(position(), std::string(), false);
  }
}

void TMerovanTembra::downloadStores(TPortVirt& link, const std::string& recordName, uint32_t system, int32_t first,
                                    int32_t last, TDownloadDisplay* display) {
  // The record name and its 0, at most 11 bytes in all.
  const size_t sent = std::min<size_t>(recordName.size(), 10);
  for (size_t i = 0; i < sent; ++i) link.putChar(static_cast<uint8_t>(recordName[i]));
  link.putChar(0);
  if (display) {
    display->setProgressPosition(0);
    display->setProgressMax(last + 1 - first);
  }
  Pause(link, 300);

  const size_t recordSize = system == 1 ? kShortSize : kLongSize;
  std::vector<uint8_t> record(recordSize);
  uint8_t answer = 0x0F;
  // The last whole reading of the store asked for (index, date, record, sum as they came); none
  // before the first and after an acknowledgement. No sum covers a store's index, name and date,
  // so a store is believed only when two readings in a row agree byte for byte.
  std::vector<uint8_t> reading, previousReading;
  bool hasPreviousReading = false;
  int32_t previousIndex = 0;
  bool previousWasNext = false;  // the previous reading was of the store expected next, whole
  // The instrument answers 0x0F with the same store; an answer 0x55 received twice sends it on
  // past a store that was read only once, which can then never be read again.
  auto wentOn = [&] {
    return LibraryError("The instrument went on before store " + std::to_string(previousIndex) + " was read twice");
  };
  bool hasAccepted = false;
  int32_t lastAccepted = 0;
  int badReadings = 0;  // in a row, since the last store acknowledged
  // The index last asked for again because it was not believed; none once another index came
  // or a reading brought none, so that it is believed only on two readings in a row.
  bool hasDoubted = false;
  int32_t doubted = 0;
  // A reading that did not come right: the line is let go quiet and emptied, and the store is
  // asked for again; a store that never comes right fails the download.
  auto count = [&] {
    if (++badReadings >= kMaxStoreReadings)
      throw LibraryError("No good reading of the next store in " + std::to_string(kMaxStoreReadings) + " attempts");
  };
  auto again = [&](int pauseMs) {
    count();
    Pause(link, pauseMs);
    link.purgeRx();
    answer = 0x0F;
  };
  auto acknowledge = [&](int32_t index) {
    hasAccepted = true;
    lastAccepted = index;
    badReadings = 0;
    hasPreviousReading = false;
    if (display) display->setProgressPosition(index - first + 1);
    answer = 0x55;
  };
  for (;;) {
    link.putChar(answer);
    uint8_t word[4];
    if (link.getBlock(word, 4, 1000) < 4) {
      hasDoubted = false;
      again(200);
      continue;
    }
    const int32_t index = I32(word, 0);
    // No sum covers the index, and it steers the exchange: a number other than the end (-1) and
    // the store expected next is believed only when it comes twice in a row. A bit or a byte
    // misread is so asked again, while a gap in the stores, a store sent out of order or twice
    // and an end above the last store cost one sending more.
    const int32_t expected = hasAccepted ? lastAccepted + 1 : first;
    const bool believed = index == -1 || index == expected || (hasDoubted && doubted == index);
    if (!believed) {
      hasDoubted = true;
      doubted = index;
      VelmoraLogger::warning() << "Download: store index " << index << " read where store " << expected
                               << " was expected; asked again" << std::endl;
      // The rest of the sending may still be on its way.
      link.waitQuiet(200, 10000);
      again(200);
      continue;
    }
    if (index == expected) hasDoubted = false;
    if (index > last && link.getCharWithin(200) >= 0) {
      // An end is followed by nothing: a number above the last store that comes with a sending
      // is a store's number misread the same way twice (a byte lost on every sending).
      VelmoraLogger::warning() << "Download: store index " << index << " came with a sending; asked again" << std::endl;
      hasDoubted = false;
      link.waitQuiet(200, 10000);
      again(200);
      continue;
    }
    if (index == -1 || index > last) {
      if (hasPreviousReading) throw wentOn();
      // The instrument's whole range ends where its stores end; a range the user typed ends at
      // its last store, and the stores from the end up to it are said.
      const int32_t from = hasAccepted ? lastAccepted + 1 : first;
      if (last < kLastStore && from <= last) {
        m_missing_stores = (from == last ? "Store " + std::to_string(from) + " did not come"
                                         : "Stores " + std::to_string(from) + " to " + std::to_string(last) + " did not come") +
                           (hasAccepted ? ": the instrument ended after store " + std::to_string(lastAccepted)
                                        : ": the instrument sent none of the stores asked for");
        VelmoraLogger::warning() << "Download: " << m_missing_stores << std::endl;
      }
      convertRecords();
      return;
    }
    std::optional<int32_t> date;
    if (system == 3) {
      if (link.getBlock(word, 4, 1000) < 4) {
        again(1000);
        continue;
      }
      date = I32(word, 0);
    }
    if (link.getBlock(record.data(), static_cast<int>(recordSize), 1000) < static_cast<int>(recordSize)) {
      again(1000);
      continue;
    }
    const int sumBytes = link.getBlock(word, 4, 1000);
    if (sumBytes < 4) {
      if (system == 3 && sumBytes == 0 && date) {
        // A system-2 instrument read as system 3 sends no date: the bytes taken for the date and
        // the record are its record and sum, whole, and nothing follows them.
        std::vector<uint8_t> sent(recordSize);
        for (int i = 0; i < 4; ++i) sent[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(*date) >> (8 * i));
        std::memcpy(sent.data() + 4, record.data(), recordSize - 4);
        if (RecordSum(sent.data(), recordSize) == U32(record.data(), recordSize - 4))
          throw KindMisread(system, "its stores without a date, as system 2 does");
      }
      again(500);
      continue;
    }
    const uint32_t received = U32(word, 0);
    const uint32_t sum = RecordSum(record.data(), recordSize);
    const bool empty = isEmptyStore(record.data());
    const bool good = sum == received;
    if (!good && system == 2) {
      // A system-3 instrument read as system 2 sends a date before each record: the reading ends
      // 4 bytes short of its sending, and the record and sum it sent are found 4 bytes on.
      uint8_t more[4];
      if (link.getBlock(more, 4, 200) == 4) {
        std::vector<uint8_t> sent(record.begin() + 4, record.end());
        sent.insert(sent.end(), word, word + 4);
        if (RecordSum(sent.data(), recordSize) == U32(more, 0))
          throw KindMisread(system, "a date before each store, as system 3 does");
      }
    }
    // This reading as it came; an empty store holds nothing to keep but its number.
    reading.clear();
    for (int i = 0; i < 4; ++i) reading.push_back(static_cast<uint8_t>(static_cast<uint32_t>(index) >> (8 * i)));
    if (empty) {
      reading.push_back(1);
    } else {
      if (date)
        for (int i = 0; i < 4; ++i) reading.push_back(static_cast<uint8_t>(static_cast<uint32_t>(*date) >> (8 * i)));
      reading.insert(reading.end(), record.begin(), record.end());
      reading.insert(reading.end(), word, word + 4);
    }
    if (!hasPreviousReading || reading != previousReading) {
      // A first reading, or one that differs from the reading before it: the store is asked
      // for again and believed when the next reading agrees. Another number with other bytes
      // after a whole reading of the store expected next is another store: the instrument went
      // on. With the same bytes, one of the numbers was misread.
      const bool otherStore = hasPreviousReading && index != previousIndex &&
                              !std::equal(reading.begin() + 4, reading.end(), previousReading.begin() + 4,
                                          previousReading.end());
      if (otherStore && previousWasNext) throw wentOn();
      previousReading.swap(reading);
      hasPreviousReading = true;
      previousIndex = index;
      previousWasNext = index == expected && (good || empty);
      if (good || empty) {
        count();
        answer = 0x0F;
      } else {
        // A reading whose sum failed may have lost or gained a byte: the line is let go quiet
        // and emptied so that the next sending is read from its start.
        again(200);
      }
      continue;
    }
    hasPreviousReading = false;
    // Two readings agree: a wrong sum that came twice with the same record is the instrument's.
    if (!good && !empty) VelmoraLogger::warning() << "Download: store " << index << " accepted on a repeated sum" << std::endl;
    if (hasAccepted && index <= lastAccepted) {
      // A store whose number does not rise, read twice in a row: the instrument sends it out of
      // order or twice. It is skipped and acknowledged, so that the exchange goes on.
      VelmoraLogger::warning() << "Download: store " << index << " is skipped: its number is not above store "
                               << lastAccepted << std::endl;
      badReadings = 0;
      answer = 0x55;
      continue;
    }
    acknowledge(index);
    if (empty) continue;
    if (system == 1) {
      TShortRecord r;
      std::memcpy(r.data(), record.data(), kShortSize);
      m_short_records.push_back(r);
    } else {
      TLongRecord r;
      std::memcpy(r.bytes.data(), record.data(), kLongSize);
      r.date = date;
      m_long_records.push_back(r);
    }
  }
}

std::string DownloadSuffix(uint32_t systemWord) {
  if (systemWord == TMerovanTembra::kSystemVmn) return ".vmn";
  if (systemWord == TMerovanTembra::kSystemIab) return ".iab";
  return ".binx";
}

std::string DownloadPath(const std::string& target, uint32_t systemWord) {
  const std::string suffix = DownloadSuffix(systemWord);
  if (target.size() > suffix.size()) {
    std::string tail = target.substr(target.size() - suffix.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (tail == suffix) return target;
  }
  return target + suffix;
}

bool DownloadHasRecord(const TMerovanTembra& set, uint32_t systemWord) {
  if (systemWord == TMerovanTembra::kSystemVmn || systemWord == TMerovanTembra::kSystemIab) return !set.m_stream.empty();
  return !set.m_tab_measure.empty();
}

std::string SaveDownload(TMerovanTembra& set, uint32_t systemWord, const std::string& target) {
  if (!DownloadHasRecord(set, systemWord)) return {};
  const std::string path = DownloadPath(target, systemWord);
  if (systemWord == TMerovanTembra::kSystemVmn || systemWord == TMerovanTembra::kSystemIab)
    SaveBytes(path, set.m_stream.data(), set.m_stream.size());
  else
    set.saveBinx(path, 0, TMerovan::kAllRecords, false);
  return path;
}

TDownloadOutcome DownloadAndSave(TPortVirt& link, int32_t first, int32_t last, const std::string& target,
                                 TDownloadDisplay* display, const SaveFailedHandler& onSaveFailed,
                                 const ReplaceHandler& confirmReplace) {
  TDownloadOutcome outcome;
  TMerovanTembra set;
  set.download(link, std::string(), first, last, display, outcome.systemWord);
  outcome.bytes = set.m_stream.size();
  outcome.records = set.m_tab_measure.size();
  outcome.missingStores = set.m_missing_stores;
  std::string where = target;
  outcome.target = where;
  if (!DownloadHasRecord(set, outcome.systemWord)) {
    VelmoraLogger::info() << "Download saved : nothing" << std::endl;
    return outcome;
  }
  for (;;) {
    const std::string path = DownloadPath(where, outcome.systemWord);
    std::error_code ec;
    if (confirmReplace && std::filesystem::exists(path, ec) && !confirmReplace(path)) {
      // Not replaced: another name, or nothing saved.
      std::optional<std::string> other = onSaveFailed ? onSaveFailed(path, std::string()) : std::nullopt;
      if (!other) {
        VelmoraLogger::info() << "Download not saved : " << path << " kept" << std::endl;
        outcome.declined = true;
        return outcome;
      }
      where = *other;
      continue;
    }
    try {
      outcome.savedPath = SaveDownload(set, outcome.systemWord, where);
      outcome.target = where;
      VelmoraLogger::info() << "Download saved : " << outcome.savedPath << std::endl;
      return outcome;
    } catch (const FileUnconfirmedError& e) {
      // The file is in place: saved, not a failure to save again under another name.
      outcome.savedPath = path;
      outcome.target = where;
      outcome.unconfirmed = UnconfirmedSaveText(path) + ": " + e.what();
      VelmoraLogger::warning() << "Download saved : " << outcome.unconfirmed << std::endl;
      return outcome;
    } catch (const std::exception& e) {
      VelmoraLogger::error() << "Download not saved : " << path << " : " << e.what() << std::endl;
      std::optional<std::string> again = onSaveFailed ? onSaveFailed(path, e.what()) : std::nullopt;
      if (!again) {
        outcome.saveError = "Cannot save " + path + " : " + e.what();
        return outcome;
      }
      where = *again;
    }
  }
}
