#pragma once
// TMerovan: a measurement set, the records of a Kestrix measurement file (.binx) with the file's
// head (system code, format flag, head code and values, title, data directory, the table of
// data-file paths the records refer to, further texts), and the operations its users need.
//
// Kestrix file (.binx), little-endian, nothing padded; a text is an int32 byte count followed by
// the bytes, no terminator:
//   offset 0   uint32  version word: 6 in bits 0..23, bit 24 set when m_format_flag is non-zero
//          4   uint8   m_system_code
//          5   uint8   m_head_code     (versions 6 and later, see TFileVersion::isAtLeast)
//          6   3 int16 m_head_values   (likewise)
//         12   text    m_title, then text m_data_directory (at most 1023 bytes each)
//   then       int32 P, P texts m_tab_path; int32 T, T texts m_tab_text (1023 bytes at most each)
//   then       int32 N, N records in the stored form of TData (Data.h)
//
// Errors (LibraryError.h): reading a file that exists but cannot be read, or that breaks the
// layout, throws; a file that does not exist reads as nothing. Writers replace the target through
// a SaveFile: on any error they throw and the target is left as it was. writeBinx to a file name
// holds the file's lock (FileLock.h) while it replaces it, as every writer of a Kestrix file does.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Data.h"
#include "LibraryTypes.h"
#include "Progress.h"

class ByteSource;
class ByteSink;

class TMerovan {
 public:
  static constexpr uint32_t kFileVersion = 6;           // the version the writer stores
  static constexpr size_t kMaxHeadTextBytes = 1023;     // title, directory, paths, texts
  static constexpr unsigned kAllRecords = static_cast<unsigned>(-1);

  TMerovan() = default;
  virtual ~TMerovan() = default;
  TMerovan(const TMerovan&) = delete;
  TMerovan& operator=(const TMerovan&) = delete;

  // Reads a Kestrix file and adds its records, paths and texts to the set (title, directory,
  // system code and, when present, head code and values are replaced). progress may be null;
  // a progress object handed in stays the caller's, and m_progress is null again afterwards.
  // - empty fileName: throws LibraryError "file name is empty", the set unchanged;
  // - no file of that name: returns, the set unchanged;
  // - a file that cannot be opened or read: throws FileError, the set unchanged;
  // - a malformed head: throws FormatError naming the file, the set unchanged;
  // - a malformed record i: logs "operator>> data i : <reason>" on the error stream and throws
  //   FormatError naming the file; the records before record i stay in the set.
  virtual void read(const std::string& fileName, TProgressBarInterfaceFrm* progress);
  // The reader proper, on a stream positioned at the start of a file; same rules as read().
  // onRecord, when given, sees each record as the set keeps it (repaired), with the offset where
  // its stored bytes start; they end at in.position().
  void readBinx(ByteSource& in, const std::function<void(TData&, uint64_t)>& onRecord = {});
  // Where a walk over a file's records found them (walkBinx): their count, and the offsets
  // where the first starts and the last ends.
  struct TRecordsWalk {
    uint32_t Count = 0;
    uint64_t Start = 0, End = 0;
  };
  // Reads the head as readBinx does, then walks over the records without keeping any
  // (TData::walkStored): far cheaper than reading them. The walk when every record is one that
  // readBinx, repairs included, and the writer give back byte for byte, so that the records' bytes
  // are those a whole rewrite of the set writes; nullopt at the first record that is not, or that
  // cannot be read (readBinx tells why). Throws what readBinx throws for the head.
  std::optional<TRecordsWalk> walkBinx(ByteSource& in);

