#include "BlockFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteOrder.h"
#include "LibraryError.h"
#include "RegularFile.h"
#include "SaveFile.h"
#include "Tools.h"

static_assert(StartRecordDiskSize + BlockHeaderSize <= BlockSize, "a start record fits in a configuration block");

namespace {

constexpr char ConfigTag[] = "RAW_CONFIG";
constexpr char DataTag[] = "RAW";
constexpr long double HundredthsPerDay = 8640000.0L;

// Bytes of the tag before its first zero (all 11 when there is none) equal `name`.
bool TagNameIs(const unsigned char* tag, const char* name) {
  const size_t n = std::strlen(name);
  return std::memcmp(tag, name, n) == 0 && (n == BlockTagSize || tag[n] == 0);
}

uint32_t LoadU32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

long long LoadWord(const unsigned char* p) {
  long long v;
  std::memcpy(&v, p, 8);
  return v;
}

// A word written around the processor's caches (where the processor can): the frames of a
// long record are far larger than the caches, and such a write does not first fetch the line it
// fills. StreamFence makes the words written so far visible to every thread, in order.
void StreamWord(long long* to, long long v) {
#if defined(__SSE2__)
  _mm_stream_si64(to, v);
#else
  *to = v;
#endif
}
void StreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// counter / 8,640,000 divided in extended precision, kept as a double.
double CounterDaysExtended(uint32_t counter) {
  return static_cast<double>(static_cast<long double>(counter) / HundredthsPerDay);
}

// 2^k mod 16875 (the odd factor of 8,640,000 = 2^9 x 16875), k = 0 .. 127.
struct PowersOfTwoMod {
  uint32_t v[128] = {};
  constexpr PowersOfTwoMod() {
    uint32_t x = 1;
    for (uint32_t& p : v) {
      p = x;
      x = x * 2 % 16875;
    }
  }
};
constexpr PowersOfTwoMod kPowersOfTwoMod;

}  // namespace

// The quotient divided in double precision is rounded once; the extended division rounds it to
// 64 bits first, which gives another double only when the exact quotient lies within half a
// 64-bit step of the point halfway between two doubles. With the quotient's exponent e, the
// double's 53 bits stand for c / 8,640,000 x 2^(1075 - e) = c x 2^(1066 - e) / 16875, whose
// fraction is r / 16875 with r = c x 2^(1066 - e) mod 16875. Halfway is r = 8437.5 and half a
// 64-bit step is 16875 / 2^12 (about 4.1): every counter whose r lies within 8.5 of halfway
// takes the extended division (about one in a thousand). 0 has no exponent and takes it too.
double CounterDays(uint32_t counter) {
  const double q = static_cast<double>(counter) / static_cast<double>(HundredthsPerDay);
  const uint32_t exponent = static_cast<uint32_t>(std::bit_cast<uint64_t>(q) >> 52);
  const uint32_t shift = (1066u - exponent) & 127u;
  const uint32_t r = (counter % 16875u) * kPowersOfTwoMod.v[shift] % 16875u;
  if (counter == 0 || r - 8429u <= 17u) [[unlikely]]
    return CounterDaysExtended(counter);
  return q;
}

namespace {

std::string Quoted(const std::filesystem::path& path) {
  std::string text(1, '"');
  text += path.string();
  text += '"';
  return text;
}

// The file read in chunks of whole blocks, so that a block is never split between two reads.
// A chunk of 248 blocks (about 128 KiB) stays in the processor's cache while its frames are
// parsed, and costs few system calls. The size was chosen by measurement of the whole open of a
// 12-hour, 10-channel file (recdump, medians of 12 runs in turn): 183 ms with 128 KiB chunks,
// 238 ms with 64 KiB, 328 ms with 264 KiB, 292 ms with 528 KiB; the kernel's copy out of its
// cache slows down once a chunk no longer fits the cache beside the chunk being parsed.
//
// ReaderCount threads read the next chunks while the frames of this one are parsed, each chunk
// at its own offset, chunk i on reader i % ReaderCount: one thread's copy out of the system's
// cache takes longer than the parse (the 12-hour file into frames already committed: 78 ms with
// one reader, 48 with two, against 47 for a plain read of the file; a third reader gained a few
// ms alone and lost them in the window's open, medians of 12 opens: 69-79 ms against 53-66).
// Chunk i always lands in slot i % ChunkCount, which belongs to one reader, and a reader fills
// a slot only once the parser gave it back, so the parser takes the chunks in the file's order.
// The first chunk that comes back short ends the file (its end, or a failed read) whatever the
// chunks after it hold. Without threads to be had, the chunks are read on demand.
class BlockSource {
 public:
  static constexpr size_t ChunkBytes = 248 * BlockSize;

