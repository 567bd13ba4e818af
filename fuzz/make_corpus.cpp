// Writes the generated seeds of the fuzz targets: make_corpus FOLDER writes FOLDER/<Target>/*.
// Each seed is a small file as the program's own writers make it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "ByteOrder.h"
#include "ByteStream.h"
#include "Data.h"
#include "Merovan.h"
#include "MerovanKestrixII.h"
#include "Result.h"

namespace {

std::filesystem::path g_root;

void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto folder = g_root / target;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TData Record(double vp, int index) {
  TData d;
  d.setIn(1);
  d.setVp(vp);
  d.setElectrodeXY(1, 3, 0);
  d.setElectrodeXY(2, 1, 0);
  d.setElectrodeXY(3, 2, 0);
  d.m_values = {static_cast<uint64_t>(index), 100};
  d.m_measure_file_name = "I-1234@5";
  return d;
}

// Block files: a configuration block, then data blocks of frames with n values each.
void BlockHeader(unsigned char* block, uint8_t kind, const char* tag, uint32_t time) {
  block[0] = kind;
  std::memcpy(block + 1, tag, std::strlen(tag));
  std::memcpy(block + 12, &time, 4);
}

std::vector<uint8_t> BlockSeed(int32_t channels, int blocks, uint32_t firstCounter) {
  std::vector<uint8_t> bytes;
  unsigned char block[BlockSize] = {};
  TStartRecord start;
  start.ChannelCount = channels;
  start.Latitude = 45.5f;
  BlockHeader(block, 'C', "RAW_CONFIG", 0);
  EncodeStartRecord(start, block + BlockHeaderSize);
  bytes.insert(bytes.end(), block, block + BlockSize);
  uint32_t counter = firstCounter;
  for (int b = 0; b < blocks; ++b) {
    std::memset(block, 0, sizeof block);
    BlockHeader(block, 'R', "RAW", 1084527000u + static_cast<uint32_t>(b));
    ByteWriter w(block + BlockHeaderSize, BlockPayloadSize);
    for (int32_t f = 0; f < FramesPerBlock(channels); ++f, ++counter) {
      w.u32(counter << 8 | static_cast<uint32_t>(channels) << 4 | (counter % 100 == 0 ? 1u : 0u));
      for (int32_t k = 0; k < channels; ++k) w.f32(static_cast<float>(counter % 37) - 18.5f + static_cast<float>(k));
    }
    bytes.insert(bytes.end(), block, block + BlockSize);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_corpus FOLDER\n", stderr);
    return 2;
  }
  g_root = argv[1];

  Put("BlockFile", "vmn-4ch", BlockSeed(4, 3, 0));
  Put("BlockFile", "iab-1ch", BlockSeed(1, 2, 250));
  Put("BlockFile", "vmn-15ch", BlockSeed(15, 2, 99));

  {
    TData d = Record(100, 1);
    ByteSink b;
    d.write(b);
    Put("DataRecord", "record-v13", b.data());
    TData plain;
    ByteSink c;
    plain.write(c);
    Put("DataRecord", "empty-record", c.data());
    // A value count that fills the bytes after it, leaving none for the window sets.
    std::vector<uint8_t> filling = c.data();
    const size_t countAt = filling.size() - 1 - 16 - 320 - 4;
    const int32_t count = 42;
    std::memcpy(filling.data() + countAt, &count, 4);
    Put("DataRecord", "value-count-filling", filling);
  }

  {
    TMerovan set;
    set.m_title = "line 1";
    set.m_tab_path = {"I-1234@5.iab", "V-1234@5.vmn"};
    set.m_tab_text = {"note"};
    for (int i = 0; i < 2; ++i) set.m_tab_measure.push_back(Record(10.0 * (i + 1), i));
    ByteSink b;
    set.writeBinx(b, {0, 1}, false);
    Put("Binx", "two-records", b.data());
    // The same set as the reader leaves it, written again: records as the writer writes them,
    // which the walk over the records goes through to the end.
    {
      const std::vector<uint8_t> first = b.data();
      ByteSource in(first.data(), first.size());
      TMerovan read;
      read.readBinx(in);
      ByteSink again;
      read.writeBinx(again, {}, false);
      Put("Binx", "two-records-as-written", again.data());
    }
    Put("Binx", "empty-file", {});
    // A path count whose paths would fill the file, leaving no room for the counts after them.
    ByteSink p;
    p.u32(6), p.u8(14), p.u8(0), p.zeros(6);
    p.i32(0), p.i32(0), p.i32(2), p.i32(0), p.i32(0);
    Put("Binx", "path-count-filling", p.data());

    TMerovanKestrixII old;
    old.copyFrom(set, false);
    ByteSink o;
    old.writeOldBin(o);
    Put("OldBin", "two-records", o.data());
    // The version with a points table, cut inside it.
    std::vector<uint8_t> points = o.data();
    const uint32_t version = TMerovanKestrixII::kPointsVersion;
    std::memcpy(points.data(), &version, 4);
    Put("OldBin", "points-table-cut", points);
  }

  {
    unsigned char image[ResultEntryImageSize];
    TResultEntry entry;
    entry.StartIndex = 0;
    entry.SampleCount = 4000;
    entry.FirstIndex = 10;
    entry.LastIndex = 3900;
    entry.Stack = 4;
    entry.Vp = 100;
    entry.M = 12.5f;
    entry.CurvePoints = 800;
    for (int i = 0; i < 800; ++i) entry.Curve[i] = static_cast<float>(i % 200);
    EncodeResultEntry(entry, image);
    Put("ResultEntry", "sound-entry", std::vector<uint8_t>(image, image + sizeof image));
    EncodeResultEntry(TResultEntry{}, image);
    Put("ResultEntry", "free-entry", std::vector<uint8_t>(image, image + sizeof image));
  }
  return 0;
}
