#pragma once
// TMerovanTembra: the measurement set that an instrument fills over the link. download()
// synchronises with the instrument, reads its system and size words, sends the store range, and
// then either receives a whole record file through the block download (system words 0x40000003
// Vmn and 0x50000003 Iab; the file stays in m_stream) or the stored measurements one by one
// (system words 1, 2, 3). Either way the instrument's measurement records become TData records.
//
// Instrument measurement record, little-endian, read at these offsets (f32: IEEE float):
//   long form, 272 bytes (systems 2 and 3; the result blocks of a record file)
//     0 char[12] name (eleven 0xFF and a 0: an empty store)   12 u16 bits: 0-3 channel,
//     4-7 channel count, 8 overload, 10 sync channel, 11 gap filler   14 u16 quadripole number
//     20 i32 electrode-array code   24 u16 time base (10 ms)   28 u16 M delay (10 ms)
//     30 u16[20] window widths (10 ms)   72 f32 latitude   76 f32 longitude (ddmm.mmm)
//     84 f32[4][3] x y z of A B M N   144 Rho   148 deviation   152 stacks   156 Rs check
//     160 Tx Vab   164 Tx battery   168 Rx battery   172 Rx temperature   176 Sp   180 Vp
//     184 In   188 M   192 f32[20] M1..M20
//   short form, 236 bytes (system 1): as the long form up to 79, then
//     84 f32[4][2] x y of A B M N   124 Rho   128 deviation   132 stacks   136 Rs check
//     140 Sp   144 Vp   148 In   152 M   156 f32[20] M1..M20
// The record's sum covers its bytes after the name (260 or 224).
//
// Record file of a block download: 528-byte blocks; a block whose 16-byte header starts with
// 'U' carries one result: header bytes 1..11 the name, 12..15 the date (i32, seconds since
// 1990-01-01), then the 260 bytes of offsets 12..271 of the long form.
//
// Store by store, the index -1 or an index above the last store asked for ends the exchange. No
// sum covers an index: one that is neither -1 nor the store expected next (the first store asked
// for, then the one after the last accepted) is asked for again and believed only when the same
// number comes twice in a row; an end above the last store is taken only when nothing follows it
// (a store's number misread comes with its sending). A short read, a wrong sum or a doubted index
// is a bad reading: the line is let go quiet and emptied and the store asked for again. No sum
// covers a store's name and date either: every store is asked for again (0x0F) once it came, and
// acknowledged (0x55) only when two readings in a row agree byte for byte (an empty store: its
// number); a wrong sum that comes twice with the same record is the instrument's and is taken.
// The instrument sent on past a store read only once (an acknowledgement received twice) fails
// the download. kMaxStoreReadings readings of one store fail it too. A store believed but not
// above the last one accepted (sent out of order or twice) is skipped, logged and acknowledged,
// so that the exchange comes to its end. The store range sent is not echoed: a first store
// misread by the instrument looks like a gap in the stores. A range whose last store was typed
// (below kLastStore) and that the instrument ends early is said: m_missing_stores and a warning.
//
// No sum covers the system word either, and it decides how everything after it is read and the
// name the record is saved under; a bit of it separates system 2 from 3 and Vmn from Iab. It is
// checked against what follows: a store whose sum fails is framed as the other of systems 2 and 3
// (a date before the record, or none), and a record announced as Iab must carry one value per
// frame. Data that fits the other kind fails the download with the reason; nothing is kept.
//
// Errors: download() raises a DownloadError (a LibraryError) whose text is "Error on Data: "
// and the progress position, followed by " : " and the reason when the failure was not the
// link's own; reason() gives the reason whatever it was.

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DownloadDisplay.h"
#include "LibraryError.h"
#include "MerovanKestrixII.h"

class TPortVirt;

class DownloadError : public LibraryError {
 public:
  DownloadError(int32_t position, std::string reason, bool withReason);
  int32_t position() const { return m_position; }
  const std::string& reason() const { return m_reason; }

 private:
  int32_t m_position;
  std::string m_reason;
};

class TMerovanTembra : public TMerovanKestrixII {
 public:
  static constexpr size_t kLongSize = 272, kShortSize = 236, kNameSize = 12;
  static constexpr size_t kBlockSize = 528, kBlockHeaderSize = 16;
  static constexpr uint32_t kSystemVmn = 0x40000003u, kSystemIab = 0x50000003u;
  // Store by store: readings of one store that may fail in a row before the download fails.
  static constexpr int kMaxStoreReadings = 50;
  // The highest store number an instrument holds: a last store at or above it asks for every
  // store, however many the instrument has.
  static constexpr int32_t kLastStore = 44826;

