/*
 * Tests reading, checking and writing block files. A block file is a run of fixed-size blocks,
 * each holding a kind byte, a tag and a second count. Configuration blocks carry a start record,
 * and data blocks carry frames made of a flag word and float values. BlockBuilder lays out files
 * byte by byte, so the reader can be fed exact, damaged or cut layouts. FillSide fills a
 * TRecordData side directly, so WriteBlockFile output can be read back through ReadBlockFile and
 * compared. A start opens at the first frame and at every counter 0, and a frame's time is its
 * block's second plus its counter in 10 ms steps.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BlockFile.h"
#include "ByteOrder.h"
#include "NonRegularFiles.h"
#include "SaveFile.h"
#include "TempDir.h"
#include "Tools.h"

using platform::EncodeDate;
using platform::EncodeTime;

namespace {

// Builds block files byte by byte.
class BlockBuilder {
 public:
  // One frame as Data writes it: the counter goes to bits 8 and up of the flag word, and the
  // number of values goes to bits 4 to 7. So a frame with counter 0 and no values writes a zero
  // flag word.
  struct Frame {
    uint32_t counter;
    std::vector<float> values;
  };

  // Appends one configuration block: a header with the given kind and tag and second 0, then a
  // start record holding only the channel count and latitude. The channel count is written as
  // given, so negative or oversized counts can be fed to the reader.
  BlockBuilder& Config(int32_t channelCount, float latitude = 0, const char* tag = "RAW_CONFIG", uint8_t kind = 'C') {
    TStartRecord r;
    r.ChannelCount = channelCount;
    r.Latitude = latitude;
    // Zero-initialised, so every byte past the encoded record stays zero.
    unsigned char block[BlockSize] = {};
    Header(block, kind, tag, 0);
    EncodeStartRecord(r, block + BlockHeaderSize);
    bytes_.insert(bytes_.end(), block, block + BlockSize);
    return *this;
  }

  // One data block; the value count N of each frame is its number of values.
  BlockBuilder& Data(uint32_t time, const std::vector<Frame>& frames, const char* tag = "RAW", uint8_t kind = 'R') {
    // Bytes past the last frame stay zero, so a block with fewer frames than fit ends in a zero
    // flag word, which the reader takes as the end of the block's frames.
    unsigned char block[BlockSize] = {};
    Header(block, kind, tag, time);
    ByteWriter w(block + BlockHeaderSize, BlockPayloadSize);
    for (const Frame& f : frames) {
      // For example, counter 2 with 2 values gives 0x200 | 0x20 = 0x220; bits 0 to 3 stay zero.
      w.u32((f.counter << 8) | (static_cast<uint32_t>(f.values.size()) << 4));
      for (float v : f.values) w.f32(v);
    }
    bytes_.insert(bytes_.end(), block, block + BlockSize);
    return *this;
  }

  // A full Iab data block of 64 frames with counters first, first + 1, ...
  BlockBuilder& IabBlock(uint32_t time, uint32_t first) {
    // Each frame's one value equals its counter, so a frame's Current shows which counter it came
    // from; for example, first 128 gives counters and values 128 to 191.
    std::vector<Frame> frames;
    for (uint32_t i = 0; i < 64; ++i) frames.push_back({first + i, {static_cast<float>(first + i)}});
    return Data(time, frames);
  }

  // Appends bytes as given, for blocks laid out by hand.
  BlockBuilder& Raw(const std::vector<unsigned char>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  // Cuts the file, or zero-extends it, so a file can end inside a header, flag word, frame or
  // record.
  BlockBuilder& TruncateTo(size_t size) {
    bytes_.resize(size);
    return *this;
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

  // Writes the bytes to a file in dir, replacing any file of that name, and returns its path;
  // several tests save under one name in turn.
  std::filesystem::path Save(const TempDir& dir, const std::string& name) const {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    return path;
  }

  // Kind at byte 0, tag from byte 1 cut to BlockTagSize bytes with the rest zeroed, and the second
  // count at bytes 12 to 15 in host byte order. It is static, so it can also stamp headers into a
  // buffer outside any builder, as TwelveHourStop does.
  static void Header(unsigned char* block, uint8_t kind, const char* tag, uint32_t time) {
    block[0] = kind;
    std::memset(block + 1, 0, BlockTagSize);
    std::memcpy(block + 1, tag, std::min(std::strlen(tag), BlockTagSize));
    std::memcpy(block + 12, &time, 4);
  }

 private:
  // The file so far. Config and Data append whole blocks of BlockSize bytes, while Raw and
  // TruncateTo can leave any size.
  std::vector<unsigned char> bytes_;
};

// Sets the clock that the reader's rollover rule reads, for the life of the object.
class ClockAt {
 public:
  // The lambda captures t by value, so the clock keeps returning that date-time after the
  // constructor returns.
  explicit ClockAt(TDateTime t) { platform::SetClockForTesting([t] { return t; }); }
  // Hands the clock an empty function on destruction, so the fixed time lasts only as long as this
  // object.
  ~ClockAt() { platform::SetClockForTesting({}); }
};

// Date-time of a second count as block headers carry it, so expected times are written from the
// same counts the builder stores.
TDateTime Seconds(uint32_t s) {
  TDateTime t;
  SecondsToDateTime(s, t);
  return t;
}

// Second count written into most block headers; FillSide bases its starts on it in steps of 1000
// s.
constexpr uint32_t T0 = 1084527000;  // 2024-05-14 09:30:00

}  // namespace

// An empty file is a successful read with no starts. The counts set beforehand show that the side
// is emptied rather than left as it was.
TEST(BlockFile, EmptyFileIsReadAsAnEmptySide) {
  TempDir dir;
  auto data = std::make_unique<TRecordData>();
  data->VmnStarts.StartCount = 2;
  data->VmnStarts.FrameCount = 9;
  const BlockReadResult r = ReadBlockFile(BlockBuilder().Save(dir, "empty.vmn"), *data, RecordSide::Vmn);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.Corrupted);
  EXPECT_EQ(data->VmnStarts.StartCount, 0);
  EXPECT_EQ(data->VmnStarts.FrameCount, 0);
  EXPECT_TRUE(StartListTexts(*data).empty());
}

// A path that does not exist fails with CannotOpen before the side is touched: the side keeps its
// 2 starts and 9 frames. Reads that fail after opening empty the side instead
// (FailedReadsLeaveTheSideEmpty).
TEST(BlockFile, FileThatDoesNotOpenLeavesTheSideAsItWas) {
  TempDir dir;
  auto data = std::make_unique<TRecordData>();
  data->IabStarts.StartCount = 2;
  data->IabStarts.FrameCount = 9;
  const BlockReadResult r = ReadBlockFile(dir / "missing.iab", *data, RecordSide::Iab);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, BlockReadError::CannotOpen);
  EXPECT_NE(r.message.find("missing.iab"), std::string::npos);
  EXPECT_EQ(data->IabStarts.StartCount, 2);
  EXPECT_EQ(data->IabStarts.FrameCount, 9);
}

// The first data block has no configuration to go by, so its frames are dropped and the read is
// marked Corrupted but still ok. Only the second block's 2 frames count, the first with value 3,
// and its counter 0 opens the one start.
TEST(BlockFile, DataBeforeAnyConfigurationIsCorruptedAndSkipped) {
  TempDir dir;
  const auto path = BlockBuilder()
                        .Data(T0, {{0, {1.0f}}, {1, {2.0f}}})
                        .Config(1)
                        .Data(T0, {{0, {3.0f}}, {1, {4.0f}}})
                        .Save(dir, "early.iab");
  auto data = std::make_unique<TRecordData>();
  const BlockReadResult r = ReadBlockFile(path, *data, RecordSide::Iab);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.Corrupted);
  ASSERT_EQ(data->IabStarts.FrameCount, 2);
  EXPECT_EQ(data->IabFrames[0].Sample.Current, 3.0f);
  EXPECT_EQ(data->IabStarts.StartCount, 1);
  EXPECT_EQ(data->ChannelCount, 1);
}

// 100 Iab blocks of 64 frames with counters 0 to 6399 running on across block bounds. Only frame 0
// has counter 0, so all 6400 frames form one start, and that start's record takes the
// configuration's latitude.
TEST(BlockFile, CounterRunningAcrossBlocksMakesOneStart) {
  TempDir dir;
  BlockBuilder b;
  b.Config(1, 4530.5f);
  for (uint32_t blk = 0; blk < 100; ++blk) b.IabBlock(T0, blk * 64);
  auto data = std::make_unique<TRecordData>();
  const BlockReadResult r = ReadBlockFile(b.Save(dir, "long.iab"), *data, RecordSide::Iab);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.Corrupted);
  const TStartTable& t = data->IabStarts;
  EXPECT_EQ(t.StartCount, 1);
  EXPECT_EQ(t.FrameCount, 6400);
  EXPECT_EQ(t.StartFrameCount[0], 6400);
  EXPECT_EQ(t.Starts[0].Latitude, 4530.5f);
  const platform::TTimeStamp first = platform::DateTimeToTimeStamp(data->IabFrames[0].Time);
  const platform::TTimeStamp last = platform::DateTimeToTimeStamp(data->IabFrames[6399].Time);
  EXPECT_EQ(last.Date, first.Date);
  // Counters step by 10 ms and every block carries T0, so 6399 steps give 63,990 ms between the
  // first and last frame on the same day.
  EXPECT_EQ(last.Time - first.Time, 63990);
  // Counter 0 falls exactly on the block's second.
  EXPECT_EQ(data->IabFrames[0].Time, Seconds(T0));
  EXPECT_EQ(data->IabFrames[6399].Sample.Current, 6399.0f);
}

// Files of several read chunks (read ahead on two threads): their frames come out
// in the file's order, each with the time and values it was written with, across a start that
// widens the frames and a last block only partly filled.
TEST(BlockFile, FramesOfALongFileKeepTheirOrderTimesAndValues) {
  // What was written for each frame, in file order, to compare with what is read.
  struct Written {
    uint32_t counter;
    std::vector<float> values;
  };
  // Data blocks of 3 values, then of 5, after a configuration block each: a little over one
  // chunk of 248 blocks, exactly two, and about twelve.
  for (const auto& [narrow, wide] : {std::pair{150, 100}, std::pair{300, 194}, std::pair{1700, 1300}}) {
    // 150 + 100 data blocks plus 2 configurations make 252 blocks, just over one chunk of 248. 300
    // + 194 + 2 make 496, exactly 2 × 248. 1700 + 1300 + 2 make 3002, a little over 12 chunks.
    std::vector<Written> written;
    BlockBuilder b;
    // Appends a configuration of `channels` values, then `count` data blocks, the last holding
    // `lastFrames`. Counters restart at 0 on each call, so each call opens a new start.
    const auto blocks = [&](int channels, int count, int lastFrames) {
      b.Config(channels);
      uint32_t counter = 0;
      for (int blk = 0; blk < count; ++blk) {
        std::vector<BlockBuilder::Frame> frames;
        const int n = blk + 1 == count ? lastFrames : FramesPerBlock(channels);
        for (int i = 0; i < n; ++i, ++counter) {
          std::vector<float> values;
          // Each value is unique: the frame's index in the whole file plus 0.125 per channel. So a
          // frame read from the wrong place, or a value from the wrong channel, shows.
          for (int c = 0; c < channels; ++c) values.push_back(static_cast<float>(written.size()) + 0.125f * static_cast<float>(c));
          frames.push_back({counter, values});
          written.push_back({counter, values});
        }
        b.Data(T0, frames);
      }
    };
    // The narrow start fills every block, so the second start begins at frame narrow ×
    // FramesPerBlock(3).
    blocks(3, narrow, FramesPerBlock(3));
    // The 5-value start widens the frames and ends in a block of only 7 frames.
    blocks(5, wide, 7);
    TempDir dir;
    auto data = std::make_unique<TRecordData>();
    const BlockReadResult r = ReadBlockFile(b.Save(dir, "long.vmn"), *data, RecordSide::Vmn);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.Corrupted);
    ASSERT_EQ(data->VmnStarts.FrameCount, static_cast<int32_t>(written.size()));
    ASSERT_EQ(data->VmnStarts.StartCount, 2);
    EXPECT_EQ(data->VmnStarts.StartFrameCount[0], narrow * FramesPerBlock(3));
    EXPECT_EQ(data->VmnStarts.FirstFrame[1], narrow * FramesPerBlock(3));
    int32_t wrong = 0, first = -1;
    for (size_t k = 0; k < written.size(); ++k) {
      const TVmnFrame f = data->VmnFrames.Get(static_cast<int32_t>(k));
      // All blocks carry T0, so each frame's time is T0 plus its counter's 10 ms steps.
      bool same = f.Time == FrameDateTime(T0, written[k].counter) && FlagCounter(f.Sample.Flags) == written[k].counter;
      // Values past a frame's own count must read 0. This includes the 3-value frames read before
      // the frames widened to 5.
      for (int c = 0; c < MaxVmnChannels; ++c)
        same = same && f.Sample.Value[c] == (c < static_cast<int>(written[k].values.size()) ? written[k].values[c] : 0.0f);
      // Counts the wrong frames but keeps only the first one's index, so one fault does not flood
      // the output.
      if (!same && wrong++ == 0) first = static_cast<int32_t>(k);
    }
    EXPECT_EQ(wrong, 0) << narrow + wide << " blocks, first wrong frame " << first;
  }
}

// Blocks filled to any count, counters that start again at random and configurations of 1 to 5
// values between them, over up to about three chunks: the starts and frames are those of a
// plain walk over the frames as written (a start opens at the first frame and at every counter
// 0, under the configuration in force), whatever order the counters come in.
TEST(BlockFile, StartsAndFramesOfRandomBlocksAreThoseOfAPlainWalk) {
  // What was written per frame, with the channel count of the configuration in force when it was
  // written.
  struct Written {
    uint32_t counter;
    int channels;
    std::vector<float> values;
  };
  // A fixed seed, so every run builds the same twelve files and a failing round repeats.
  std::mt19937 random(37);
  TempDir dir;
  for (int round = 0; round < 12; ++round) {
    BlockBuilder b;
    std::vector<Written> written;
    int channels = 0;
    // 1 to 700 data blocks plus their configurations, up to about three chunks of 248.
    const int blocks = 1 + static_cast<int>(random() % 700);
    for (int blk = 0; blk < blocks; ++blk) {
      // A configuration comes before the first block and then before about one block in 50, with 1
      // to 5 values. A configuration does not itself open a start.
      if (channels == 0 || random() % 50 == 0) {
        channels = 1 + static_cast<int>(random() % 5);
        b.Config(channels);
      }
      std::vector<BlockBuilder::Frame> frames;
      // 1 to FramesPerBlock(channels) frames, so blocks are filled to any count, and every block
      // short of full ends in zeros.
      const int n = 1 + static_cast<int>(random() % static_cast<uint32_t>(FramesPerBlock(channels)));
      for (int i = 0; i < n; ++i) {
        // About one frame in 100 gets counter 0 and opens a start; the rest get any 24-bit counter
        // in any order. When the first draw is not a multiple of 100, a second draw gives the
        // counter.
        const uint32_t counter = random() % 100 == 0 ? 0 : static_cast<uint32_t>(random() % (1u << 24));
        std::vector<float> values;
        // Unique per frame and channel, as in the long-file test, with steps of 0.25.
        for (int c = 0; c < channels; ++c) values.push_back(static_cast<float>(written.size()) + 0.25f * static_cast<float>(c));
        frames.push_back({counter, values});
        written.push_back({counter, channels, values});
      }
      b.Data(T0, frames);
    }
    auto data = std::make_unique<TRecordData>();
    const BlockReadResult r = ReadBlockFile(b.Save(dir, "random.vmn"), *data, RecordSide::Vmn);
    ASSERT_TRUE(r.ok) << r.message;
    // The plain walk.
    std::vector<int32_t> first, count;
    // Each start takes the channel count in force at its first frame, even if a later
    // configuration inside it changes the count.
    std::vector<int> startChannels;
    // A counter 0 on frame 0 opens only one start, since both conditions lead to the same single
    // push.
    for (size_t k = 0; k < written.size(); ++k) {
      if (k == 0 || written[k].counter == 0) {
        first.push_back(static_cast<int32_t>(k));
        count.push_back(0);
        startChannels.push_back(written[k].channels);
      }
      ++count.back();
    }
    const TStartTable& t = data->VmnStarts;
    // ASSERT rather than EXPECT, since the per-start checks below index the table by the expected
    // counts.
    ASSERT_EQ(t.FrameCount, static_cast<int32_t>(written.size())) << "round " << round;
    ASSERT_EQ(t.StartCount, static_cast<int32_t>(first.size())) << "round " << round;
    for (size_t s = 0; s < first.size(); ++s) {
      EXPECT_EQ(t.FirstFrame[s], first[s]) << "round " << round << " start " << s;
      EXPECT_EQ(t.StartFrameCount[s], count[s]) << "round " << round << " start " << s;
      EXPECT_EQ(t.Starts[s].ChannelCount, startChannels[s]) << "round " << round << " start " << s;
    }
    int32_t wrong = 0, firstWrong = -1;
    for (size_t k = 0; k < written.size(); ++k) {
      const TVmnFrame f = data->VmnFrames.Get(static_cast<int32_t>(k));
      bool same = f.Time == FrameDateTime(T0, written[k].counter) && FlagCounter(f.Sample.Flags) == written[k].counter;
      // A frame's values past its own configuration's count must read 0, even after a later
      // configuration widens the frames.
      for (int c = 0; c < MaxVmnChannels; ++c)
        same = same && f.Sample.Value[c] == (c < written[k].channels ? written[k].values[c] : 0.0f);
      if (!same && wrong++ == 0) firstWrong = static_cast<int32_t>(k);
    }
    EXPECT_EQ(wrong, 0) << "round " << round << ", first wrong frame " << firstWrong;
  }
}

// Every counter a flag word can hold (24 bits) gives the double that the division in extended
// precision gives.
TEST(BlockFile, CounterDaysIsTheExtendedDivisionForEveryCounter) {
  // Walks all 2^24 = 16,777,216 counters and compares bit patterns, so a difference in the last
  // bit counts. The reference divides by 8,640,000 counters a day (100 a second) in long double,
  // then rounds once to double.
  uint32_t wrong = 0, first = 0;
  for (uint32_t c = 0; c < (1u << 24); ++c) {
    const double extended = static_cast<double>(static_cast<long double>(c) / 8640000.0L);
    if (std::bit_cast<uint64_t>(CounterDays(c)) != std::bit_cast<uint64_t>(extended) && wrong++ == 0) first = c;
  }
  EXPECT_EQ(wrong, 0u) << "first at counter " << first;
}

// Two counter 0s in the first block open starts at frames 0 and 2, both under the first
// configuration's latitude 1. The counter 0 after the second configuration opens start 2 at frame
// 4, with latitude 2. Each start holds 2 frames.
TEST(BlockFile, CounterZeroOpensAStartUnderTheLatestConfiguration) {
  TempDir dir;
  const auto path = BlockBuilder()
                        .Config(2, 1.0f)
                        .Data(T0, {{0, {1, 2}}, {1, {3, 4}}, {0, {5, 6}}, {1, {7, 8}}})
                        .Config(2, 2.0f)
                        .Data(T0 + 5, {{0, {9, 10}}, {1, {11, 12}}})
                        .Save(dir, "starts.vmn");
  auto data = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(path, *data, RecordSide::Vmn).ok);
  const TStartTable& t = data->VmnStarts;
  ASSERT_EQ(t.StartCount, 3);
  EXPECT_EQ(t.FrameCount, 6);
  const int32_t first[] = {0, 2, 4};
  const float latitude[] = {1.0f, 1.0f, 2.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.FirstFrame[i], first[i]) << i;
    EXPECT_EQ(t.StartFrameCount[i], 2) << i;
    EXPECT_EQ(t.Starts[i].Latitude, latitude[i]) << i;
  }
  // Frame 2 is the first block's second counter 0, written with values 5 and 6.
  EXPECT_EQ(data->VmnFrames[2].Sample.Value[1], 6.0f);
  // Start 2's first frame takes its own block's second, T0 + 5; its counter 0 adds nothing.
  EXPECT_EQ(data->VmnFrames[4].Time, Seconds(T0 + 5));
  // The start's line gives its date-time and its 2 frames.
  EXPECT_EQ(StartListTexts(*data)[2], "Start 14/05/2024 09:30:05  >> Data: 2");
}

// A block second below GpsRolloverBefore moves on by GpsRolloverSeconds once the clock has reached
// the moved second. Otherwise it is kept, and every second from GpsRolloverBefore on is always
// kept.
TEST(BlockFile, GpsWeekRolloverFollowsTheClock) {
  // blockTime is the block's second, clockSeconds the fixed clock, and expected the second that
  // frame 0 must fall on.
  struct Case {
    uint32_t blockTime;
    uint32_t clockSeconds;
    uint32_t expected;
  } cases[] = {
      {700000000, 700000000 + GpsRolloverSeconds, 700000000 + GpsRolloverSeconds},      // clock exactly there: moved
      {700000000, 700000000 + GpsRolloverSeconds - 1, 700000000},                      // one second short: kept
      {GpsRolloverBefore - 1, 4000000000u, GpsRolloverBefore - 1 + GpsRolloverSeconds},  // last time that moves
      {GpsRolloverBefore, 4000000000u, GpsRolloverBefore},                              // never moved
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The fixed clock lasts for this case only and ends with the loop body.
    ClockAt clock(Seconds(c.clockSeconds));
    // The second frame, counter 150, must sit 1.5 s after the possibly moved second, so the move
    // applies to the block's base and counters add on top.
    const auto path = BlockBuilder().Config(1).Data(c.blockTime, {{0, {1}}, {150, {2}}}).Save(dir, "gps.iab");
    auto data = std::make_unique<TRecordData>();
    ASSERT_TRUE(ReadBlockFile(path, *data, RecordSide::Iab).ok);
    EXPECT_EQ(data->IabFrames[0].Time, Seconds(c.expected)) << c.blockTime << " at " << c.clockSeconds;
    EXPECT_EQ(data->IabFrames[1].Time, FrameDateTime(c.expected, 150)) << c.blockTime;
  }
}

// A tag is accepted with one or more bytes from 32 to 124, followed only by zeros. Eleven
// characters with no zero after them are refused.
TEST(BlockFile, IsBlockTagTable) {
  struct Case {
    std::vector<unsigned char> tag;
    bool accepted;
  } cases[] = {
      {{'R', 'A', 'W'}, true},
      {{'R', 'A', 'W', '_', 'C', 'O', 'N', 'F', 'I', 'G'}, true},
      {{' ', '|'}, true},                                         // 32 and 124, the bounds
      {{}, false},                                                // empty
      {{'R', '}', 'W'}, false},                                   // 125
      {{'R', 31}, false},                                         // below 32
      {{'R', 200}, false},                                        // 128 and above
      {{'R', 'A', 'W', 0, 'C'}, false},                           // non-zero after the zero
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}, false},  // 11 characters, no zero
  };
  for (const Case& c : cases) {
    // Zero-filled, so the bytes past the case's own are the zeros a tag ends with.
    unsigned char tag[BlockTagSize] = {};
    std::copy(c.tag.begin(), c.tag.end(), tag);
    EXPECT_EQ(IsBlockTag(tag), c.accepted) << std::string(c.tag.begin(), c.tag.end());
  }
}

// After an accepted configuration, a data block is read only when its kind is 'R' and its tag
// passes. "RAW" is taken with any bytes after its zero; other tags are taken only through
// IsBlockTag. A refused block is skipped without marking the read Corrupted.
TEST(BlockFile, BlocksWhoseTagOrKindIsRefusedAreSkipped) {
  struct Case {
    const char* name;
    std::vector<unsigned char> dataTag;
    uint8_t kind;
    bool read;
  } cases[] = {
      {"RAW with the writers' tail", {'R', 'A', 'W', 0, 'C', 'O', 'N', 'F', 'I', 'G', 0}, 'R', true},
      {"RAW with other bytes after its zero", {'R', 'A', 'W', 0, 0xFF, 1, 2}, 'R', true},
      {"another printable tag", {'D', 'A', 'T', 'A'}, 'R', true},
      {"a tag with '}'", {'D', '}'}, 'R', false},
      {"a printable tag with bytes after its zero", {'D', 'A', 0, 'X'}, 'R', false},
      {"another kind", {'R', 'A', 'W'}, 'X', false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<unsigned char> block(BlockSize, 0);
    block[0] = c.kind;
    std::copy(c.dataTag.begin(), c.dataTag.end(), block.begin() + 1);
    std::memcpy(block.data() + 12, &T0, 4);
    // Counter 0 and one value: a single Iab frame of value 5, its flag word at byte 16 and its
    // value at byte 20.
    const uint32_t flags = (1u << 4);
    const float value = 5;
    std::memcpy(block.data() + 16, &flags, 4);
    std::memcpy(block.data() + 20, &value, 4);
    BlockBuilder b;
    b.Config(1, 0, "CFG").Raw(block);  // "CFG": a configuration tag accepted through IsBlockTag
    auto data = std::make_unique<TRecordData>();
    const BlockReadResult r = ReadBlockFile(b.Save(dir, "tags.iab"), *data, RecordSide::Iab);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_FALSE(r.Corrupted) << c.name;
    // Exactly the block's one frame when the block is read, none when it is skipped.
    EXPECT_EQ(data->IabStarts.FrameCount, c.read ? 1 : 0) << c.name;
  }
  // A configuration block whose tag is refused does not apply: the frames stay corrupted.
  auto data = std::make_unique<TRecordData>();
  // '}' is 125, outside the tag range, so this configuration is ignored and the data block meets
  // no configuration.
  const auto path = BlockBuilder().Config(1, 0, "RAW}CONFIG").Data(T0, {{0, {1}}}).Save(dir, "badconfig.iab");
  const BlockReadResult r = ReadBlockFile(path, *data, RecordSide::Iab);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.Corrupted);
  EXPECT_EQ(data->IabStarts.FrameCount, 0);
}

// The {0, {}} frame writes a zero flag word, which ends its block's frames without error. The
// frame after it in that block is never read, and the next block's counter 2 runs on in the same
// start.
TEST(BlockFile, ZeroFlagWordEndsTheFramesOfABlock) {
  TempDir dir;
  // Frames of 2 values, then a zero word (padding), then bytes that would be a frame.
  const auto path = BlockBuilder()
                        .Config(2)
                        .Data(T0, {{0, {1, 2}}, {1, {3, 4}}, {0, {}}, {2, {5, 6}}})
                        .Data(T0, {{2, {7, 8}}})
                        .Save(dir, "padded.vmn");
  auto data = std::make_unique<TRecordData>();
  const BlockReadResult r = ReadBlockFile(path, *data, RecordSide::Vmn);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.Corrupted);
  EXPECT_EQ(data->VmnStarts.FrameCount, 3);
  EXPECT_EQ(data->VmnStarts.StartCount, 1);
  // Frame 2 comes from the second block, since the first block's frame with values 5 and 6 was
  // dropped.
  EXPECT_EQ(data->VmnFrames[2].Sample.Value[0], 7.0f);
}

// A one-value frame under a two-value configuration ends its block and marks the read Corrupted.
// It and the frame after it are dropped, and reading goes on with the next block.
TEST(BlockFile, FrameWithAnotherValueCountEndsItsBlock) {
  TempDir dir;
  const auto path = BlockBuilder()
                        .Config(2)
                        .Data(T0, {{0, {1, 2}}, {1, {3}}, {2, {5, 6}}})
                        .Data(T0, {{3, {7, 8}}})
                        .Save(dir, "mixed.vmn");
  auto data = std::make_unique<TRecordData>();
  const BlockReadResult r = ReadBlockFile(path, *data, RecordSide::Vmn);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.Corrupted);
  EXPECT_EQ(data->VmnStarts.FrameCount, 2);
  // The second frame read is the next block's counter 3.
  EXPECT_EQ(FlagCounter(data->VmnFrames[1].Sample.Flags), 3u);
}

// Reads that fail after the file opened empty the side, whatever it held (4 starts, 40 frames),
// and name the file in the message. They leave the record-wide ChannelCount at 2.
TEST(BlockFile, FailedReadsLeaveTheSideEmpty) {
  struct Case {
    const char* name;
    BlockBuilder file;
    BlockReadError error;
  } cases[] = {
      {"ends inside a frame's values", BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}, {1, {4, 5, 6}}}).TruncateTo(BlockSize + 16 + 16 + 8),
       BlockReadError::TruncatedFrame},
      {"ends inside a configuration record",
       BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}}).Config(3).TruncateTo(BlockSize * 2 + 100), BlockReadError::TruncatedConfiguration},
      {"channel count above 20", BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}}).Config(21), BlockReadError::BadChannelCount},
      {"negative channel count", BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}}).Config(-1), BlockReadError::BadChannelCount},
  };
  // BlockSize + 16 + 16 + 8 keeps the first 16-byte frame (flag and 3 values), then 8 bytes of the
  // second. BlockSize × 2 + 100 stops 100 bytes into the second configuration block, inside its
  // record. Counts 21 and -1 are refused.
  TempDir dir;
  for (Case& c : cases) {
    auto data = std::make_unique<TRecordData>();
    data->ChannelCount = 2;
    data->VmnStarts.StartCount = 4;
    data->VmnStarts.FrameCount = 40;
    const BlockReadResult r = ReadBlockFile(c.file.Save(dir, "bad.vmn"), *data, RecordSide::Vmn);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_NE(r.message.find("bad.vmn"), std::string::npos) << c.name;
    EXPECT_EQ(data->VmnStarts.StartCount, 0) << c.name;
    EXPECT_EQ(data->VmnStarts.FrameCount, 0) << c.name;
    EXPECT_EQ(data->ChannelCount, 2) << c.name;
  }
}

// A file cut inside a block header or a flag word ends the read normally at the last whole frame.
// A cut inside a frame's values or a record fails instead.
TEST(BlockFile, FileEndingInsideAHeaderOrFlagWordEndsNormally) {
  TempDir dir;
  const BlockBuilder whole = BlockBuilder().Config(1).IabBlock(T0, 0).IabBlock(T0, 64);
  struct Case {
    size_t size;
    int32_t frames;
  } cases[] = {
      {BlockSize * 2 + 10, 64},            // inside the third block's header
      {BlockSize * 2 + 16 + 8 * 5 + 2, 69},  // inside the sixth frame's flag word
      {BlockSize * 2 + 16 + 8 * 5, 69},    // right after a frame
  };
  // A cut at BlockSize × 2 + 10 loses the whole second data block, leaving 64 frames. A cut 2
  // bytes into the sixth frame's flag word, or just after the fifth frame, keeps 64 + 5 = 69.
  for (const Case& c : cases) {
    // A copy per case, since TruncateTo changes the builder.
    BlockBuilder b = whole;
    auto data = std::make_unique<TRecordData>();
    const BlockReadResult r = ReadBlockFile(b.TruncateTo(c.size).Save(dir, "cut.iab"), *data, RecordSide::Iab);
    EXPECT_TRUE(r.ok) << c.size;
    EXPECT_EQ(data->IabStarts.FrameCount, c.frames) << c.size;
  }
}

TEST(BlockFile, StartCapacityIsNeverPassed) {
  // Every frame opens a start: 56,251 frames in 879 full Iab blocks.
  TempDir dir;
  BlockBuilder b;
  b.Config(1);
  // Every frame has counter 0, so every frame opens a start.
  std::vector<BlockBuilder::Frame> frames(64, BlockBuilder::Frame{0, {1.0f}});
  // Rounds MaxStarts + 1 frames up to whole blocks of 64, so the file holds at least one start
  // more than the table takes.
  const int blocks = (MaxStarts + 1 + 63) / 64;
  for (int i = 0; i < blocks; ++i) b.Data(T0, frames);
  const auto path = b.Save(dir, "starts.iab");

  auto data = std::make_unique<TRecordData>();
  // Set to 0 so that a ChannelCount taken from the file would show; the failed read must leave it
  // at 0.
  data->ChannelCount = 0;
  BlockReadResult r = ReadBlockFile(path, *data, RecordSide::Iab);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, BlockReadError::TooManyStarts);
  EXPECT_EQ(data->IabStarts.StartCount, 0);
  EXPECT_EQ(data->IabStarts.FrameCount, 0);
  EXPECT_EQ(data->ChannelCount, 0);

  // The same file truncated to exactly 56,250 frames is read.
  b.TruncateTo(BlockSize + (MaxStarts / 64) * BlockSize + 16 + (MaxStarts % 64) * 8);
  // The cut keeps the configuration, MaxStarts / 64 full blocks, then a header and MaxStarts % 64
  // frames of 8 bytes: exactly MaxStarts frames, ending just after a frame. The same data object
  // is reused, and a successful read replaces what the failed one left.
  r = ReadBlockFile(b.Save(dir, "starts.iab"), *data, RecordSide::Iab);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(data->IabStarts.StartCount, MaxStarts);
}

TEST(BlockFile, ReadLimitsRefuseOrStop) {
  TempDir dir;
  BlockBuilder b;
  b.Config(1);
  for (uint32_t i = 0; i < 4; ++i) b.IabBlock(T0, i * 64);  // 256 frames, one start
  const auto path = b.Save(dir, "limits.iab");
  // The limits are maximum starts, maximum frames and stop count, in that order.
  struct Case {
    const char* name;
    BlockReadLimits limits;
    bool ok;
    BlockReadError error;
    int32_t frames;
    bool stopped;
  } cases[] = {
      {"frame capacity", {MaxStarts, 200, BlockReadStopFrames}, false, BlockReadError::TooManyFrames, 0, false},
      {"exactly at the frame capacity", {MaxStarts, 256, BlockReadStopFrames}, true, BlockReadError::None, 256, false},
      {"stop tested at block starts", {MaxStarts, MaxFrames, 100}, true, BlockReadError::None, 128, true},
      {"stop at a block start is not past it", {MaxStarts, MaxFrames, 128}, true, BlockReadError::None, 192, true},
      {"stop after the last block", {MaxStarts, MaxFrames, 192}, true, BlockReadError::None, 256, false},
  };
  // More frames than the frame capacity fail the read with an empty side; exactly 256 pass. The
  // stop is tested before each block, and a block is read while the frames before it do not pass
  // the stop count. With 100, reading stops before the block at 128; with 128, that block is still
  // read, giving 192; with 192, the last block is read and none is left, so the read is not
  // reported as stopped.
  for (const Case& c : cases) {
    auto data = std::make_unique<TRecordData>();
    const BlockReadResult r = ReadBlockFile(path, *data, RecordSide::Iab, c.limits);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(data->IabStarts.FrameCount, c.frames) << c.name;
    EXPECT_EQ(r.stoppedAtFrameLimit, c.stopped) << c.name;
  }
}

TEST(BlockFile, TwelveHourStopReadsTheBlockThatStartsAtTheLimit) {
  // 67,502 full Iab blocks (4,320,128 frames): the block that begins at frame 4,320,000 is read,
  // the next one is not.
  TempDir dir;
  const auto path = dir / "twelve.iab";
  {
    // One configuration then 67,502 data blocks built in a single buffer from Header and
    // hand-written flag words, their values left zero.
    std::vector<unsigned char> file = BlockBuilder().Config(1).bytes();
    const int blocks = 67502;
    file.resize(BlockSize * (1 + blocks));
    for (int blk = 0; blk < blocks; ++blk) {
      unsigned char* p = file.data() + BlockSize * (1 + blk);
      BlockBuilder::Header(p, 'R', "RAW", T0);
      for (uint32_t i = 0; i < 64; ++i) {
        // Counters run 0 to 4,320,127 across the blocks and are never 0 again, so there is one
        // start; each frame has one value.
        const uint32_t flags = ((static_cast<uint32_t>(blk) * 64 + i) << 8) | (1u << 4);
        std::memcpy(p + 16 + 8 * i, &flags, 4);
      }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  auto data = std::make_unique<TRecordData>();
  const BlockReadResult r = ReadBlockFile(path, *data, RecordSide::Iab);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.stoppedAtFrameLimit);
  // 67,501 blocks of 64 frames are read. 4,320,000 counters of 10 ms span 43,200 s, which is
  // twelve hours.
  EXPECT_EQ(data->IabStarts.FrameCount, 4320064);
  EXPECT_EQ(data->IabStarts.StartCount, 1);
}

namespace {

// A side of `n` frames per start, channel count `channels`, frames filled with counters from 0.
void FillSide(TRecordData& d, RecordSide side, const std::vector<int32_t>& startFrames, int32_t channels) {
  // Fills the chosen side's table and frames directly, as a read would, so the writer can be tried
  // on any layout.
  TStartTable& t = side == RecordSide::Vmn ? d.VmnStarts : d.IabStarts;
  t.Clear();
  int32_t k = 0;
  for (size_t s = 0; s < startFrames.size(); ++s) {
    TStartRecord& r = t.Starts[t.StartCount];
    r = TStartRecord();
    r.ChannelCount = channels;
    // Latitude, one electrode and one tail word differ per start, so a round trip that mixed up or
    // dropped records shows in their encoded bytes.
    r.Latitude = 100.0f + static_cast<float>(s);
    r.Electrode[2] = TElectrodeXY(static_cast<float>(s), 7);
    r.TailWords[4] = static_cast<int32_t>(s) + 1;
    t.FirstFrame[t.StartCount] = k;
    t.StartFrameCount[t.StartCount] = startFrames[s];
    ++t.StartCount;
    // Each start on its own second, with a fraction-free base.
    const uint32_t base = T0 + 1000 * static_cast<uint32_t>(s);
    for (int32_t j = 0; j < startFrames[s]; ++j, ++k) {
      // Counter j in bits 8 and up, channel count in bits 4 to 7, and bit 0 set on every 100th
      // frame, so a flag bit outside the counter and count must survive too.
      const uint32_t flags = (static_cast<uint32_t>(j) << 8) | (static_cast<uint32_t>(channels) << 4) | (j % 100 == 0 ? 1u : 0u);
      // Times agree with counters, as the writer requires: the base second plus j steps of 10 ms.
      const TDateTime time = FrameDateTime(base, static_cast<uint32_t>(j));
      if (side == RecordSide::Vmn) {
        d.VmnFrames[k].Time = time;
        d.VmnFrames[k].Sample.Flags = flags;
        for (int c = 0; c < channels; ++c) d.VmnFrames[k].Sample.Value[c] = static_cast<float>(k) + 0.25f * c;
      } else {
        d.IabFrames[k].Time = time;
        d.IabFrames[k].Sample.Flags = flags;
        d.IabFrames[k].Sample.Current = static_cast<float>(k) * 0.5f;
      }
    }
  }
  // FrameCount is the total over all starts; d.ChannelCount is left as it was.
  t.FrameCount = k;
}

}  // namespace

// Both sides are written with starts of 70, 1 and 130 frames and read back. Counts, start
// positions, every encoded record byte, times, flags and values must come back equal, with no
// Corrupted mark.
TEST(BlockFile, WrittenStartsReadBackWithTheirRecordsAndTimes) {
  TempDir dir;
  for (RecordSide side : {RecordSide::Vmn, RecordSide::Iab}) {
    const int32_t channels = side == RecordSide::Vmn ? 3 : 1;
    auto data = std::make_unique<TRecordData>();
    FillSide(*data, side, {70, 1, 130}, channels);
    const auto path = dir / (side == RecordSide::Vmn ? "round.vmn" : "round.iab");
    const BlockWriteResult w = WriteBlockFile(*data, side, path);
    ASSERT_TRUE(w.ok) << w.message;

    auto back = std::make_unique<TRecordData>();
    const BlockReadResult r = ReadBlockFile(path, *back, side);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.Corrupted);
    // The record-wide channel count is taken from the file.
    EXPECT_EQ(back->ChannelCount, channels);
    const TStartTable& a = side == RecordSide::Vmn ? data->VmnStarts : data->IabStarts;
    const TStartTable& b = side == RecordSide::Vmn ? back->VmnStarts : back->IabStarts;
    ASSERT_EQ(b.StartCount, 3);
    ASSERT_EQ(b.FrameCount, a.FrameCount);
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(b.FirstFrame[s], a.FirstFrame[s]);
      EXPECT_EQ(b.StartFrameCount[s], a.StartFrameCount[s]);
      // Compares encoded records, so every field the disk layout holds is checked, not only the
      // named ones.
      unsigned char x[StartRecordDiskSize], y[StartRecordDiskSize];
      EncodeStartRecord(a.Starts[s], x);
      EncodeStartRecord(b.Starts[s], y);
      EXPECT_EQ(std::memcmp(x, y, sizeof x), 0) << "start record " << s;
    }
    for (int32_t k = 0; k < a.FrameCount; ++k) {
      if (side == RecordSide::Vmn) {
        ASSERT_EQ(back->VmnFrames[k].Time, data->VmnFrames[k].Time) << k;
        ASSERT_EQ(back->VmnFrames[k].Sample.Flags, data->VmnFrames[k].Sample.Flags) << k;
        for (int c = 0; c < channels; ++c) ASSERT_EQ(back->VmnFrames[k].Sample.Value[c], data->VmnFrames[k].Sample.Value[c]) << k;
      } else {
        ASSERT_EQ(back->IabFrames[k].Time, data->IabFrames[k].Time) << k;
        ASSERT_EQ(back->IabFrames[k].Sample.Flags, data->IabFrames[k].Sample.Flags) << k;
        ASSERT_EQ(back->IabFrames[k].Sample.Current, data->IabFrames[k].Sample.Current) << k;
      }
    }
  }
}

// Starts of 2, then 9, then 4 channels read into frames that held a 12-channel file before: the
// frames widen when the 9-channel start comes, every value of the file is kept, and none of
// the earlier file shows through past a frame's own values.
TEST(BlockFile, StartsWithMoreChannelsWidenTheFramesAndNothingOfAnEarlierFileStays) {
  TempDir dir;
  auto wide = std::make_unique<TRecordData>();
  // First a 12-channel file, so the frames hold wide values that must not show through later.
  FillSide(*wide, RecordSide::Vmn, {300}, 12);
  ASSERT_TRUE(WriteBlockFile(*wide, RecordSide::Vmn, dir / "wide.vmn").ok);

  const int32_t channels[] = {2, 9, 4};
  const int32_t counts[] = {150, 70, 30};
  auto mixed = std::make_unique<TRecordData>();
  TStartTable& t = mixed->VmnStarts;
  int32_t k = 0;
  for (int s = 0; s < 3; ++s) {
    t.Starts[s].ChannelCount = channels[s];
    t.FirstFrame[s] = k;
    t.StartFrameCount[s] = counts[s];
    for (int32_t j = 0; j < counts[s]; ++j, ++k) {
      TVmnFrame f;
      f.Time = FrameDateTime(T0 + 1000 * static_cast<uint32_t>(s), static_cast<uint32_t>(j));
      f.Sample.Flags = (static_cast<uint32_t>(j) << 8) | (static_cast<uint32_t>(channels[s]) << 4);
      // Values start 0.25 above the frame index, so none of a frame's own values is 0, and the
      // zeros past them can be told apart.
      for (int c = 0; c < channels[s]; ++c) f.Sample.Value[c] = static_cast<float>(k) + 0.25f * static_cast<float>(c + 1);
      mixed->VmnFrames.Set(k, f);
    }
  }
  t.StartCount = 3;
  t.FrameCount = k;
  ASSERT_TRUE(WriteBlockFile(*mixed, RecordSide::Vmn, dir / "mixed.vmn").ok);

  auto back = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(dir / "wide.vmn", *back, RecordSide::Vmn).ok);
  // The state the second read starts from, after the 12-channel file.
  ASSERT_EQ(back->VmnFrames.HeldValues(), 13);
  // Reset, so that the 9 expected below comes from the mixed file alone.
  back->ChannelCount = 0;
  const BlockReadResult r = ReadBlockFile(dir / "mixed.vmn", *back, RecordSide::Vmn);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(r.Corrupted);
  // The largest channel count among the starts, 9, not the last start's 4.
  EXPECT_EQ(back->ChannelCount, 9);
  EXPECT_EQ(back->VmnFrames.Stride(), 48u);
  ASSERT_EQ(back->VmnStarts.FrameCount, k);
  for (int s = 0; s < 3; ++s) {
    for (int32_t f = t.FirstFrame[s]; f < t.FirstFrame[s] + counts[s]; ++f) {
      ASSERT_EQ(back->VmnFrames[f].Time, mixed->VmnFrames[f].Time) << f;
      ASSERT_EQ(back->VmnFrames[f].Sample.Flags, mixed->VmnFrames[f].Sample.Flags) << f;
      for (int c = 0; c < MaxVmnChannels; ++c)
        ASSERT_EQ(back->VmnFrames[f].Sample.Value[c], c < channels[s] ? static_cast<float>(f) + 0.25f * static_cast<float>(c + 1) : 0.0f)
            << "frame " << f << " value " << c;
    }
  }
}

TEST(BlockFile, WrittenLayout) {
  // Iab starts of 70 and 10 frames: configuration, data (64), data (6, padded), configuration,
  // data (10, the file's last block, unpadded).
  TempDir dir;
  auto data = std::make_unique<TRecordData>();
  FillSide(*data, RecordSide::Iab, {70, 10}, 1);
  const auto path = dir / "layout.iab";
  ASSERT_TRUE(WriteBlockFile(*data, RecordSide::Iab, path).ok);
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  // Four whole blocks, then the last block's header and 10 frames of 8 bytes: the last block is
  // not padded.
  ASSERT_EQ(bytes.size(), 4 * BlockSize + 16 + 10 * 8);
  // Kind byte, then tag. Configuration blocks carry 'C' and "RAW_CONFIG"; data blocks carry 'R'
  // and "RAW", with "CONFIG" left after its zero, a tag the reader accepts.
  const unsigned char configTag[] = {'C', 'R', 'A', 'W', '_', 'C', 'O', 'N', 'F', 'I', 'G', 0};
  const unsigned char dataTag[] = {'R', 'R', 'A', 'W', 0, 'C', 'O', 'N', 'F', 'I', 'G', 0};
  const unsigned char* kinds[] = {configTag, dataTag, dataTag, configTag, dataTag};
  // Each block carries its start's base second: T0 for start 0, T0 + 1000 for start 1.
  const uint32_t times[] = {T0, T0, T0, T0 + 1000, T0 + 1000};
  for (size_t blk = 0; blk < 5; ++blk) {
    EXPECT_EQ(std::memcmp(bytes.data() + blk * BlockSize, kinds[blk], 12), 0) << blk;
    uint32_t t;
    std::memcpy(&t, bytes.data() + blk * BlockSize + 12, 4);
    EXPECT_EQ(t, times[blk]) << blk;
  }
  // The partly filled block ends in zeros after its 6 frames.
  const auto padded = bytes.begin() + 2 * BlockSize + 16 + 6 * 8;
  EXPECT_TRUE(std::all_of(padded, bytes.begin() + 3 * BlockSize, [](unsigned char c) { return c == 0; }));
  float latitude;
  // The latitude's place in the second configuration block's record; FillSide gave start 1
  // latitude 101.
  std::memcpy(&latitude, bytes.data() + 3 * BlockSize + 16 + 104, 4);
  EXPECT_EQ(latitude, 101.0f);  // the second start's own record
}

// A start with no frames writes one configuration block cut after its record, not padded to
// BlockSize. Read back, it gives no starts, since only frames open starts, but the channel count
// still becomes the record's 4.
TEST(BlockFile, SideWithoutFramesIsWrittenAsOneConfiguration) {
  TempDir dir;
  auto data = std::make_unique<TRecordData>();
  data->VmnStarts.StartCount = 1;
  data->VmnStarts.StartFrameCount[0] = 0;
  data->VmnStarts.Starts[0].ChannelCount = 4;
  const auto path = dir / "none.vmn";
  ASSERT_TRUE(WriteBlockFile(*data, RecordSide::Vmn, path).ok);
  EXPECT_EQ(std::filesystem::file_size(path), BlockHeaderSize + StartRecordDiskSize);
  auto back = std::make_unique<TRecordData>();
  const BlockReadResult r = ReadBlockFile(path, *back, RecordSide::Vmn);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(back->VmnStarts.StartCount, 0);
  EXPECT_EQ(back->VmnStarts.FrameCount, 0);
  EXPECT_EQ(back->ChannelCount, 4);
}

TEST(BlockFile, WriterRefusesSidesItCannotWriteFaithfully) {
  // Each spoil breaks one rule that BlockSideProblem checks, such as a frame whose value count
  // differs from its start's, or a start of 16 values, more than a flag word's 4 bits hold. The
  // writer must then refuse and name the file and, where given, the rule. The old file must keep
  // its 6 bytes, with no temporary file left.
  struct Case {
    const char* name;
    RecordSide side;
    void (*spoil)(TRecordData&);
    // Empty when a case needs no particular wording; find of an empty string always succeeds.
    const char* says = "";  // a part of the message
  } cases[] = {
      {"value count differs from the start's", RecordSide::Vmn,
       [](TRecordData& d) { d.VmnFrames[75].Sample.Flags = (d.VmnFrames[75].Sample.Flags & ~0xF0u) | (2u << 4); }},
      {"more than 15 values", RecordSide::Vmn,
       [](TRecordData& d) { d.VmnStarts.Starts[1].ChannelCount = 16; }},
      {"no values", RecordSide::Vmn,
       [](TRecordData& d) {
         // Start 0's channel count and its 70 frames' value counts are set to 0, so they agree on
         // no values.
         d.VmnStarts.Starts[0].ChannelCount = 0;
         for (int k = 0; k < 70; ++k) d.VmnFrames[k].Sample.Flags &= ~0xF0u;
       }},
      {"Iab frames of two values", RecordSide::Iab,
       [](TRecordData& d) {
         // Iab frames take one value; here the start and its frames agree on 2, which is still
         // refused.
         d.IabStarts.Starts[0].ChannelCount = 2;
         for (int k = 0; k < 70; ++k) d.IabFrames[k].Sample.Flags = (d.IabFrames[k].Sample.Flags & ~0xF0u) | (2u << 4);
       }},
      {"starts out of order", RecordSide::Vmn, [](TRecordData& d) { d.VmnStarts.FirstFrame[1] = 60; }},
      {"frames beyond the starts", RecordSide::Vmn, [](TRecordData& d) { d.VmnStarts.FrameCount += 5; }},
      // Re-dated by a fraction of a second: read back, every frame would fall on the second below.
      {"Vmn side re-dated by 0.35 s", RecordSide::Vmn,
       [](TRecordData& d) {
         // TDateTime counts days, so 0.35 / 86400 is 0.35 s. Frame 0 has counter 0, so its time
         // can no longer be a whole block second.
         for (int k = 0; k < 80; ++k) d.VmnFrames[k].Time += 0.35 / 86400;
       }},
      {"Iab side re-dated by 0.99 s", RecordSide::Iab,
       [](TRecordData& d) {
         // 0.99 s, just short of a whole second, is still refused.
         for (int k = 0; k < 80; ++k) d.IabFrames[k].Time += 0.99 / 86400;
       }},
      {"re-dated by 1 ms", RecordSide::Vmn, [](TRecordData& d) {
         // Even 1 ms off is refused.
         for (int k = 0; k < 80; ++k) d.VmnFrames[k].Time += 0.001 / 86400;
       }},
      // A later start counting from 37, its date-times true to its counters: read back, it
      // would run on in the start before.
      {"later start from counter 37", RecordSide::Vmn,
       [](TRecordData& d) {
         // Start 1's frames, 70 to 79, get counters 37 to 46, with times moved 0.37 s to match: 37
         // steps of 10 ms.
         for (int k = 70; k < 80; ++k) {
           d.VmnFrames[k].Sample.Flags += 37u << 8;
           d.VmnFrames[k].Time += 0.37 / 86400;
         }
       }},
      // Counters that start again within a start: read back, another start would open there.
      {"counter 0 inside a start", RecordSide::Vmn,
       [](TRecordData& d) {
         // Frames 50 to 69 get counters 0 to 19 and times 0.5 s earlier to match, so frame 50
         // carries counter 0 inside start 0.
         for (int k = 50; k < 70; ++k) {
           d.VmnFrames[k].Sample.Flags -= 50u << 8;
           d.VmnFrames[k].Time -= 0.5 / 86400;
         }
       }},
      // Re-dated by whole days outside the uint32 seconds from 1990 that a block carries.
      {"Vmn side re-dated past 2126", RecordSide::Vmn,
       [](TRecordData& d) {
         // 50,000 days later, past the last second a block's uint32 can count.
         for (int k = 0; k < 80; ++k) d.VmnFrames[k].Time += 50000;
       },
       ", the last second a block file can hold"},
      {"Iab side re-dated before 1990", RecordSide::Iab,
       [](TRecordData& d) {
         // 20,000 days earlier, before the first second a block can count.
         for (int k = 0; k < 80; ++k) d.IabFrames[k].Time -= 20000;
       },
       ", before 1990-01-01 00:00:00, the first second a block file can hold"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    auto data = std::make_unique<TRecordData>();
    FillSide(*data, c.side, {70, 10}, c.side == RecordSide::Vmn ? 3 : 1);
    // The unspoiled side must pass, so the refusal below comes from the spoil alone.
    ASSERT_EQ(BlockSideProblem(*data, c.side), "") << c.name;
    c.spoil(*data);
    EXPECT_NE(BlockSideProblem(*data, c.side), "") << c.name;
    // A 6-byte file is put in place first, to show that a refused write leaves it untouched.
    const auto path = dir / "refused.vmn";
    { std::ofstream(path) << "before"; }
    const BlockWriteResult w = WriteBlockFile(*data, c.side, path);
    EXPECT_FALSE(w.ok) << c.name;
    EXPECT_NE(w.message.find("refused.vmn"), std::string::npos) << c.name;
    EXPECT_NE(w.message.find(c.says), std::string::npos) << c.name << ": " << w.message;
    EXPECT_EQ(std::filesystem::file_size(path), 6u) << c.name;  // the old file stays
    // One entry, the old file, so the refused save left no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1) << c.name;  // no temporary left
  }
}

TEST(BlockFile, TheLastSecondABlockFileHoldsIsWrittenAndTheOneAfterIsRefusedSayingSo) {
  TempDir dir;
  auto data = std::make_unique<TRecordData>();
  FillSide(*data, RecordSide::Vmn, {70}, 3);
  // Start 0's block second moved to 2126-02-07 06:28:15, 4,294,967,295 s after 1990.
  const double toLast = LastFileSecond() - data->VmnFrames[0].Time;
  // Moves every frame by the same amount, keeping counters and times in step.
  for (int k = 0; k < 70; ++k) data->VmnFrames[k].Time += toLast;
  const auto path = dir / "last.vmn";
  ASSERT_TRUE(WriteBlockFile(*data, RecordSide::Vmn, path).ok);
  auto back = std::make_unique<TRecordData>();
  ASSERT_TRUE(ReadBlockFile(path, *back, RecordSide::Vmn).ok);
  ASSERT_EQ(back->VmnStarts.FrameCount, 70);
  // Compared after rounding to whole milliseconds, days × 86,400,000.
  for (int k = 0; k < 70; ++k)
    EXPECT_EQ(std::llround(back->VmnFrames[k].Time * 86400000.0), std::llround(data->VmnFrames[k].Time * 86400000.0)) << k;

  // One second more puts frame 0 past the last second. The message gives the frame, its start, its
  // date-time and the limit.
  for (int k = 0; k < 70; ++k) data->VmnFrames[k].Time += 1.0 / 86400;
  const BlockWriteResult w = WriteBlockFile(*data, RecordSide::Vmn, path);
  EXPECT_FALSE(w.ok);
  EXPECT_NE(w.message.find("frame 0 of start 0 is dated 07/02/2126 06:28:16, after 2126-02-07 06:28:15, the last "
                           "second a block file can hold"),
            std::string::npos)
      << w.message;
}

// For each file and set of limits, CheckBlockFile must give the same ok, Corrupted, error, message
// and reason as ReadBlockFile. ReadBlockFile must also give the same verdict on the Vmn and Iab
// sides, whatever the file's extension.
TEST(BlockFile, CheckGivesTheVerdictOfAFullReadOnEitherSide) {
  TempDir dir;
  BlockBuilder fourBlocks;  // 256 Iab frames, one start
  fourBlocks.Config(1);
  for (uint32_t i = 0; i < 4; ++i) fourBlocks.IabBlock(T0, i * 64);
  BlockBuilder everyFrameStarts;  // 128 Iab frames, each with counter 0
  // 128 frames, all with counter 0, so 128 starts, above the limit of 100 in the case that uses
  // it.
  everyFrameStarts.Config(1).Data(T0, std::vector<BlockBuilder::Frame>(64, {0, {1}})).Data(T0, std::vector<BlockBuilder::Frame>(64, {0, {1}}));
  const BlockReadLimits whole;
  struct Case {
    const char* name;
    BlockBuilder file;
    BlockReadLimits limits;
    bool ok;
    bool corrupted;
    BlockReadError error;
  } cases[] = {
      {"two starts under two configurations",
       BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}, {1, {4, 5, 6}}}).Config(2).Data(T0 + 1, {{0, {7, 8}}}), whole, true,
       false, BlockReadError::None},
      {"empty file", BlockBuilder(), whole, true, false, BlockReadError::None},
      {"data before any configuration", BlockBuilder().Data(T0, {{0, {1}}}).Config(1).Data(T0, {{0, {3}}}), whole, true, true,
       BlockReadError::None},
      {"another value count", BlockBuilder().Config(2).Data(T0, {{0, {1, 2}}, {1, {3}}}), whole, true, true, BlockReadError::None},
      {"zero flag word", BlockBuilder().Config(2).Data(T0, {{0, {1, 2}}, {0, {}}, {2, {5, 6}}}), whole, true, false,
       BlockReadError::None},
      {"refused configuration tag", BlockBuilder().Config(1, 0, "RAW}CONFIG").Data(T0, {{0, {1}}}), whole, true, true,
       BlockReadError::None},
      {"more channels than a flag word holds", BlockBuilder().Config(16).Data(T0, {{0, {1}}}), whole, true, true,
       BlockReadError::None},
      {"ends inside a header", BlockBuilder(fourBlocks).TruncateTo(BlockSize * 2 + 10), whole, true, false, BlockReadError::None},
      {"ends inside a frame's values", BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}, {1, {4, 5, 6}}}).TruncateTo(BlockSize + 16 + 16 + 8),
       whole, false, false, BlockReadError::TruncatedFrame},
      {"ends inside a configuration record", BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}}).Config(3).TruncateTo(BlockSize * 2 + 100),
       whole, false, false, BlockReadError::TruncatedConfiguration},
      {"channel count above 20", BlockBuilder().Config(3).Data(T0, {{0, {1, 2, 3}}}).Config(21), whole, false, false,
       BlockReadError::BadChannelCount},
      {"negative channel count", BlockBuilder().Config(-1), whole, false, false, BlockReadError::BadChannelCount},
      {"start capacity", everyFrameStarts, {100, MaxFrames, BlockReadStopFrames}, false, false, BlockReadError::TooManyStarts},
      {"frame capacity", fourBlocks, {MaxStarts, 200, BlockReadStopFrames}, false, false, BlockReadError::TooManyFrames},
      {"twelve-hour stop", fourBlocks, {MaxStarts, MaxFrames, 100}, true, false, BlockReadError::None},
  };
  // One data object for all reads; each read replaces what the last one left.
  auto data = std::make_unique<TRecordData>();
  for (const Case& c : cases) {
    const auto path = c.file.Save(dir, "check.vmn");
    const BlockReadResult check = CheckBlockFile(path, c.limits);
    EXPECT_EQ(check.ok, c.ok) << c.name;
    EXPECT_EQ(check.Corrupted, c.corrupted) << c.name;
    EXPECT_EQ(check.error, c.error) << c.name;
    for (const RecordSide side : {RecordSide::Vmn, RecordSide::Iab}) {
      const BlockReadResult read = ReadBlockFile(path, *data, side, c.limits);
      EXPECT_EQ(check.ok, read.ok) << c.name;
      EXPECT_EQ(check.Corrupted, read.Corrupted) << c.name;
      EXPECT_EQ(check.stoppedAtFrameLimit, read.stoppedAtFrameLimit) << c.name;
      EXPECT_EQ(check.error, read.error) << c.name;
      EXPECT_EQ(check.message, read.message) << c.name;
      EXPECT_EQ(check.reason, read.reason) << c.name;
    }
  }
  // Files that do not open: the same refusal too.
  for (const auto& path : {dir / "missing.vmn", dir.path()}) {
    const BlockReadResult check = CheckBlockFile(path);
    const BlockReadResult read = ReadBlockFile(path, *data, RecordSide::Vmn);
    EXPECT_EQ(check.error, BlockReadError::CannotOpen) << path;
    EXPECT_EQ(check.message, read.message) << path;
    EXPECT_EQ(check.reason, read.reason) << path;
  }
}

TEST(BlockFile, OnlyRegularFilesAreRead) {
  // A FIFO would block the open for ever and a device never ends: each is refused at once, with
  // what it is, and the side is left as it was.
  TempDir dir;
  // Each non-regular file comes with a label and the reason the read should report for it.
  const auto bad = MakeNonRegularFiles(dir.path(), ".vmn");
  for (const NonRegularFile& f : bad) {
    auto data = std::make_unique<TRecordData>();
    data->VmnStarts.StartCount = 2;
    data->VmnStarts.FrameCount = 9;
    BlockReadResult r;
    EXPECT_TRUE(EndsWithin(5, [&] { r = ReadBlockFile(f.path, *data, RecordSide::Vmn); }, bad[0].path)) << f.label;
    EXPECT_FALSE(r.ok) << f.label;
    EXPECT_EQ(r.error, BlockReadError::CannotOpen) << f.label;
    EXPECT_EQ(r.reason, f.reason) << f.label;
    EXPECT_NE(r.message.find(f.path.string()), std::string::npos) << r.message;
    // A refused open leaves the side's counts as they were.
    EXPECT_EQ(data->VmnStarts.StartCount, 2) << f.label;
    EXPECT_EQ(data->VmnStarts.FrameCount, 9) << f.label;
  }
}

TEST(BlockFile, SaveRemovesTheLeftoversOfGoneSaves) {
  auto data = std::make_unique<TRecordData>();
  FillSide(*data, RecordSide::Vmn, {300}, 2);
  TempDir dir;
  // A process that has ended, and this one (whose save could be under way).
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // Temporary names carrying the ended process's id and this process's own id.
  const auto leftover = dir / TemporaryFileName("x.vmn", gone, 77);
  const auto running = dir / TemporaryFileName("x.vmn", ::getpid(), 78);
  WriteBytes(leftover, {1, 2, 3});
  WriteBytes(running, {1, 2, 3});
  // A save in this directory removes the ended process's leftover and keeps this process's file,
  // since its save could still be running.
  const BlockWriteResult w = WriteBlockFile(*data, RecordSide::Vmn, dir / "x.vmn");
  ASSERT_TRUE(w.ok) << w.message;
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(running));
  auto back = std::make_unique<TRecordData>();
  // The saved file itself reads back whole.
  EXPECT_TRUE(ReadBlockFile(dir / "x.vmn", *back, RecordSide::Vmn).ok);
  EXPECT_EQ(back->VmnStarts.FrameCount, 300);
}

TEST(BlockFile, WriteFailuresAreReported) {
  auto data = std::make_unique<TRecordData>();
  FillSide(*data, RecordSide::Vmn, {3000}, 4);
  // /dev/full accepts no bytes and every write to it fails, so the FILE* overload must report the
  // failure with a message.
  FILE* full = std::fopen("/dev/full", "wb");
  // Skipped where the device does not exist.
  if (!full) GTEST_SKIP() << "no /dev/full";
  const BlockWriteResult w = WriteBlockFile(*data, RecordSide::Vmn, full);
  EXPECT_FALSE(w.ok);
  EXPECT_FALSE(w.message.empty());

  TempDir dir;
  // A folder that does not exist cannot take the file, so the write must fail.
  const BlockWriteResult missing = WriteBlockFile(*data, RecordSide::Vmn, dir / "no-such-folder" / "x.vmn");
  EXPECT_FALSE(missing.ok);
}

TEST(BlockFile, StartListText) {
  // The start's date-time, two spaces, then ">> Data:" and the frame count.
  EXPECT_EQ(StartListText(Seconds(T0), 1000), "Start 14/05/2024 09:30:00  >> Data: 1000");
}
