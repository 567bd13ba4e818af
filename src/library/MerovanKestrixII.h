#pragma once
// The old Kestrix file (.bin): a fixed head and fixed-size records of 32-bit floats, one per
// reading. TMerovanKestrixII converts between TData records and these old records; it reads old
// files into a set and writes a set in the old form (TMerovan::saveBin).
//
// The old file's layout is described in MerovanOldBin.h.
//
// Errors (LibraryError.h): read() throws LibraryError "file name is empty" and "file not exist",
// FileError for a file that cannot be read, FormatError for a file that ends inside its head, its
// points or path table, or a record; the set is then unchanged.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Merovan.h"
#include "MerovanOldBin.h"

class TMerovanKestrixII : public TMerovan {
 public:
  static constexpr uint32_t kWrittenVersion = oldbin::kWrittenVersion;
  static constexpr uint32_t kPointsVersion = 0x80000003u;
  static constexpr uint32_t kPathsVersion = 0x80000004u;
  static constexpr size_t kHeadTextBytes = oldbin::kHeadTextBytes;
  static constexpr size_t kMaxRecords = 64000;
  static constexpr size_t kDirectoryBytes = 260;

  TMerovanKestrixII() { m_system_code.set(9); }

  // Reads an old Kestrix file: the set's records become the file's records (converted, with K
  // recomputed), and the system code becomes 14. A version-4 file also replaces the path table
  // and the data directory. progress may be null; one handed in stays the caller's. More than
  // 64,000 records: the first 64,000 are kept and the warning "64000 data points max kept"
  // ("WARNING") is shown through library::ShowWarning.
  void read(const std::string& fileName, TProgressBarInterfaceFrm* progress) override;
  // The reader proper: fills the head members and the three lists below from a stream at the
  // start of a file (the lists are emptied first). Throws FormatError as read(); the set is then
  // unchanged.
  void readOldBin(ByteSource& in);

  // Appends the old record of a TData. With useGlobalCoordinates the electrodes' coordinates are
  // the record's global ones (getXA ...), else the stored ones. May throw
  // GeographicLib::GeographicErr (a position in degrees with an invalid latitude).
  void addOldRecord(const TData& record, bool useGlobalCoordinates);
  // addOldRecord for every record of set, in order, ignored records included.
  void copyFrom(const TMerovan& set, bool useGlobalCoordinates);
  // Writes the old file: version 0x80000002, system code 9, the head text, every old record.
  void writeOldBin(ByteSink& out) const;

  // The TData of an old record (defaults, then the record's fields).
  static TData toData(const TOldRecord& record);
  // Decimal degrees -> degrees and minutes (45.5 -> 4530.0), the sign kept.
  static double degreesToDdmm(double degrees);

  std::vector<TOldRecord> m_old_records;
  std::vector<std::array<float, 3>> m_old_points;  // per-record point values of a points table
  std::vector<uint32_t> m_old_path_indices;        // Iab index in the low, Vmn index in the high 16 bits
};