  // Without `readAhead`, the chunks are read on demand by the thread that parses them, into one
  // buffer: the bytes are in that processor's cache when they are parsed.
  // A file of one chunk or less is read on demand too: threads would cost it more than they
  // save.
  BlockSource(int fd, bool readAhead) : fd_(fd) {
    chunks_[0].bytes.resize(ChunkBytes);
    struct stat st {};
    if (!readAhead || ::fstat(fd, &st) != 0 || st.st_size <= static_cast<off_t>(ChunkBytes)) return;
    for (Chunk& c : chunks_)
      if (c.bytes.empty()) c.bytes.resize(ChunkBytes);
    try {
      for (size_t r = 0; r < ReaderCount; ++r) threads_[r] = std::thread([this, r] { ReadAhead(r); });
    } catch (const std::system_error&) {
      StopReaders();  // read on demand
    }
  }
  ~BlockSource() {
    StopReaders();
    ::close(fd_);
  }
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  // The next block and its length (below BlockSize only for the file's last block; 0 at the
  // end). False on a read error, with errno set.
  bool Next(const unsigned char*& block, size_t& length) {
    if (!current_ || (pos_ == current_->have && !current_->last)) {
      if (!Advance()) return false;
    }
    length = std::min(BlockSize, current_->have - pos_);
    block = current_->bytes.data() + pos_;
    pos_ += length;
    return true;
  }

 private:
  struct Chunk {
    ReadBytes bytes;
    size_t have = 0;
    bool last = false;  // the file ends with this chunk, or the read failed after it
    int error = 0;      // errno of a failed read
    bool full = false;  // read and not yet given back by the parser
  };
  static constexpr size_t ReaderCount = 2;
  static constexpr size_t ChunkCount = 6;
  static_assert(ChunkCount % ReaderCount == 0, "every slot belongs to one reader");

  // Reads chunk `index` whole into c; only the file's end makes it shorter.
  void ReadChunk(Chunk& c, size_t index) {
    c.have = 0;
    c.last = false;
    c.error = 0;
    const off_t offset = static_cast<off_t>(index * ChunkBytes);
    while (c.have < ChunkBytes) {
      const ssize_t n = ::pread(fd_, c.bytes.data() + c.have, ChunkBytes - c.have, offset + static_cast<off_t>(c.have));
      if (n < 0) {
        if (errno == EINTR) continue;
        c.error = errno;
        c.last = true;
        return;
      }
      if (n == 0) {
        c.last = true;
        return;
      }
      c.have += static_cast<size_t>(n);
    }
  }

  // Reader r: chunks r, r + ReaderCount, ... into their slots as the parser gives them back,
  // until a chunk ends the file.
  void ReadAhead(size_t r) {
    for (size_t i = r;; i += ReaderCount) {
      Chunk& c = chunks_[i % ChunkCount];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !c.full; });
        if (stop_) return;
      }
      ReadChunk(c, i);
      const bool last = c.last;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        c.full = true;
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  bool Reading() const { return threads_[0].joinable(); }

  void StopReaders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& reader : threads_)
      if (reader.joinable()) reader.join();
  }

  // Gives the current chunk back and takes the next. False on a read error, with errno set.
  bool Advance() {
    if (current_ && current_->last) return true;
    const size_t index = current_ ? next_ + 1 : 0;
    Chunk& c = chunks_[Reading() ? index % ChunkCount : 0];
    if (!Reading()) {
      ReadChunk(c, index);
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      if (current_) {
        current_->full = false;
        changed_.notify_all();
      }
      changed_.wait(lock, [&] { return c.full; });
    }
    next_ = index;
    current_ = &c;
    pos_ = 0;
    if (current_->error != 0) {
      errno = current_->error;
      return false;
    }
    return true;
  }

  const int fd_;
  Chunk chunks_[ChunkCount];
  Chunk* current_ = nullptr;
  size_t next_ = 0;  // the file's chunk number of current_
  size_t pos_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread threads_[ReaderCount];
};