  // Writes records first..last (last kAllRecords or past the end: up to the last record; first
  // after last: from 0) to a Kestrix file; skipIgnored leaves out records whose m_ignore is set.
  void saveBinx(const std::string& fileName, unsigned first, unsigned last, bool skipIgnored);
  // Writes the records of indices (every record when indices is empty). Throws IndexError
  // "invalid vector<T> subscript" for an index past the end, FormatError for a text longer than
  // the reader accepts back, FileError for a failed write; all checks come before the target is
  // touched.
  void writeBinx(const std::string& fileName, std::set<unsigned> indices, bool skipIgnored);
  // The same bytes into a sink (a file's whole content).
  void writeBinx(ByteSink& out, std::set<unsigned> indices, bool skipIgnored);
  // The head alone: every byte before the record count (which an add in place rewrites).
  // Throws FormatError as writeBinx.
  void writeBinxHead(ByteSink& out) const;
  // Writes every record as an old Kestrix file (.bin, MerovanOldBin.h); useGlobalCoordinates
  // stores the electrodes' global coordinates. Errors as writeBinx, plus
  // GeographicLib::GeographicErr for a position in degrees with an invalid latitude.
  void saveBin(const std::string& fileName, bool useGlobalCoordinates);

  void addMeasure(const TData& record) { m_tab_measure.push_back(record); }
  void addMeasure(TData&& record) { m_tab_measure.push_back(std::move(record)); }
  // Throws IndexError "invalid vector<T> subscript" when i is at or past the count.
  TData& getMeasure(unsigned i);
  const TData& getMeasure(unsigned i) const;
  // all: every record; else the records whose m_ignore is 0.
  unsigned countMeasures(bool all) const;

  void setDataDirectory(const std::string& directory) { m_data_directory = directory; }
  std::string getDataDirectory() const { return m_data_directory; }
  // Index of the first path equal to path (byte for byte); a new path is appended first.
  int32_t getPathIndex(const std::string& path);

  // m_coef_k := computeCoefK() for every record.
  void updateAllCoefK();
  // A pair of positions in degrees-and-minutes form (ddmm.mmm) -> decimal degrees. When both are
  // below 100 in magnitude they are taken as degrees already and returned unchanged.
  static void ddmmToDegrees(double latitude, double longitude, double& outLatitude, double& outLongitude);
  // Makes the polarity of records that share a date agree: in each group of equal m_date_time
  // (records with m_more_measure 4..7 or a non-zero m_tx_vab left out; a record without a date
  // (NaN) is a group of its own), the record with the largest |m_vp| that is not overloaded is the
  // reference; when its computed resistivity and its stored m_rho differ in sign, every record of
  // the group has its polarity reversed.
  void alignPolarity();

  TDataList m_tab_measure;
  uint8_t m_format_flag = 0;  // bit 24 of the file's version word
  TSystemCode m_system_code{14};
  std::string m_data_directory;
  std::vector<std::string> m_tab_path;
  std::vector<std::string> m_tab_text;  // carried unchanged from reading to writing
  std::string m_title;
  TProgressBarInterfaceFrm* m_progress = nullptr;  // progress sink of the read under way; not owned
  uint8_t m_head_code = 0;
  std::array<int16_t, 3> m_head_values{};
  std::vector<uint8_t> m_stream;  // bytes received by the instrument download; a read empties it

 protected:
  // Checks every head text against the limit the reader accepts.
  void checkHeadWritable() const;
  // Opens fileName and runs body over it with progress set as the read's progress object; a
  // FormatError gets the file's name in front. A missing file runs nothing when missingIsEmpty,
  // else throws "file not exist"; an empty name throws "file name is empty".
  void readFile(const std::string& fileName, TProgressBarInterfaceFrm* progress, bool missingIsEmpty,
                const std::function<void(ByteSource&)>& body);

 private:
  // selected after skipIgnored, each record checked for writing (FormatError).
  static std::vector<unsigned> SelectRecords(const TDataList& records, std::vector<unsigned> selected,
                                             bool skipIgnored);
  // Head, count and the records of selected, checked already.
  void writeSelected(ByteSink& out, const std::vector<unsigned>& selected);
  // The head of readBinx; the record count, the set's head members replaced.
  uint32_t readBinxHead(ByteSource& in);
  void repairSerials(TData& record) const;
  void repairDate(TData& record) const;
};
