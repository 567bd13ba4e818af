#pragma once
// Instrument record files (.hrw): the receivers' tagged record format, read into the Vmn side
// of the record data. The file is only read, never written.
//
// Layout (little-endian, packed): a sequence of blocks, each beginning with an int32 tag whose
// low byte gives the kind: 1 header, 2 footer (both TOndavoHeader, 4096 bytes), 3 result
// (THrwResult, 16 + 8n bytes). A record is a header block followed by the footer and result
// blocks up to the next header block; each record becomes one start, each result one frame.
// Blocks of any other kind between records are skipped four bytes at a time.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "HeaderBlocks.h"
#include "Ondavoheader.h"
#include "RegularFile.h"

constexpr uint8_t HrwHeaderKind = 1;
constexpr uint8_t HrwFooterKind = 2;
constexpr uint8_t HrwResultKind = 3;
constexpr size_t HrwHeaderSize = 4096;
constexpr size_t HrwResultHeadSize = 16;
constexpr int32_t HrwChannelBlocks = 20;

// Header and footer block. Offsets count from the tag.
struct TOndavoHeader {
  int32_t Tag;                            //    0  1 in a header, 2 in a footer
  int32_t Version;                        //    4  chooses the stored form of the sub-blocks
  int32_t Words[2];                       //    8
  int32_t Code;                           //   16  becomes the start's HeaderCode
  int32_t Word5;                          //   20
  char Text16[16];                        //   24
  char Text32[32];                        //   40
  AcquisitionBlock Acquisition;           //   72
  ChannelBlock Channels[HrwChannelBlocks];//  216  channel 0 first
  AuxBlock Aux;                           // 3576  position kind and UTM position
  double ContactResistance[20];           // 3632  ohm
  double Current;                         // 3792  injected current, uA
  double Value3800;                       // 3800
  uint32_t Words3808[2];                  // 3808
  float Battery;                          // 3816  receiver battery, V
  float Temperature;                      // 3820  receiver temperature, degrees C
  int16_t Settings[20];                   // 3824  low byte of [0]: 0 sets frame flag bit 1
  int32_t Tail[58];                       // 3864
};
static_assert(sizeof(TOndavoHeader) == HrwHeaderSize);
static_assert(offsetof(TOndavoHeader, Code) == 16 && offsetof(TOndavoHeader, Acquisition) == 72 &&
              offsetof(TOndavoHeader, Channels) == 216 && offsetof(TOndavoHeader, Aux) == 3576 &&
              offsetof(TOndavoHeader, ContactResistance) == 3632 && offsetof(TOndavoHeader, Current) == 3792 &&
              offsetof(TOndavoHeader, Battery) == 3816 && offsetof(TOndavoHeader, Temperature) == 3820 &&
              offsetof(TOndavoHeader, Settings) == 3824 && offsetof(TOndavoHeader, Tail) == 3864);

// Result block: one frame of up to 20 channel values.
struct THrwResult {
  int32_t Tag = 0;       // 0   3
  uint32_t Time = 0;     // 4   whole seconds since 1990-01-01 00:00:00
  int16_t N = 0;         // 8   number of values, 0..20
  int16_t Flags = 0;     // 10  bit 0 PPS
  int32_t Counter = 0;   // 12  hundredths of a second after Time
  double Values[MaxVmnChannels] = {};  // 16  mV
};

// Thrown for a block that breaks the format (a result with more than 20 values, ...): the text
// says what was wrong.
class HrwError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One record as the reader keeps it: header, footer, whether a footer was read, and of its
// results only what the start record needs (their number, the first's value count and the
// last's counter). The results themselves go straight into frames.
class THrwRecord {
 public:
  THrwRecord();
  TOndavoHeader header() const { return m_header; }
  // Throws std::runtime_error("footer not exist") when the record has no footer.
  TOndavoHeader footer() const;
  bool hasFooter() const { return m_hasFooter; }
  // The footer when there is one, else the header: where the start's settings come from.
  const TOndavoHeader& settings() const { return m_hasFooter ? m_footer : m_header; }
  int32_t resultCount() const { return m_resultCount; }
  int32_t firstValueCount() const { return m_firstValueCount; }  // 0 without results
  int32_t lastCounter() const { return m_lastCounter; }          // 0 without results