// The start table and the channel count of the side a read fills: what a refused file must not
// leave behind.
struct SideTable {
  SideTable(TRecordData& r, TStartTable& t) : records(r), table(t), channelCountBefore(r.ChannelCount) {}
  TRecordData& records;
  TStartTable& table;
  const int32_t channelCountBefore;
  void Clear() {
    table.StartCount = 0;
    table.FrameCount = 0;
  }
  void OpenStart(int32_t i, const TStartRecord& config, int32_t firstFrame) {
    table.Starts[i] = config;
    table.FirstFrame[i] = firstFrame;
    table.StartCount = i + 1;
  }
  void StartFrames(int32_t i, int32_t frames) { table.StartFrameCount[i] = frames; }
  void Channels(int32_t n) { records.ChannelCount = std::max(records.ChannelCount, n); }
  void End(int32_t frames) { table.FrameCount = frames; }
  // Empties the side and restores the channel count.
  void Refuse() {
    Clear();
    records.ChannelCount = channelCountBefore;
  }
};

// Where a frame of either side goes. N, the frame's value count, is a constant of each
// instantiation so that copying the values compiles to a few moves instead of a call. A frame's
// date-time is its block's base plus its counter.
struct VmnTarget : SideTable {
  static constexpr bool ReadAhead = true;
  explicit VmnTarget(TRecordData& r) : SideTable(r, r.VmnStarts), frames(r.VmnFrames) {}
  TVmnFrameStore& frames;
  // Before the first frame: frames as narrow as a frame can be until a configuration asks more.
  void Begin() {
    Clear();
    frames.Reset(0);
  }
  // A configuration of `channels` values after `k` frames: the frames read keep their values.
  void Configure(int32_t channels, int32_t k) { frames.Widen(channels, k); }
  template <int N>
  void Store(int32_t k, uint32_t flags, const unsigned char* values, TDateTime base, uint32_t counter) {
    const auto f = frames[k];
    float* v = f.Sample.Value.data();
    const int32_t held = f.Sample.Value.size();
    if (N <= held) [[likely]] {
      // The frame's bytes after its time are the file's flag word and values as they stand,
      // then zeros: written a word at a time past the cache (StreamWord), since the frames far
      // outgrow it and are read again only later.
      const unsigned char* image = values - 4;
      constexpr size_t bytes = 4 + 4 * size_t{N};
      long long* to = reinterpret_cast<long long*>(&f.Time);
      const size_t words = frames.Stride() / 8;
      StreamWord(to, std::bit_cast<long long>(base + CounterDays(counter)));
      size_t w = 1;
      for (; 8 * w <= bytes; ++w) StreamWord(to + w, LoadWord(image + 8 * (w - 1)));
      if constexpr (bytes % 8 != 0) {
        StreamWord(to + w, static_cast<long long>(LoadU32(image + 8 * (w - 1))));
        ++w;
      }
      for (; w < words; ++w) StreamWord(to + w, 0);
    } else {
      f.Time = base + CounterDays(counter);
      f.Sample.Flags = flags;
      for (int32_t c = 0; c < held; ++c) std::memcpy(v + c, values + 4 * c, 4);
    }
  }
};

struct IabTarget : SideTable {
  static constexpr bool ReadAhead = true;
  explicit IabTarget(TRecordData& r) : SideTable(r, r.IabStarts), frames(r.IabFrames) {}
  LazyArray<TIabFrame, MaxFrames>& frames;
  template <int N>
  void Store(int32_t k, uint32_t flags, const unsigned char* values, TDateTime base, uint32_t counter) {
    TIabFrame& f = frames[k];
    f.Time = base + CounterDays(counter);
    f.Sample.Flags = flags;
    f.Sample.Current = 0;
    if constexpr (N > 0) std::memcpy(&f.Sample.Current, values, 4);
  }
  void Begin() { Clear(); }
  void Configure(int32_t, int32_t) {}
};

