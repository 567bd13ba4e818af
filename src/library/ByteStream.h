#pragma once
// The byte streams of the measurement-file readers and writers: little-endian numbers read and
// written one field at a time.
//
// ByteSource reads from memory or from an open file through a buffer. It knows how many bytes
// remain, so that a reader can test every count against them before it uses it; reading past
// the end throws FormatError "data ends inside <context>" (the context is set by the reader,
// for instance "record 12"), and a failing file read throws FileError.
//
// ByteSink collects bytes in memory, or passes them through a buffer to a SaveFile.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RegularFile.h"
#include "SaveFile.h"

static_assert(std::endian::native == std::endian::little, "file formats are read and written on little-endian hosts");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double expected");

class ByteSource {
 public:
  // Over size bytes at data, which the caller keeps alive.
  ByteSource(const void* data, size_t size);
  // Over an open file positioned at its start, size bytes long; the file stays the caller's.
  // name is used in errors.
  ByteSource(std::FILE* file, uint64_t size, std::string name);
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  uint8_t u8() { return get<uint8_t>(); }
  int16_t i16() { return get<int16_t>(); }
  uint16_t u16() { return get<uint16_t>(); }
  int32_t i32() { return get<int32_t>(); }
  uint32_t u32() { return get<uint32_t>(); }
  uint64_t u64() { return get<uint64_t>(); }
  float f32() { return get<float>(); }
  double f64() { return get<double>(); }
  void bytes(void* out, size_t n) {
    if (static_cast<size_t>(m_end - m_cur) >= n) {
      if (n) std::memcpy(out, m_cur, n);
      m_cur += n;
    } else {
      slowRead(out, n);
    }
  }
  // The next n bytes, read: in place when they lie in the bytes at hand, else copied into
  // scratch (n bytes long). The pointer holds until the next read.
  const void* view(void* scratch, size_t n) {
    if (static_cast<size_t>(m_end - m_cur) >= n) {
      const uint8_t* at = m_cur;
      m_cur += n;
      return at;
    }
    slowRead(scratch, n);
    return scratch;
  }
  void skip(size_t n);
  // Reads up to n bytes and returns how many it read (fewer only at the end of the data).
  size_t readSome(void* out, size_t n);

  uint64_t position() const { return m_windowStart + static_cast<uint64_t>(m_cur - m_window); }
  uint64_t remaining() const { return m_size - position(); }
  void setContext(std::string what) {
    m_context = std::move(what);
    m_contextIndex = -1;
  }
  // The context "<what> <index>", put together only when an error names it.
  void setContext(const char* what, int64_t index) {
    m_context = what;
    m_contextIndex = index;
  }
  const std::string& name() const { return m_name; }

 private:
  template <typename T>
  T get() {
    T v;
    bytes(&v, sizeof v);
    return v;
  }
  void slowRead(void* out, size_t n);
  bool refill();

  const uint8_t* m_window = nullptr;  // the bytes at hand, starting at m_windowStart
  const uint8_t* m_cur = nullptr;
  const uint8_t* m_end = nullptr;
  uint64_t m_windowStart = 0;
  uint64_t m_size = 0;
  std::FILE* m_file = nullptr;
  ReadBytes m_buffer;
  std::string m_name;
  std::string context() const;

  std::string m_context = "the data";
  int64_t m_contextIndex = -1;  // >= 0: follows m_context
};

// A measurement file open for reading, with a ByteSource over it. missing() tells a file that
// does not exist (which readers treat as an empty set or as "file not exist") from one that
// exists but cannot be read, for which the constructor throws FileError.
class FileSource {
 public:
  static bool missing(const std::string& fileName);
  explicit FileSource(const std::string& fileName);
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ByteSource& in() { return *m_source; }

 private:
  std::FILE* m_file = nullptr;
  std::unique_ptr<ByteSource> m_source;
};

class ByteSink {
 public:
  ByteSink() = default;
  // Passes the bytes on to file, about a megabyte at a time; call flush() before committing it.
  explicit ByteSink(SaveFile& file) : m_file(&file) { m_buffer.resize(kFlushSize + 4096); }
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void u8(uint8_t v) { put(v); }
  void i16(int16_t v) { put(v); }
  void u16(uint16_t v) { put(v); }
  void i32(int32_t v) { put(v); }
  void u32(uint32_t v) { put(v); }
  void u64(uint64_t v) { put(v); }
  void f32(float v) { put(v); }
  void f64(double v) { put(v); }
  void bytes(const void* data, size_t n) {
    if (m_buffer.size() - m_used < n) makeRoom(n);
    if (n != 0) std::memcpy(m_buffer.data() + m_used, data, n);
    m_used += n;
    m_total += n;
    if (m_file && m_used >= kFlushSize) flush();
  }
  void zeros(size_t n) {
    if (m_buffer.size() - m_used < n) makeRoom(n);
    if (n != 0) std::memset(m_buffer.data() + m_used, 0, n);
    m_used += n;
    m_total += n;
    if (m_file && m_used >= kFlushSize) flush();
  }
  // Writes the buffered bytes to the save file (none without one). Throws FileError.
  void flush();

  // Without a save file: every byte written. With one: the bytes not yet flushed. It gives up the
  // room kept ahead of the bytes, which a later write makes again: ask for it when the writing is
  // done, and use size() while it goes on.
  const std::vector<uint8_t>& data() {
    m_buffer.resize(m_used);
    return m_buffer;
  }
  uint64_t size() const { return m_total; }
  // The bytes not yet flushed (without a save file: every byte written), keeping the room ahead
  // of them, for a sink that is written again and again.
  const uint8_t* bytesAtHand() const { return m_buffer.data(); }
  size_t sizeAtHand() const { return m_used; }
  // Forgets every byte; the room stays. Only for a sink without a save file.
  void clear() {
    m_used = 0;
    m_total = 0;
  }

 private:
  static constexpr size_t kFlushSize = size_t{1} << 20;
  template <typename T>
  void put(T v) {
    bytes(&v, sizeof v);
  }
  // Grows the room past the bytes written to at least n bytes.
  void makeRoom(size_t n);

  SaveFile* m_file = nullptr;
  // m_buffer[0, m_used) holds the bytes; the rest is room for the next ones, so that a field is
  // one copy, without growing the vector (and zeroing its new bytes) at each write.
  std::vector<uint8_t> m_buffer;
  size_t m_used = 0;
  uint64_t m_total = 0;
};