  struct TLongRecord {
    std::array<uint8_t, kLongSize> bytes{};
    std::optional<int32_t> date;  // none for system 2, which sends no date
  };
  using TShortRecord = std::array<uint8_t, kShortSize>;

  TMerovanTembra() { m_system_code.set(8); }

  // One download over an open link. recordName: at most 11 bytes are sent. display may be null.
  // systemWord receives the instrument's system word as soon as it is accepted.
  void download(TPortVirt& link, const std::string& recordName, int32_t first, int32_t last,
                TDownloadDisplay* display, uint32_t& systemWord);
  // Reads a received record file: "file name is empty", "file not exist", FileError.
  void readDownloadedFile(const std::string& fileName);
  // The same parse over the file's bytes: fills the long list from the 'U' blocks, then converts.
  void readDownloadedBytes(const uint8_t* data, size_t size);
  // The set's records become the conversion of both lists; system code 14.
  void convertRecords();
  // Instrument electrode-array code -> EElArray value (unknown codes: 10 and a warning).
  static Disposition toElArray(int32_t code);

  // Why a record file received under systemWord is not of that kind, or empty when it may be:
  // an Iab record's configurations and frames carry one value each.
  static std::string recordKindMisfit(uint32_t systemWord, const std::vector<uint8_t>& file);

  static TData longToData(const uint8_t* record, std::optional<int32_t> date);
  static TData shortToData(const uint8_t* record);
  static bool isEmptyStore(const uint8_t* name);

  std::vector<TLongRecord> m_long_records;
  std::vector<TShortRecord> m_short_records;
  // Store by store, a last store typed below kLastStore: which stores of the range did not come
  // because the instrument ended before them ("Stores 3 to 5 did not come: ..."); empty when none.
  std::string m_missing_stores;

 private:
  void downloadStores(TPortVirt& link, const std::string& recordName, uint32_t systemWord, int32_t first, int32_t last, TDownloadDisplay* display);
};

// The suffix a download is saved under: ".vmn", ".iab" (block downloads), ".binx" (systems 1-3).
std::string DownloadSuffix(uint32_t systemWord);
// The file a download for target is saved as: target itself when it already ends with the suffix
// (in any case), else target + the suffix.
std::string DownloadPath(const std::string& target, uint32_t systemWord);
// Whether a download brought a record to save: a record file of at least one byte, or at least
// one measurement of an older instrument.
bool DownloadHasRecord(const TMerovanTembra& set, uint32_t systemWord);
// Saves what a download received as DownloadPath(target), through a SaveFile: the block file of a
// block download, the converted records as a Kestrix file otherwise. Returns the path written, or
// an empty text when the download brought no record (nothing is written, nothing is opened).
// Throws on a failed save; the target is then left as it was.
std::string SaveDownload(TMerovanTembra& set, uint32_t systemWord, const std::string& target);

struct TDownloadOutcome {
  uint32_t systemWord = 0;
  size_t bytes = 0;        // bytes of the received record file (block downloads)
  size_t records = 0;      // measurement records converted
  std::string target;      // the target the download was saved for (the last one tried)
  std::string savedPath;   // empty: nothing written
  std::string saveError;   // set when the save failed and was not tried again
  // Set when the file is saved under savedPath, but the disk did not confirm the rename (its
  // folder's flush failed): what to tell the user.
  std::string unconfirmed;
  std::string missingStores;  // the stores of a typed range that did not come (m_missing_stores)
  bool declined = false;   // the user kept an existing file and named no other
};

// Asked when a save failed (path and reason), or when the user would not replace an existing
// file (path, empty reason): a new target to try, or none to give up.
using SaveFailedHandler = std::function<std::optional<std::string>(const std::string& path, const std::string& reason)>;
// Asked before a save whose file exists: true replaces it. None: replaced without asking.
using ReplaceHandler = std::function<bool(const std::string& path)>;

// One download over an open link and its save, as the download dialog and recdownload run it.
// Every name tried, the first and each one given after a failure, is asked about on the file it
// would write. A download that brings no record writes nothing (savedPath and saveError empty).
// Throws the DownloadError of the download (nothing is then written).
TDownloadOutcome DownloadAndSave(TPortVirt& link, int32_t first, int32_t last, const std::string& target,
                                 TDownloadDisplay* display, const SaveFailedHandler& onSaveFailed,
                                 const ReplaceHandler& confirmReplace = nullptr);