// The check: every block goes through the same tests, and nothing is kept.
struct CheckTarget {
  static constexpr bool ReadAhead = false;
  void Begin() {}
  void Configure(int32_t, int32_t) {}
  template <int N>
  void Store(int32_t, uint32_t, const unsigned char*, TDateTime, uint32_t) {}
  void OpenStart(int32_t, const TStartRecord&, int32_t) {}
  void StartFrames(int32_t, int32_t) {}
  void Channels(int32_t) {}
  void End(int32_t) {}
  void Refuse() {}
};

// The largest value count a flag word can announce.
constexpr int MaxFlagValues = 15;

template <typename Target>
class BlockReader {
 public:
  BlockReader(const std::filesystem::path& path, Target target, const BlockReadLimits& limits)
      : path_(path),
        target_(target),
        maxStarts_(std::clamp(limits.maxStarts, 0, MaxStarts)),
        maxFrames_(std::clamp(limits.maxFrames, 0, MaxFrames)),
        stopFrames_(limits.stopFrames) {
    DateTimeToSeconds(nowSeconds_, platform::Now());
  }

  BlockReadResult Read(int fd) {
    const BlockReadResult result = ReadBlocks(fd);
    StreamFence();
    return result;
  }

 private:
  BlockReadResult ReadBlocks(int fd) {
    BlockSource source(fd, Target::ReadAhead);
    target_.Begin();
    for (;; ++b_) {
      const unsigned char* block;
      size_t length;
      if (!source.Next(block, length)) return Fail(BlockReadError::ReadFailed, std::string("read error: ") + std::strerror(errno));
      if (length < BlockHeaderSize) break;
      if (k_ > stopFrames_) {
        result_.stoppedAtFrameLimit = true;
        break;
      }
      const uint8_t kind = block[0];
      const unsigned char* tag = block + 1;
      if (kind == BlockKindData) {
        if (!TagNameIs(tag, DataTag) && !IsBlockTag(tag)) continue;
        SetBase(LoadU32(block + 12));
        if (!DataFrames(block, length)) return result_;
      } else if (kind == BlockKindConfig) {
        if (!TagNameIs(tag, ConfigTag) && !IsBlockTag(tag)) continue;
        if (length < BlockHeaderSize + StartRecordDiskSize)
          return Fail(BlockReadError::TruncatedConfiguration, "the file ends inside the configuration of block " + std::to_string(b_));
        DecodeStartRecord(block + BlockHeaderSize, config_);
        if (config_.ChannelCount < 0 || config_.ChannelCount > MaxVmnChannels)
          return Fail(BlockReadError::BadChannelCount, "ChannelCount " + std::to_string(config_.ChannelCount) +
                                                           " in the configuration of block " + std::to_string(b_) +
                                                           " lies outside 0.." + std::to_string(MaxVmnChannels));
        target_.Channels(config_.ChannelCount);
        // Widening moves the frames written so far: the streamed words come first.
        StreamFence();
        target_.Configure(config_.ChannelCount, k_);
      }
    }
    target_.End(k_);
    result_.ok = true;
    return result_;
  }

  // The block's time with the rollover rule, as a date-time; most blocks repeat the last one.
  void SetBase(uint32_t t) {
    if (t < GpsRolloverBefore && t + GpsRolloverSeconds <= nowSeconds_) t += GpsRolloverSeconds;
    if (!haveBase_ || t != baseSeconds_) {
      SecondsToDateTime(t, base_);
      baseSeconds_ = t;
      haveBase_ = true;
    }
  }

  // The frames of a data block under the current configuration. False when the read failed.
  bool DataFrames(const unsigned char* block, size_t length) {
    const int32_t n = config_.ChannelCount;
    if (n > MaxFlagValues) {
      // No flag word can announce that many values: the first frame is corrupted, or padding.
      if (length >= BlockHeaderSize + 4 && LoadU32(block + BlockHeaderSize) != 0) result_.Corrupted = true;
      return true;
    }
    return Dispatch(n, block, length, std::make_integer_sequence<int, MaxFlagValues + 1>());
  }

  template <int... Ns>
  bool Dispatch(int32_t n, const unsigned char* block, size_t length, std::integer_sequence<int, Ns...>) {
    bool ok = true;
    (void)((Ns == n && (ok = Frames<Ns>(block, length), true)) || ...);
    return ok;
  }

