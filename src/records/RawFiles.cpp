/*
 * Reads and writes record files: a raw file holding one side (Iab or Vmn) of a TRecordData, and a
 * saved state holding both sides plus the result list and settings, either in the sequential .xrw
 * layout or in the older fixed-offset .srw image. Each reader opens the file through
 * OpenVersioned, empties what it will fill, and parses, throwing RawError on any breach of the
 * format; the public functions turn that error into a Failed result after emptying their targets
 * again. Sequential input goes through SeqInput, offset input through PosInput and PRead, and long
 * frame runs may be split into parts handed to platform::InParts. Writers check counts first, then
 * stream through PieceOutput into a SaveFile that is committed only after everything is written.
 */
#include "RawFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ByteOrder.h"
#include "InParts.h"
#include "RegularFile.h"
#include "LibraryError.h"
#include "SaveFile.h"
#include "Tools.h"

namespace {

// A file that breaks its format: the text says where.
class RawError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Size of the chunks read for start records and .srw frames, and of PieceOutput's write buffer (1
// MiB); with 96-byte .srw Vmn frames a chunk holds 10922 frames.
constexpr size_t PieceBytes = size_t{1} << 20;
// Target size of each pread piece in SeqInput::frames (256 KiB); e.g. 24-byte Vmn frames (3
// channels) give 262144 / 24 = 10922 frames per piece.
constexpr size_t FramePieceBytes = size_t{256} << 10;
// A run of at least DecodePartFrames frames is split into DecodeParts parts; shorter runs stay in
// one part.
constexpr size_t DecodeParts = 4;
constexpr int32_t DecodePartFrames = 65536;
constexpr size_t SettingsTailSize = IpTimingImageSize + 12 + 4;  // Timing, process words, IpMode

// .srw offsets (the in-memory images of the record data and the result list after the version).
constexpr uint64_t SrwRecordsAt = 4;
constexpr uint64_t SrwStartTableSize = 19575008;
constexpr uint64_t SrwVmnStartsAt = SrwRecordsAt + 4;
constexpr uint64_t SrwVmnFramesAt = SrwRecordsAt + 19575016;
constexpr uint64_t SrwIabStartsAt = SrwRecordsAt + 710775016;
constexpr uint64_t SrwIabFramesAt = SrwRecordsAt + 730350024;
constexpr uint64_t SrwResultsAt = SrwRecordsAt + 845550024;
constexpr uint64_t SrwTimeOffsetAt = SrwResultsAt + 8491016;
constexpr uint64_t SrwSettingsAt = SrwResultsAt + ResultListImageSize;
constexpr size_t SrwVmnFrameSize = 96;
// These static_asserts tie the fixed offsets to MaxFrames, MaxStarts and the frame and record
// sizes, so a change to any of those constants stops compilation instead of shifting the reads.
static_assert(SrwIabStartsAt - SrwVmnFramesAt == uint64_t{MaxFrames} * SrwVmnFrameSize);
static_assert(SrwIabFramesAt - SrwIabStartsAt == SrwStartTableSize);
static_assert(SrwResultsAt - SrwIabFramesAt == uint64_t{MaxFrames} * IabFrameDiskSize);
static_assert(SrwSettingsAt + SettingsTailSize == SrwFileSize);
// A start-table image is StartCount and FrameCount (8 bytes), then MaxStarts FirstFrame words,
// MaxStarts StartFrameCount words and MaxStarts record images; ReadSrwSide reads it with this
// layout.
static_assert(SrwStartTableSize == 8 + 8 * uint64_t{MaxStarts} + uint64_t{MaxStarts} * StartRecordImageSize);

// Uses %.15g so the text shows enough digits to explain a refusal; e.g. 1e300 gives 1e+300.
std::string GeneralText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// E.g. Counted("FrameCount", -3, max) gives "FrameCount -3 outside 0.." followed by max's digits;
// the int64_t parameters take int32_t counts without narrowing.
std::string Counted(const char* what, int64_t value, int64_t max) {
  return std::string(what) + " " + std::to_string(value) + " outside 0.." + std::to_string(max);
}

// Both bounds are inclusive: 0 and max pass, while -1 and max + 1 throw.
void CheckCount(const char* what, int32_t value, int32_t max) {
  if (value < 0 || value > max) throw RawError(Counted(what, value, max));
}

// Vmn selects VmnStarts; any other side selects IabStarts.
TStartTable& Table(TRecordData& r, RecordSide side) { return side == RecordSide::Vmn ? r.VmnStarts : r.IabStarts; }
const TStartTable& Table(const TRecordData& r, RecordSide side) {
  return side == RecordSide::Vmn ? r.VmnStarts : r.IabStarts;
}

// Iab frames have a fixed size; a Vmn frame is an 8-byte time, a 4-byte flag word and 4 bytes per
// channel, e.g. 3 channels give 12 + 12 = 24 bytes.
size_t FrameDiskSize(RecordSide side, int32_t channels) {
  return side == RecordSide::Iab ? IabFrameDiskSize : 12 + 4 * static_cast<size_t>(channels);
}

// Every start's frames lie within 0 .. frames - 1.
void CheckStarts(const TStartTable& t, int32_t starts, int32_t frames) {
  for (int32_t i = 0; i < starts; ++i) {
    // int64_t keeps first + count from overflowing; e.g. first 10 and count 5 against 14 frames
    // gives 15 > 14 and is refused, while a start of count 0 at first == frames passes.
    const int64_t first = t.FirstFrame[i], count = t.StartFrameCount[i];
    if (first < 0 || count < 0 || first + count > frames)
      throw RawError("start " + std::to_string(i) + " (frames " + std::to_string(first) + " + " + std::to_string(count) +
                     ") outside the " + std::to_string(frames) + " frames");
  }
}

// Refuses a start whose ChannelCount lies outside 0..MaxVmnChannels; its other fields are not
// checked here.
void CheckStartRecord(const TStartRecord& s, int32_t i) {
  if (s.ChannelCount < 0 || s.ChannelCount > MaxVmnChannels)
    throw RawError("start " + std::to_string(i) + ": " + Counted("ChannelCount", s.ChannelCount, MaxVmnChannels));
}

// Passes a time through only if IsCalendarDateTime accepts it; k only names the frame in the
// message.
TDateTime CheckedTime(TDateTime t, int64_t k) {
  if (!IsCalendarDateTime(t)) throw RawError("frame " + std::to_string(k) + ": date-time out of the calendar");
  return t;
}

// Reads the fields in stored order (time, flags, current) through the reader; the .srw reader uses
// it, while the sequential readers use DecodeFrames.
void DecodeIabFrame(ByteReader& b, TIabFrame& f, int64_t k) {
  f.Time = CheckedTime(b.f64(), k);
  f.Sample.Flags = b.u32();
  f.Sample.Current = b.f32();
}

// A frame of `channels` values into a store that holds at least that many.
void DecodeVmnFrame(ByteReader& b, const TVmnFrameRef& f, int32_t channels, int64_t k) {
  f.Time = CheckedTime(b.f64(), k);
  f.Sample.Flags = b.u32();
  float* v = f.Sample.Value.data();
  for (int32_t c = 0; c < channels; ++c) v[c] = b.f32();
  // Values past the channel count are zeroed, so a frame does not keep values of an earlier record
  // with more channels.
  for (int32_t c = channels; c < f.Sample.Value.size(); ++c) v[c] = 0;
}

// Reads n bytes at `offset`; the file's length was checked before.
void PRead(int fd, unsigned char* out, size_t n, uint64_t offset) {
  size_t have = 0;
  // pread may return fewer bytes than asked, so the loop goes on from where it stopped; EINTR is
  // retried and 0 means end of file. pread leaves the descriptor's file offset unchanged.
  while (have < n) {
    const ssize_t got = ::pread(fd, out + have, n - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw RawError(got == 0 ? "the file ends early" : std::string("read error: ") + std::strerror(errno));
    have += static_cast<size_t>(got);
  }
}

// Decodes frames first .. first + count - 1 from `bytes` (exactly their stored form). The fields of each frame are taken in their stored order,
// little-endian on a little-endian host (ByteOrder.h).
void DecodeFrames(const unsigned char* bytes, size_t size, TRecordData& r, RecordSide side, int32_t channels,
                  int32_t first, int32_t count) {
  const size_t frameSize = FrameDiskSize(side, channels);
  // The size must equal count frames exactly; this throws std::logic_error, which the RawError
  // handlers in ReadRawFile and ReadSavedState do not catch.
  if (count < 0 || size != static_cast<size_t>(count) * frameSize) throw std::logic_error("DecodeFrames: size mismatch");
  const size_t values = 4 * static_cast<size_t>(channels);
  {
    const unsigned char* p = bytes;
    // p advances one frameSize per frame while j names the store slot, so frame first + i is
    // decoded from bytes + i * frameSize.
    for (int32_t j = first; j < first + count; ++j, p += frameSize) {
      double time;
      // memcpy copies each field whatever the alignment of p, since frame sizes such as 12 + 4c
      // need not be multiples of 8.
      std::memcpy(&time, p, 8);
      if (side == RecordSide::Iab) {
        TIabFrame& f = r.IabFrames[j];
        f.Time = CheckedTime(time, j);
        std::memcpy(&f.Sample.Flags, p + 8, 4);
        std::memcpy(&f.Sample.Current, p + 12, 4);
      } else {
        // VmnFrames[j] yields a handle to the stored frame, and the fields are assigned through
        // it.
        const auto f = r.VmnFrames[j];
        f.Time = CheckedTime(time, j);
        std::memcpy(&f.Sample.Flags, p + 8, 4);
        // Copies exactly channels floats (4 * channels bytes), then the memset zeroes the rest of
        // Value; e.g. 3 channels in a 20-value store clear 17 floats, 68 bytes.
        std::memcpy(f.Sample.Value.data(), p + 12, values);
        std::memset(f.Sample.Value.data() + channels, 0, 4 * static_cast<size_t>(f.Sample.Value.size() - channels));
      }
    }
  }
}

// Sequential reading of a file whose length is known, from byte `base` on.
class SeqInput {
 public:
  // f must already stand at base, and size is the byte count from base to the end of the file; the
  // FILE stays owned by the caller. pos_ counts the bytes consumed past base.
  SeqInput(FILE* f, uint64_t base, uint64_t size) : f_(f), base_(base), size_(size) {}

  // The next `count` frames of `frameSize` bytes, handed to decode(bytes, first, n) in pieces
  // that stay in the cache. A long run is cut into parts read and decoded side by side, each
  // part reading its own pieces by offset.
  template <typename Decode>
  void frames(int32_t count, size_t frameSize, Decode decode) {
    // The whole run is checked against what is left before any read, so a short file fails before
    // any frame is decoded.
    const uint64_t bytes = static_cast<uint64_t>(count) * frameSize;
    if (bytes > remaining()) throw RawError("the file ends early");
    const uint64_t at = base_ + pos_;
    const int fd = fileno(f_);
    // At least one frame per piece, even when a frame is larger than FramePieceBytes.
    const int32_t perPiece = static_cast<int32_t>(std::max<size_t>(1, FramePieceBytes / frameSize));
    const size_t parts = count >= DecodePartFrames ? DecodeParts : 1;
    platform::InParts(parts, [&](size_t part) {
      // Part bounds are count * part / parts in 64 bits, so the parts cover 0..count without gaps;
      // e.g. count 100000 in 4 parts gives 0, 25000, 50000, 75000 and 100000.
      const int32_t from = static_cast<int32_t>(static_cast<int64_t>(count) * static_cast<int64_t>(part) / static_cast<int64_t>(parts));
      const int32_t to = static_cast<int32_t>(static_cast<int64_t>(count) * static_cast<int64_t>(part + 1) / static_cast<int64_t>(parts));
      // Each part has its own buffer and reads by offset with pread, which moves no shared file
      // position, and decode gets disjoint frame ranges.
      ReadBytes piece(static_cast<size_t>(perPiece) * frameSize);
      for (int32_t i = from; i < to; i += perPiece) {
        const int32_t n = std::min(perPiece, to - i);
        PRead(fd, piece.data(), static_cast<size_t>(n) * frameSize, at + static_cast<uint64_t>(i) * frameSize);
        decode(piece.data(), i, n);
      }
    });
    // The preads left the stream where it was, so the FILE is sought past the frames before any
    // further fread.
    pos_ += bytes;
    if (std::fseek(f_, static_cast<long>(base_ + pos_), SEEK_SET) != 0) throw RawError("seek error");
  }

  uint64_t remaining() const { return size_ - pos_; }
  // The returned reader points into buf_, so it is valid only until the next take; callers finish
  // with one before taking again.
  ByteReader take(size_t n) {
    takeInto(buf_, n);
    return ByteReader(buf_.data(), n);
  }
  // The next n bytes into `out` (grown as needed).
  void takeInto(ReadBytes& out, size_t n) {
    if (n > remaining()) throw RawError("the file ends early");
    if (out.size() < n) out.resize(n);
    // Reads at the stream's current position, which frames() moves forward past its preads.
    if (n > 0 && std::fread(out.data(), 1, n, f_) != n) throw RawError("read error");
    pos_ += n;
  }

 private:
  FILE* f_;
  uint64_t base_;
  uint64_t size_;
  uint64_t pos_ = 0;
  ReadBytes buf_;
};

// One side's part of a raw or saved-state file after its version word (and after c for the Vmn
// side): counts, the two arrays, the start records and the frames. The side's counts are set
// only when all of it was read and checked. `lastPart`: nothing may follow the frames (a raw
// file), so counts that do not match the file's length are refused before any frame is read.
void ReadSidePart(SeqInput& in, TRecordData& r, RecordSide side, int32_t channels, bool lastPart) {
  ByteReader head = in.take(8);
  const int32_t n = head.i32();
  const int32_t m = head.i32();
  CheckCount("StartCount", n, MaxStarts);
  CheckCount("FrameCount", m, MaxFrames);
  const size_t frameSize = FrameDiskSize(side, channels);
  // Each start takes 8 bytes in the two arrays plus its record; e.g. 2 starts and 100 Vmn frames
  // of 3 channels need 2 * (8 + StartRecordDiskSize) + 2400 bytes.
  const uint64_t need = uint64_t{8 + StartRecordDiskSize} * static_cast<uint64_t>(n) + frameSize * static_cast<uint64_t>(m);
  if (need > in.remaining())
    throw RawError("the file ends early: " + std::to_string(n) + " starts and " + std::to_string(m) + " frames need " +
                   std::to_string(need) + " bytes, " + std::to_string(in.remaining()) + " remain");
  if (lastPart && need != in.remaining())
    throw RawError("the counts do not match the file's length: " +
                   (side == RecordSide::Vmn ? "channel count " + std::to_string(channels) + ", " : std::string()) +
                   std::to_string(n) + " starts and " + std::to_string(m) + " frames take " + std::to_string(need) +
                   " bytes, " + std::to_string(in.remaining()) + " follow");
  TStartTable& t = Table(r, side);
  const size_t un = static_cast<size_t>(n);
  {
    ByteReader a = in.take(4 * un);
    // Only the first n entries of each array are written.
    for (int32_t i = 0; i < n; ++i) t.FirstFrame[i] = a.i32();
  }
  {
    ByteReader a = in.take(4 * un);
    for (int32_t i = 0; i < n; ++i) t.StartFrameCount[i] = a.i32();
  }
  // Start ranges are checked against m before any record or frame is read.
  CheckStarts(t, n, m);
  // Records are read in chunks of about PieceBytes, so no single take() needs a buffer for all n
  // records.
  const int32_t recordsPerPiece = static_cast<int32_t>(PieceBytes / StartRecordDiskSize);
  for (int32_t i = 0; i < n; i += recordsPerPiece) {
    const int32_t k = std::min(recordsPerPiece, n - i);
    ByteReader b = in.take(static_cast<size_t>(k) * StartRecordDiskSize);
    for (int32_t j = i; j < i + k; ++j) {
      TStartRecord& s = t.Starts[j];
      // Reset first, so any field GetStartRecord leaves unset holds its default rather than an
      // earlier record's value.
      s = TStartRecord{};
      GetStartRecord(b, s, DiskElectrodeCount, 2);
      CheckStartRecord(s, j);
    }
  }
  // VmnFrames is reset to the channel count before frames are decoded into it.
  if (side == RecordSide::Vmn) r.VmnFrames.Reset(channels);
  // Parts may run side by side; each call writes only frames first..first + count - 1.
  in.frames(m, frameSize, [&](const unsigned char* bytes, int32_t first, int32_t count) {
    DecodeFrames(bytes, static_cast<size_t>(count) * frameSize, r, side, channels, first, count);
  });
  // Counts are set last, so if anything above throws they keep the values they had before the
  // call.
  t.StartCount = n;
  t.FrameCount = m;
}

// Reads the 4-byte channel word that precedes a Vmn side part and checks it against
// 0..MaxVmnChannels.
int32_t ReadChannels(SeqInput& in) {
  ByteReader b = in.take(4);
  const int32_t c = b.i32();
  CheckCount("channel count", c, MaxVmnChannels);
  return c;
}

// Stored order is the timing image, ProcessFlags, FilterFlags, ProcessExtra, then IpMode; Option
// and the reserved words are not read here.
void DecodeSettings(ByteReader& b, TSavedSettings& s) {
  unsigned char timing[IpTimingImageSize];
  b.raw(timing, sizeof timing);
  s.Timing = DecodeIpTiming(timing);
  s.ProcessFlags = b.u32();
  s.FilterFlags = b.u32();
  s.ProcessExtra = b.u32();
  s.IpMode = b.i32();
}

// NaN, infinities and magnitudes above MaxTimeOffsetSeconds are refused.
void CheckTimeOffset(double t) {
  if (!IsSavedTimeOffset(t)) throw RawError("TimeOffset " + GeneralText(t) + " s out of range");
}

// Copies one fixed-size entry image and refuses it when DecodeResultEntry reports it unsound; i
// only names it in the message.
void DecodeEntry(ByteReader& b, TResultEntry& e, int32_t i) {
  unsigned char image[ResultEntryImageSize];
  b.raw(image, sizeof image);
  if (!DecodeResultEntry(image, e)) throw RawError("result entry " + std::to_string(i) + " is not sound");
}

// unique_ptr calls the deleter only for a non-null pointer, so fclose is never given null.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens the file and reads its version word. Status Read means: go on.
RawReadResult OpenVersioned(const std::filesystem::path& path, File& file, uint64_t& size) {
  RawReadResult result;
  std::string reason;
  file.reset(OpenRegularStream(path, reason));
  struct stat st {};
  // A failing fstat is treated like a failed open; st_size is the length behind every later bound
  // check.
  if (file && fstat(fileno(file.get()), &st) != 0) {
    reason = std::strerror(errno);
    file.reset();
  }
  if (!file) {
    result.status = RawReadResult::CannotOpen;
    result.reason = reason;
    result.message = "Cannot open file : " + path.string() + "\n" + reason;
    return result;
  }
  size = static_cast<uint64_t>(st.st_size);
  unsigned char word[4];
  // A file shorter than 4 bytes sets only reason and message, so the status stays RawReadResult's
  // default; callers empty their targets before testing for Failed.
  if (std::fread(word, 1, 4, file.get()) != 4) {
    result.reason = "the file ends before its version word";
    result.message = path.string() + ": " + result.reason;
    return result;
  }
  ByteReader b(word, 4);
  const int32_t version = b.i32();
  // Any other version is Refused, and the callers then return without touching their targets.
  if (version != RecordFileVersion) {
    result.status = RawReadResult::Refused;
    result.reason = "version " + std::to_string(version) + " not compatible (512 expected)";
    result.message = path.string() + ": " + result.reason;
    return result;
  }
  result.status = RawReadResult::Read;
  return result;
}

// Reads from an open file by offset.
class PosInput {
 public:
  // Every at() is an independent pread, so this reader needs no stream position.
  explicit PosInput(int fd) : fd_(fd) {}
  // The returned reader points into buf_ and is valid only until the next at().
  ByteReader at(uint64_t offset, size_t n) {
    if (buf_.size() < n) buf_.resize(n);
    PRead(fd_, buf_.data(), n, offset);
    return ByteReader(buf_.data(), n);
  }

 private:
  int fd_;
  ReadBytes buf_;
};

// The used parts of one side's start-table image and frames.
void ReadSrwSide(PosInput& in, TRecordData& r, RecordSide side, uint64_t tableAt, uint64_t framesAt, int32_t channels) {
  ByteReader head = in.at(tableAt, 8);
  const int32_t n = head.i32();
  const int32_t m = head.i32();
  CheckCount("StartCount", n, MaxStarts);
  CheckCount("FrameCount", m, MaxFrames);
  TStartTable& t = Table(r, side);
  const uint64_t firstAt = tableAt + 8;
  // Arrays and records sit at fixed places sized for MaxStarts whatever n is: FirstFrame after the
  // 8-byte head, StartFrameCount MaxStarts words later, then the record images.
  const uint64_t countAt = firstAt + 4 * uint64_t{MaxStarts};
  const uint64_t recordsAt = countAt + 4 * uint64_t{MaxStarts};
  const size_t un = static_cast<size_t>(n);
  {
    ByteReader a = in.at(firstAt, 4 * un);
    for (int32_t i = 0; i < n; ++i) t.FirstFrame[i] = a.i32();
  }
  {
    ByteReader a = in.at(countAt, 4 * un);
    for (int32_t i = 0; i < n; ++i) t.StartFrameCount[i] = a.i32();
  }
  CheckStarts(t, n, m);
  const int32_t recordsPerPiece = static_cast<int32_t>(PieceBytes / StartRecordImageSize);
  for (int32_t i = 0; i < n; i += recordsPerPiece) {
    const int32_t k = std::min(recordsPerPiece, n - i);
    ByteReader b = in.at(recordsAt + uint64_t{StartRecordImageSize} * static_cast<uint64_t>(i), static_cast<size_t>(k) * StartRecordImageSize);
    for (int32_t j = i; j < i + k; ++j) {
      unsigned char image[StartRecordImageSize];
      b.raw(image, sizeof image);
      TStartRecord& s = t.Starts[j];
      s = TStartRecord{};
      DecodeStartRecordImage(image, s);
      CheckStartRecord(s, j);
    }
  }
  // In the image, Vmn frames have the fixed size SrwVmnFrameSize whatever the channel count, while
  // Iab frames use IabFrameDiskSize as in other files.
  const size_t frameSize = side == RecordSide::Vmn ? SrwVmnFrameSize : IabFrameDiskSize;
  if (side == RecordSide::Vmn) r.VmnFrames.Reset(channels);
  const int32_t framesPerPiece = static_cast<int32_t>(PieceBytes / frameSize);
  for (int32_t i = 0; i < m; i += framesPerPiece) {
    const int32_t k = std::min(framesPerPiece, m - i);
    ByteReader b = in.at(framesAt + frameSize * static_cast<uint64_t>(i), static_cast<size_t>(k) * frameSize);
    for (int32_t j = i; j < i + k; ++j) {
      if (side == RecordSide::Iab) {
        DecodeIabFrame(b, r.IabFrames[j], j);
      } else {
        // The image carries 20 values (and 4 bytes of padding); those past the channel count are
        // not data.
        DecodeVmnFrame(b, r.VmnFrames[j], channels, j);
        // With c channels, 12 + 4c bytes were read and the rest is skipped, so each frame takes 16
        // + 4 * MaxVmnChannels bytes; e.g. c = 3 reads 24 bytes.
        b.skip(4 * static_cast<size_t>(MaxVmnChannels - channels) + 4);
      }
    }
  }
  // Counts are set only after every record and frame was read and checked.
  t.StartCount = n;
  t.FrameCount = m;
}

// Empties both start tables, the channel count and the result list; used before a saved state is
// read and again after one fails.
void EmptyBoth(TRecordData& r, TResultList& results) {
  r.VmnStarts.Clear();
  r.IabStarts.Clear();
  r.ChannelCount = 0;
  results.Reset();
}

// The length that the counts of an .xrw give it, read ahead of its parts so that counts which
// do not match the file (a channel or start count of 0 in a file written with others) are
// reported as such, not as what misreading the rest finds.
void CheckXrwLength(int fd, uint64_t size) {
  // at is the offset of the next count word, starting just past the version word.
  uint64_t at = 4;
  const auto word = [&](uint64_t offset) {
    // A count word past the end means the file is cut.
    if (offset + 4 > size) throw RawError("the file ends early");
    unsigned char b[4];
    PRead(fd, b, 4, offset);
    ByteReader r(b, 4);
    return r.i32();
  };
  const auto side = [&](RecordSide which, int32_t channels) {
    const int32_t n = word(at), m = word(at + 4);
    CheckCount("StartCount", n, MaxStarts);
    CheckCount("FrameCount", m, MaxFrames);
    const uint64_t need = uint64_t{8 + StartRecordDiskSize} * static_cast<uint64_t>(n) +
                          FrameDiskSize(which, channels) * static_cast<uint64_t>(m);
    // min keeps the subtraction from wrapping when at + 8 lies past the end; e.g. size 10 and at +
    // 8 = 12 give 0.
    const uint64_t remain = size - std::min(size, at + 8);
    if (need > remain)
      throw RawError("the file ends early: " + std::to_string(n) + " starts and " + std::to_string(m) + " frames need " +
                     std::to_string(need) + " bytes, " + std::to_string(remain) + " remain");
    // Moves past this side's head and body to the next count word.
    at += 8 + need;
  };
  int32_t count = 0;
  try {
    side(RecordSide::Iab, 0);
    const int32_t c = word(at);
    CheckCount("channel count", c, MaxVmnChannels);
    at += 4;
    side(RecordSide::Vmn, c);
    count = word(at);
    CheckCount("result Count", count, MaxResults);
  } catch (const RawError& e) {
    // A count out of range here may be the misreading of a wrong count before it; a file that
    // ends before its counts say is cut.
    if (at == 4 || std::string(e.what()).rfind("the file ends early", 0) == 0) throw;
    // When at == 4 the first side's own counts failed, with no earlier count to blame, so that
    // error passes unchanged, as a cut file does.
    throw RawError(std::string("the counts do not match the file's length: ") + e.what());
  }
  // After the Vmn side come the result count (4) and time offset (8), the entries, the settings
  // tail, the Option word and the reserved words, and the file must end exactly there.
  const uint64_t need = at + 12 + uint64_t{ResultEntryImageSize} * static_cast<uint64_t>(count) + SettingsTailSize + 4 +
                        4 * uint64_t{ReservedWords};
  if (need > size)
    throw RawError("the file ends early: its counts need " + std::to_string(need) + " bytes, it holds " + std::to_string(size));
  if (need < size)
    throw RawError("the counts do not match the file's length: they take " + std::to_string(need) + " bytes, the file holds " +
                   std::to_string(size));
}

// Order in the file: Iab side, channel word, Vmn side, result count and time offset, entries, then
// the settings tail and Option.
void ReadXrw(FILE* f, uint64_t size, TRecordData& r, TResultList& results, TSavedSettings& s) {
  CheckXrwLength(fileno(f), size);
  // CheckXrwLength only used pread, so the stream still stands just past the version word at base
  // 4.
  SeqInput in(f, 4, size - 4);
  ReadSidePart(in, r, RecordSide::Iab, 0, false);
  const int32_t c = ReadChannels(in);
  ReadSidePart(in, r, RecordSide::Vmn, c, false);
  // The channel count is set only after the Vmn side read through.
  r.ChannelCount = c;
  ByteReader head = in.take(12);
  const int32_t count = head.i32();
  const double timeOffset = head.f64();
  CheckCount("result Count", count, MaxResults);
  CheckTimeOffset(timeOffset);
  if (uint64_t{ResultEntryImageSize} * static_cast<uint64_t>(count) + SettingsTailSize + 4 > in.remaining())
    throw RawError("the file ends early: " + std::to_string(count) + " results and the settings do not fit");
  for (int32_t i = 0; i < count; ++i) {
    ByteReader b = in.take(ResultEntryImageSize);
    DecodeEntry(b, results.Entries[static_cast<size_t>(i)], i);
  }
  ByteReader tail = in.take(SettingsTailSize + 4);
  DecodeSettings(tail, s);
  // The word after the settings tail is Option; the reserved words after it are not read, so
  // s.Reserved keeps the value the caller passed.
  s.Option = tail.u32();
  // Result count and offset are set last, after every entry decoded.
  results.Count = count;
  results.TimeOffset = timeOffset;
}

// Reads the fixed-layout image by offsets, accepting a file longer than SrwFileSize without
// reading the extra bytes. The Vmn side is read before the Iab side, and Option and the reserved
// words are not read, so those fields of s keep the caller's values.
void ReadSrw(int fd, uint64_t size, TRecordData& r, TResultList& results, TSavedSettings& s) {
  if (size < SrwFileSize)
    throw RawError("the file ends early: " + std::to_string(size) + " bytes, " + std::to_string(SrwFileSize) + " expected");
  PosInput in(fd);
  ByteReader cb = in.at(SrwRecordsAt, 4);
  const int32_t c = cb.i32();
  CheckCount("channel count", c, MaxVmnChannels);
  ReadSrwSide(in, r, RecordSide::Vmn, SrwVmnStartsAt, SrwVmnFramesAt, c);
  ReadSrwSide(in, r, RecordSide::Iab, SrwIabStartsAt, SrwIabFramesAt, 0);
  r.ChannelCount = c;
  ByteReader rb = in.at(SrwResultsAt, 4);
  const int32_t count = rb.i32();
  CheckCount("result Count", count, MaxResults);
  ByteReader tb = in.at(SrwTimeOffsetAt, 8);
  const double timeOffset = tb.f64();
  CheckTimeOffset(timeOffset);
  for (int32_t i = 0; i < count; ++i) {
    // Entries start 8 bytes past SrwResultsAt, after the 4-byte count.
    ByteReader b = in.at(SrwResultsAt + 8 + uint64_t{ResultEntryImageSize} * static_cast<uint64_t>(i), ResultEntryImageSize);
    DecodeEntry(b, results.Entries[static_cast<size_t>(i)], i);
  }
  ByteReader tail = in.at(SrwSettingsAt, SettingsTailSize);
  DecodeSettings(tail, s);
  results.Count = count;
  results.TimeOffset = timeOffset;
}

// Buffered writing through a SaveFile.
class PieceOutput {
 public:
  // Small writes collect in a PieceBytes buffer and reach the SaveFile in large writes; the
  // SaveFile is committed only by commit().
  explicit PieceOutput(const std::filesystem::path& path) : file_(path), buf_(PieceBytes) {}
  // A writer over the next n bytes (n at most the piece size).
  ByteWriter room(size_t n) {
    // A request that does not fit flushes first, so each writer covers contiguous bytes; fill a
    // writer before the next room() call, since a flush there writes the buffer out and reuses it.
    if (n > buf_.size() - used_) flush();
    ByteWriter w(buf_.data() + used_, n);
    used_ += n;
    return w;
  }
  void commit() {
    flush();
    // The buffered bytes are written before the SaveFile is committed.
    file_.commit();
  }

 private:
  void flush() {
    if (used_ > 0) file_.write(buf_.data(), used_);
    used_ = 0;
  }
  SaveFile file_;
  std::vector<unsigned char> buf_;
  size_t used_ = 0;
};

// Returns the first out-of-range count as Counted text, or an empty string when the side can be
// written; the channel count is checked only for the Vmn side.
std::string SideProblem(const TRecordData& r, RecordSide side) {
  const TStartTable& t = Table(r, side);
  if (t.StartCount < 0 || t.StartCount > MaxStarts) return Counted("StartCount", t.StartCount, MaxStarts);
  if (t.FrameCount < 0 || t.FrameCount > MaxFrames) return Counted("FrameCount", t.FrameCount, MaxFrames);
  if (side == RecordSide::Vmn && (r.ChannelCount < 0 || r.ChannelCount > MaxVmnChannels))
    return Counted("channel count", r.ChannelCount, MaxVmnChannels);
  return {};
}

// Writes the layout that ReadSidePart reads; for Vmn the channel word comes first, as ReadChannels
// expects, then counts, the two arrays, the start records and the frames.
void WriteSidePart(PieceOutput& out, const TRecordData& r, RecordSide side) {
  const TStartTable& t = Table(r, side);
  const int32_t c = r.ChannelCount;
  if (side == RecordSide::Vmn) out.room(4).i32(c);
  ByteWriter head = out.room(8);
  head.i32(t.StartCount);
  head.i32(t.FrameCount);
  // One 4-byte room per word; PieceOutput gathers them into large writes.
  for (int32_t i = 0; i < t.StartCount; ++i) out.room(4).i32(t.FirstFrame[i]);
  for (int32_t i = 0; i < t.StartCount; ++i) out.room(4).i32(t.StartFrameCount[i]);
  for (int32_t i = 0; i < t.StartCount; ++i) {
    ByteWriter w = out.room(StartRecordDiskSize);
    PutStartRecord(w, t.Starts[i], DiskElectrodeCount, 2);
  }
  const size_t frameSize = FrameDiskSize(side, c);
  for (int32_t k = 0; k < t.FrameCount; ++k) {
    ByteWriter w = out.room(frameSize);
    if (side == RecordSide::Iab) {
      const TIabFrame& f = r.IabFrames[k];
      w.f64(f.Time);
      w.u32(f.Sample.Flags);
      w.f32(f.Sample.Current);
    } else {
      const auto f = r.VmnFrames[k];
      w.f64(f.Time);
      w.u32(f.Sample.Flags);
      // Only c values per Vmn frame, matching FrameDiskSize(Vmn, c).
      for (int32_t v = 0; v < c; ++v) w.f32(f.Sample.Value[v]);
    }
  }
}

// Writes the version word, lets write() fill the rest and commits; any other exception leaves ok
// false with the path in the message, while bad_alloc propagates.
template <typename Write>
RawWriteResult Written(const std::filesystem::path& path, Write write) {
  RawWriteResult result;
  try {
    PieceOutput out(path);
    out.room(4).i32(RecordFileVersion);
    write(out);
    out.commit();
    result.ok = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const FileUnconfirmedError& e) {
    // Renamed into place: the file holds what was written, whatever the folder's flush said.
    result.ok = true;
    result.Unconfirmed = true;
    result.message = e.what();  // names the file
  } catch (const std::exception& e) {
    result.message = path.string() + ": " + e.what();
  }
  return result;
}

}  // namespace

// isfinite refuses NaN and infinities; the bound is inclusive, so exactly ±MaxTimeOffsetSeconds
// passes.
bool IsSavedTimeOffset(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= MaxTimeOffsetSeconds; }

// NaN and infinities are refused; the lower bound is inclusive and the upper exclusive.
bool IsCalendarDateTime(TDateTime value) {
  // 0001-01-01 .. 9999-12-31 23:59:59.999 in days since 1899-12-30.
  return std::isfinite(value) && value >= -693593.0 && value < 2958466.0;
}

// Open failures and refused versions return with records untouched; otherwise the side's table
// (and, for Vmn, the channel count) is emptied first, so any failure leaves it empty. The channel
// count is set only once the side read through.
RawReadResult ReadRawFile(const std::filesystem::path& path, TRecordData& records, RecordSide side) {
  File file;
  uint64_t size = 0;
  RawReadResult result = OpenVersioned(path, file, size);
  if (result.status == RawReadResult::CannotOpen || result.status == RawReadResult::Refused) return result;
  TStartTable& t = Table(records, side);
  t.Clear();
  if (side == RecordSide::Vmn) records.ChannelCount = 0;
  if (result.status == RawReadResult::Failed) return result;
  try {
    // lastPart is true: the side must end the file exactly.
    SeqInput in(file.get(), 4, size - 4);
    const int32_t c = side == RecordSide::Vmn ? ReadChannels(in) : 0;
    ReadSidePart(in, records, side, c, true);
    if (side == RecordSide::Vmn) records.ChannelCount = c;
    return result;
  } catch (const RawError& e) {
    t.Clear();
    if (side == RecordSide::Vmn) records.ChannelCount = 0;
    result.status = RawReadResult::Failed;
    result.reason = e.what();
    result.message = path.string() + ": " + e.what();
    return result;
  }
}

// older selects the .srw reader, otherwise the .xrw one. Settings are read into a copy, so the
// caller's settings change only when the whole file was read; records and results are emptied
// before reading and again on failure.
RawReadResult ReadSavedState(const std::filesystem::path& path, TRecordData& records, TResultList& results,
                             TSavedSettings& settings, bool older) {
  File file;
  uint64_t size = 0;
  RawReadResult result = OpenVersioned(path, file, size);
  if (result.status == RawReadResult::CannotOpen || result.status == RawReadResult::Refused) return result;
  EmptyBoth(records, results);
  if (result.status == RawReadResult::Failed) return result;
  TSavedSettings read = settings;
  try {
    if (older)
      ReadSrw(fileno(file.get()), size, records, results, read);
    else
      ReadXrw(file.get(), size, records, results, read);
  } catch (const RawError& e) {
    EmptyBoth(records, results);
    result.status = RawReadResult::Failed;
    result.reason = e.what();
    result.message = path.string() + ": " + e.what();
    return result;
  }
  settings = read;
  return result;
}

// A side with out-of-range counts is refused before any file is created.
RawWriteResult WriteRawFile(const TRecordData& records, RecordSide side, const std::filesystem::path& path) {
  const std::string problem = SideProblem(records, side);
  if (!problem.empty()) return {false, path.string() + ": " + problem};
  return Written(path, [&](PieceOutput& out) { WriteSidePart(out, records, side); });
}

// Checks run in the order Iab, Vmn, result Count, TimeOffset, and only the first problem is
// reported. The layout written is the one CheckXrwLength and ReadXrw expect.
RawWriteResult WriteSavedState(const TRecordData& records, const TResultList& results, const TSavedSettings& settings,
                               const std::filesystem::path& path) {
  std::string problem = SideProblem(records, RecordSide::Iab);
  if (problem.empty()) problem = SideProblem(records, RecordSide::Vmn);
  if (problem.empty() && (results.Count < 0 || results.Count > MaxResults))
    problem = Counted("result Count", results.Count, MaxResults);
  if (problem.empty() && !IsSavedTimeOffset(results.TimeOffset))
    problem = "TimeOffset " + GeneralText(results.TimeOffset) + " s out of range";
  if (!problem.empty()) return {false, path.string() + ": " + problem};
  return Written(path, [&](PieceOutput& out) {
    WriteSidePart(out, records, RecordSide::Iab);
    WriteSidePart(out, records, RecordSide::Vmn);
    ByteWriter head = out.room(12);
    head.i32(results.Count);
    head.f64(results.TimeOffset);
    for (int32_t i = 0; i < results.Count; ++i) {
      unsigned char image[ResultEntryImageSize];
      EncodeResultEntry(results.Entries[static_cast<size_t>(i)], image);
      out.room(ResultEntryImageSize).raw(image, sizeof image);
    }
    unsigned char timing[IpTimingImageSize];
    EncodeIpTiming(settings.Timing, timing);
    // The settings, Option and reserved words go into one room, so their total must stay within
    // PieceBytes.
    ByteWriter tail = out.room(SettingsTailSize + 4 + 4 * ReservedWords);
    tail.raw(timing, sizeof timing);
    tail.u32(settings.ProcessFlags);
    tail.u32(settings.FilterFlags);
    tail.u32(settings.ProcessExtra);
    tail.i32(settings.IpMode);
    tail.u32(settings.Option);
    for (int32_t v : settings.Reserved) tail.i32(v);
  });
}