 private:
  friend class THrwRecordReader;
  TOndavoHeader m_header;
  TOndavoHeader m_footer;
  bool m_hasHeader = false;
  bool m_hasFooter = false;
  int32_t m_resultCount = 0;
  int32_t m_firstValueCount = 0;
  int32_t m_lastCounter = 0;
};

// Decodes a 4096-byte header or footer block, the sub-blocks through the readers of
// HeaderBlocks.h in the form of the block's own version. Throws std::out_of_range when
// `source` holds fewer than 4096 bytes.
void ReadOndavoHeader(ByteReader& source, TOndavoHeader& header);
// Decodes a result block whose 16 leading bytes are in `head` and returns the byte count of its
// values (8n); ReadHrwResultValues then decodes those. Throws HrwError when n lies outside 0..20.
size_t ReadHrwResult(ByteReader& head, THrwResult& result);
void ReadHrwResultValues(ByteReader& values, THrwResult& result);

// What the reader hands on as it reads.
class THrwSink {
 public:
  virtual ~THrwSink() = default;
  // A result of the record being read (its header read, the footer perhaps still to come).
  virtual void Result(const THrwResult& result) = 0;
  // The record's last block was read.
  virtual void EndRecord(const THrwRecord& record) = 0;
  // A block cut by the end of the file was dropped.
  virtual void Warning(const std::string& text) = 0;
};

// Buffered reading of an open stream (not owned), with a look at the bytes ahead.
class THrwInput {
 public:
  explicit THrwInput(FILE* stream);
  // Makes up to n bytes ahead available; returns how many are (fewer only at the end of the
  // file). Throws HrwError when the system reports a read error.
  size_t peek(size_t n);
  const unsigned char* data() const { return m_buffer.data() + m_pos; }
  void skip(size_t n) { m_pos += n; }

 private:
  FILE* m_stream;
  ReadBytes m_buffer;
  size_t m_pos = 0;
  size_t m_end = 0;
};

// Reads the blocks of one record (the input positioned on its header tag) into `record`,
// results to `sink`; stops before the next header tag, at a tag of another kind or at the end
// of the file. A block cut by the end of the file is dropped whole with a warning; a cut
// header drops its record: false then. Throws HrwError for a malformed block.
bool ReadHrwRecord(THrwInput& input, THrwRecord& record, THrwSink& sink);
// Reads every record from the input's position to the end of the file. Throws HrwError.
void ReadHrwRecords(THrwInput& input, THrwSink& sink);

struct HrwReadResult {
  enum Status { Read, CannotOpen, Malformed, Failed };
  Status status = Failed;
  std::string message;                // Malformed: the reason; Failed: what was thrown; CannotOpen:
                                      // "Cannot open file : " + path, the reason on a second line
  std::string reason;                 // why the file was not read, without the path
  std::vector<std::string> warnings;  // blocks dropped, positions that did not convert
  bool ok() const { return status == Read; }
};

// Reads the file at `path` into the Vmn side of `records`: start i from record i (settings and
// positions from its footer when it has one, else its header), frames in file order;
// records.ChannelCount is raised to the largest start ChannelCount. Latitude and Longitude are
// stored as NMEA ddmm.mmmm (sign kept), from the auxiliary block's UTM position when its kind
// is 2, else 0; a position that does not convert (an exception, or a result that is not a finite
// number) stays 0 with a warning. A file without a header block reads as an empty side. Only a
// regular file is opened, without waiting: a FIFO, a folder or a device is CannotOpen.
//
// Refused (Malformed): a result with more than 20 values, a start ChannelCount outside 0..20,
// more than 56,250 records or 7,200,000 results. On any failure the Vmn side is left empty and
// records.ChannelCount as it was. Throws nothing but std::bad_alloc.
HrwReadResult ReadHrwFile(const std::filesystem::path& path, TRecordData& records);

// Degrees -> NMEA ddmm.mmmm (45.5 -> 4530.0, -3.25 -> -315.0).
double DegreesToNmea(double degrees);