  template <int N>
  bool Frames(const unsigned char* block, size_t length) {
    constexpr size_t frameBytes = 4 + 4 * N;
    constexpr int32_t slots = FramesPerBlock(N);
    // The counts run in locals (the frames' bytes are written through pointers that could alias
    // the members) and go back at the block's end; the start's frame count with them.
    int32_t k = k_, s = s_;
    const int32_t maxFrames = maxFrames_;
    const TDateTime base = base_;
    const auto keep = [&] {
      k_ = k;
      s_ = s;
      if (starts_ > 0) target_.StartFrames(starts_ - 1, s);
    };
    size_t p = BlockHeaderSize;
    for (int32_t i = 0; i < slots; ++i, p += frameBytes) {
      if (p + 4 > length) break;
      const uint32_t flags = LoadU32(block + p);
      if (static_cast<int>(FlagValueCount(flags)) != N) {
        if (flags != 0) result_.Corrupted = true;  // a zero word is the padding of a partly filled block
        break;
      }
      if (p + frameBytes > length) {
        keep();
        Fail(BlockReadError::TruncatedFrame, "the file ends inside a frame of block " + std::to_string(b_));
        return false;
      }
      const uint32_t counter = FlagCounter(flags);
      if (k == 0 || counter == 0) {
        keep();
        if (starts_ >= maxStarts_) {
          Fail(BlockReadError::TooManyStarts, "more than " + std::to_string(maxStarts_) + " starts");
          return false;
        }
        target_.OpenStart(starts_, config_, k);
        ++starts_;
        s = 0;
      }
      if (k >= maxFrames) {
        keep();
        Fail(BlockReadError::TooManyFrames, "more than " + std::to_string(maxFrames_) + " frames");
        return false;
      }
      target_.template Store<N>(k, flags, block + p + 4, base, counter);
      ++s;
      ++k;
    }
    keep();
    return true;
  }

  // Empties the side and restores the channel count: nothing of a refused file stays.
  BlockReadResult Fail(BlockReadError error, const std::string& what) {
    target_.Refuse();
    result_.ok = false;
    result_.error = error;
    result_.reason = what;
    result_.message = Quoted(path_) + ": " + what;
    return result_;
  }

  const std::filesystem::path& path_;
  Target target_;
  const int32_t maxStarts_;
  const int32_t maxFrames_;
  const int32_t stopFrames_;
  uint32_t nowSeconds_ = 0;
  BlockReadResult result_;
  TStartRecord config_;
  int32_t k_ = 0;  // next frame index
  int32_t starts_ = 0;
  int32_t s_ = 0;  // frames in the current start
  int64_t b_ = 0;  // block number, for messages
  bool haveBase_ = false;
  uint32_t baseSeconds_ = 0;
  TDateTime base_ = 0;
};

// Where a side's frames come from, for the writer.
struct SideView {
  const TStartTable& table;
  RecordSide side;
  const TRecordData& records;
  uint32_t Flags(int32_t k) const {
    return side == RecordSide::Vmn ? records.VmnFrames[k].Sample.Flags : records.IabFrames[k].Sample.Flags;
  }
  TDateTime Time(int32_t k) const { return side == RecordSide::Vmn ? records.VmnFrames[k].Time : records.IabFrames[k].Time; }
  // The first n values of frame k to `out`, 0 for any that the frame does not hold.
  void PutValues(int32_t k, unsigned char* out, int32_t n) const {
    const size_t bytes = 4 * static_cast<size_t>(n);
    if (side == RecordSide::Iab) {
      std::memcpy(out, &records.IabFrames[k].Sample.Current, bytes);
      return;
    }
    const TVmnValuesCRef v = records.VmnFrames[k].Sample.Value;
    if (n <= v.size()) [[likely]] {
      std::memcpy(out, v.data(), bytes);
      return;
    }
    for (int32_t c = 0; c < n; ++c) {
      const float x = v[c];
      std::memcpy(out + 4 * static_cast<size_t>(c), &x, 4);
    }
  }
};

SideView ViewOf(const TRecordData& records, RecordSide side) {
  return SideView{side == RecordSide::Vmn ? records.VmnStarts : records.IabStarts, side, records};
}

// A data block's time as the writer stores it: the whole second of frame k (the block's first)
// less its counter.
uint32_t BlockSeconds(const SideView& v, int32_t k) {
  uint32_t seconds = 0;
  DateTimeToSeconds(seconds, v.Time(k) - CounterDays(FlagCounter(v.Flags(k))));
  return seconds;
}

