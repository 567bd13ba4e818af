/*
 * ByteWriter copies each value's own bytes into a caller's buffer at a moving position, and
 * ByteReader copies them back out. The static assertions make the host's order the file's order,
 * so a plain memcpy is the whole encoding and no byte is swapped. Each copy first checks that it
 * fits and throws with the position unchanged. The buffer is only borrowed: it must outlive the
 * writer or reader.
 */
#pragma once
// Little-endian field-by-field encoding of file formats. ByteWriter and ByteReader walk a
// buffer of known size; going past its end throws std::out_of_range, so a format's layout
// mistake fails loudly instead of writing or reading outside the buffer.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

// Without this check, memcpy of native values would write big-endian files on other hosts.
static_assert(std::endian::native == std::endian::little, "file formats are read and written on little-endian hosts");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double expected");

class ByteWriter {
 public:
  ByteWriter(unsigned char* buffer, size_t size) : p_(buffer), size_(size) {}
  void u8(uint8_t v) { raw(&v, 1); }
  void i16(int16_t v) { raw(&v, 2); }
  void u16(uint16_t v) { raw(&v, 2); }
  void i32(int32_t v) { raw(&v, 4); }
  void u32(uint32_t v) { raw(&v, 4); }
  void i64(int64_t v) { raw(&v, 8); }
  void f32(float v) { raw(&v, 4); }
  void f64(double v) { raw(&v, 8); }
  void zeros(size_t n) {
    check(n);
    std::memset(p_ + pos_, 0, n);
    pos_ += n;
  }
  void raw(const void* v, size_t n) {
    check(n);
    std::memcpy(p_ + pos_, v, n);
    pos_ += n;
  }
  size_t position() const { return pos_; }
  // The end itself, pos == size_, is a valid position from which nothing more fits.
  void seek(size_t pos) {
    if (pos > size_) throw std::out_of_range("ByteWriter: seek past the end");
    pos_ = pos;
  }

 private:
  // Written as n > size_ - pos_ rather than pos_ + n > size_, so that a huge n cannot wrap the
  // sum; pos_ never passes size_, so the subtraction never wraps.
  void check(size_t n) const {
    if (n > size_ - pos_) throw std::out_of_range("ByteWriter: write past the end of a " + std::to_string(size_) + "-byte buffer");
  }
  unsigned char* p_;
  size_t size_;
  size_t pos_ = 0;
};

class ByteReader {
 public:
  ByteReader(const unsigned char* buffer, size_t size) : p_(buffer), size_(size) {}
  uint8_t u8() { return get<uint8_t>(); }
  int16_t i16() { return get<int16_t>(); }
  uint16_t u16() { return get<uint16_t>(); }
  int32_t i32() { return get<int32_t>(); }
  uint32_t u32() { return get<uint32_t>(); }
  int64_t i64() { return get<int64_t>(); }
  float f32() { return get<float>(); }
  double f64() { return get<double>(); }
  void raw(void* out, size_t n) {
    check(n);
    std::memcpy(out, p_ + pos_, n);
    pos_ += n;
  }
  void skip(size_t n) {
    check(n);
    pos_ += n;
  }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  void seek(size_t pos) {
    if (pos > size_) throw std::out_of_range("ByteReader: seek past the end");
    pos_ = pos;
  }

 private:
  template <typename T>
  T get() {
    // Left unset on purpose: raw either fills all sizeof v bytes or throws before v is returned.
    T v;
    raw(&v, sizeof v);
    return v;
  }
  void check(size_t n) const {
    if (n > size_ - pos_) throw std::out_of_range("ByteReader: read past the end of a " + std::to_string(size_) + "-byte buffer");
  }
  const unsigned char* p_;
  size_t size_;
  size_t pos_ = 0;
};