void PutHeader(unsigned char* block, uint8_t kind, const char* tag, uint32_t time) {
  std::memset(block, 0, BlockHeaderSize);
  ByteWriter w(block, BlockHeaderSize);
  w.u8(kind);
  // Writers copy "RAW_CONFIG" and then "RAW" over the same bytes; data blocks keep the tail.
  char tagBytes[BlockTagSize] = {};
  std::memcpy(tagBytes, ConfigTag, sizeof ConfigTag);
  std::memcpy(tagBytes, tag, std::strlen(tag) + 1);
  w.raw(tagBytes, BlockTagSize);
  w.u32(time);
}

class BlockSink {
 public:
  explicit BlockSink(FILE* stream) : stream_(stream) {}
  bool Put(const unsigned char* bytes, size_t n) {
    if (failed_) return false;
    if (std::fwrite(bytes, 1, n, stream_) != n) failed_ = true;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  FILE* stream_;
  bool failed_ = false;
};

// Writes the blocks of a checked side. False at the first failed write.
bool WriteBlocks(const SideView& v, BlockSink& sink) {
  const TStartTable& t = v.table;
  unsigned char block[BlockSize];
  // A block is padded to its full size only when another block follows it.
  bool pending = false;
  size_t pendingLength = 0;
  auto flush = [&](bool more) {
    if (!pending) return true;
    pending = false;
    if (more) std::memset(block + pendingLength, 0, BlockSize - pendingLength);
    return sink.Put(block, more ? BlockSize : pendingLength);
  };
  auto configBlock = [&](const TStartRecord& record, uint32_t time) {
    if (!flush(true)) return false;
    PutHeader(block, BlockKindConfig, ConfigTag, time);
    EncodeStartRecord(record, block + BlockHeaderSize);
    pending = true;
    pendingLength = BlockHeaderSize + StartRecordDiskSize;
    return true;
  };

  bool wroteAny = false;
  for (int32_t i = 0; i < t.StartCount; ++i) {
    const int32_t first = t.FirstFrame[i];
    const int32_t count = t.StartFrameCount[i];
    if (count == 0) continue;
    uint32_t time = 0;
    DateTimeToSeconds(time, v.Time(first));
    if (!configBlock(t.Starts[i], time)) return false;
    wroteAny = true;
    const int32_t n = t.Starts[i].ChannelCount;
    const int32_t perBlock = FramesPerBlock(n);
    for (int32_t k = first; k < first + count;) {
      if (!flush(true)) return false;
      PutHeader(block, BlockKindData, DataTag, BlockSeconds(v, k));
      size_t p = BlockHeaderSize;
      for (int32_t slot = 0; slot < perBlock && k < first + count; ++slot, ++k) {
        const uint32_t flags = v.Flags(k);
        std::memcpy(block + p, &flags, 4);
        v.PutValues(k, block + p + 4, n);
        p += 4 + 4 * static_cast<size_t>(n);
      }
      pending = true;
      pendingLength = p;
    }
  }
  if (!wroteAny) {
    TStartRecord zero;
    if (!configBlock(t.StartCount > 0 ? t.Starts[0] : zero, 0)) return false;
  }
  return flush(false);
}

// Why start i (its frames checked to lie in the table) would not read back as written: a block
// file opens a start at every frame whose counter is 0 (and at the file's first frame), and a
// frame's date-time is its data block's whole second plus its counter. So the start must begin
// at counter 0 unless it opens the file, no later frame of it may have counter 0, and every
// frame must lie, to the millisecond, at the whole second of its block's first frame plus its
// counter. A side re-dated by a fraction of a second, or whose records count from another
// origin, breaks that.
std::string StartTimingProblem(const SideView& v, int32_t i, bool opensFile) {
  const TStartTable& t = v.table;
  const int32_t first = t.FirstFrame[i];
  const int32_t end = first + t.StartFrameCount[i];
  const std::string start = "start " + std::to_string(i);
  if (!opensFile && FlagCounter(v.Flags(first)) != 0)
    return start + " begins at frame counter " + std::to_string(FlagCounter(v.Flags(first))) +
           ", where a block file opens a start only at counter 0";
  for (int32_t k = first + 1; k < end; ++k)
    if (FlagCounter(v.Flags(k)) == 0)
      return "frame " + std::to_string(k) + " of " + start +
             " has frame counter 0, where a block file would open another start";
  const int32_t perBlock = FramesPerBlock(t.Starts[i].ChannelCount);
  constexpr double HalfMsDays = 0.5 / 86400000.0;
  for (int32_t b = first; b < end; b += perBlock) {
    // A block's whole second is a uint32 count from 1990: a side re-dated before 1990 or past
    // 2126 cannot be written, whatever its counters.
    if (!HoldsFileSeconds(v.Time(b) - CounterDays(FlagCounter(v.Flags(b))))) {
      TDateTime epoch = 0;
      SecondsToDateTime(0, epoch);
      const std::string frame = "frame " + std::to_string(b) + " of " + start;
      if (!std::isfinite(v.Time(b)) || std::fabs(v.Time(b)) > 3e6) return frame + " has no date-time a block file can hold";
      const std::string dated = frame + " is dated " + platform::DateTimeToStr(v.Time(b));
      if (v.Time(b) < epoch) return dated + ", before 1990-01-01 00:00:00, the first second a block file can hold";
      return dated + ", after 2126-02-07 06:28:15, the last second a block file can hold";
    }
    const uint32_t seconds = BlockSeconds(v, b);
    for (int32_t k = b; k < std::min(end, b + perBlock); ++k) {
      const double off = v.Time(k) - FrameDateTime(seconds, FlagCounter(v.Flags(k)));
      if (!(std::fabs(off) <= HalfMsDays)) {
        char text[48];
        std::snprintf(text, sizeof text, "%.3f", off * 86400.0);
        return "frame " + std::to_string(k) + " of " + start + " lies " + text +
               " s off the whole second of its frame counter, which a block file cannot hold";
      }
    }
  }
  return {};
}

}  // namespace

TDateTime FrameDateTime(uint32_t seconds, uint32_t counter) {
  TDateTime base;
  SecondsToDateTime(seconds, base);
  return base + CounterDays(counter);
}

bool IsBlockTag(const unsigned char tag[BlockTagSize]) {
  size_t n = 0;
  while (n < BlockTagSize && tag[n] != 0) {
    if (tag[n] < 32 || tag[n] > 124) return false;
    ++n;
  }
  if (n == 0 || n == BlockTagSize) return false;
  for (size_t i = n; i < BlockTagSize; ++i)
    if (tag[i] != 0) return false;
  return true;
}

namespace {

// Opens a block file for reading; on failure -1, with `refused` saying why.
// Regular files only: a FIFO would block the open or the read for ever, and a device such as
// /dev/zero never ends.
int OpenBlockFile(const std::filesystem::path& path, BlockReadResult& refused) {
  std::string reason;
  const int fd = OpenRegularFile(path, reason);
  if (fd < 0) {
    refused.error = BlockReadError::CannotOpen;
    refused.reason = reason;
    refused.message = Quoted(path) + ": cannot open: " + reason;
    return -1;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

}  // namespace

BlockReadResult ReadBlockFile(const std::filesystem::path& path, TRecordData& records, RecordSide side,
                              const BlockReadLimits& limits) {
  BlockReadResult refused;
  const int fd = OpenBlockFile(path, refused);
  if (fd < 0) return refused;
  if (side == RecordSide::Vmn) return BlockReader(path, VmnTarget(records), limits).Read(fd);
  return BlockReader(path, IabTarget(records), limits).Read(fd);
}

BlockReadResult CheckBlockFile(const std::filesystem::path& path, const BlockReadLimits& limits) {
  BlockReadResult refused;
  const int fd = OpenBlockFile(path, refused);
  if (fd < 0) return refused;
  return BlockReader(path, CheckTarget{}, limits).Read(fd);
}

std::string BlockSideProblem(const TRecordData& records, RecordSide side) {
  const SideView v = ViewOf(records, side);
  const TStartTable& t = v.table;
  if (t.StartCount < 0 || t.StartCount > MaxStarts) return "start count " + std::to_string(t.StartCount) + " out of range";
  if (t.FrameCount < 0 || t.FrameCount > MaxFrames) return "frame count " + std::to_string(t.FrameCount) + " out of range";
  // The file's first frame (the first start with frames) opens a start whatever its counter.
  int32_t firstWritten = -1;
  for (int32_t i = 0; i < t.StartCount && firstWritten < 0; ++i)
    if (t.StartFrameCount[i] > 0) firstWritten = t.FirstFrame[i];
  int32_t next = 0;
  for (int32_t i = 0; i < t.StartCount; ++i) {
    const std::string start = "start " + std::to_string(i);
    if (t.FirstFrame[i] != next || t.StartFrameCount[i] < 0 || t.StartFrameCount[i] > t.FrameCount - next)
      return start + " does not follow the previous start or passes the frame count";
    next += t.StartFrameCount[i];
    if (t.StartFrameCount[i] == 0) continue;
    const int32_t n = t.Starts[i].ChannelCount;
    if (side == RecordSide::Iab && n != 1) return start + " has ChannelCount " + std::to_string(n) + " (an Iab frame holds one value)";
    if (n < 1 || n > 15) return start + " has ChannelCount " + std::to_string(n) + " (a frame carries 1 to 15 values)";
    for (int32_t k = t.FirstFrame[i]; k < next; ++k)
      if (static_cast<int32_t>(FlagValueCount(v.Flags(k))) != n)
        return "frame " + std::to_string(k) + " carries " + std::to_string(FlagValueCount(v.Flags(k))) +
               " values, its start ChannelCount " + std::to_string(n);
    const std::string timing = StartTimingProblem(v, i, t.FirstFrame[i] == firstWritten);
    if (!timing.empty()) return timing;
  }
  if (next != t.FrameCount) return "the starts hold " + std::to_string(next) + " of " + std::to_string(t.FrameCount) + " frames";
  return {};
}

BlockWriteResult WriteBlockFile(const TRecordData& records, RecordSide side, FILE* stream) {
  BlockWriteResult result;
  if (!stream) {
    result.message = "no file to write to";
    return result;
  }
  result.message = BlockSideProblem(records, side);
  bool ok = result.message.empty();
  if (ok) {
    BlockSink sink(stream);
    ok = WriteBlocks(ViewOf(records, side), sink) && std::fflush(stream) == 0 && !std::ferror(stream);
    if (!ok) result.message = std::string("write failed: ") + std::strerror(errno);
  }
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    result.message = std::string("close failed: ") + std::strerror(errno);
  }
  result.ok = ok;
  if (ok) result.message.clear();
  return result;
}

BlockWriteResult WriteBlockFile(const TRecordData& records, RecordSide side, const std::filesystem::path& path) {
  BlockWriteResult result;
  result.message = BlockSideProblem(records, side);
  if (!result.message.empty()) {
    result.message = Quoted(path) + ": " + result.message;
    return result;
  }
  // The bytes go to a SaveFile's temporary file through a stream of their own (on a duplicate
  // descriptor); commit() then flushes them to the disk and renames the file over the target.
  try {
    SaveFile file(path);
    const int fd = ::dup(file.descriptor());
    FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (stream) {
      result = WriteBlockFile(records, side, stream);
      if (result.ok) file.commit();
    } else {
      if (fd >= 0) ::close(fd);
      result.message = "cannot open a temporary file";
    }
  } catch (const FileUnconfirmedError& e) {
    // Renamed into place: the file holds the record, whatever the folder's flush said.
    result.ok = true;
    result.Unconfirmed = true;
    result.message = e.what();  // names the file
  } catch (const LibraryError& e) {
    result.ok = false;
    result.message = e.what();
  }
  if (!result.ok) result.message = Quoted(path) + ": " + result.message;
  return result;
}

std::string StartListText(TDateTime firstFrameTime, int32_t frameCount) {
  return "Start " + platform::DateTimeToStr(firstFrameTime) + "  >> Data: " + std::to_string(frameCount);
}

std::string NoStartFoundText(const std::string& file) { return "no start found in " + file; }

std::vector<std::string> StartListTexts(const TRecordData& records, RecordSide side) {
  const SideView v = ViewOf(records, side);
  const int32_t count = std::clamp(v.table.StartCount, 0, MaxStarts);
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t first = std::clamp(v.table.FirstFrame[i], 0, MaxFrames - 1);
    texts.push_back(StartListText(v.Time(first), v.table.StartFrameCount[i]));
  }
  return texts;
}
