#include "ByteStream.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "LibraryError.h"
#include "RegularFile.h"

namespace {
constexpr size_t kReadBufferSize = size_t{1} << 20;
}

ByteSource::ByteSource(const void* data, size_t size)
    : m_window(static_cast<const uint8_t*>(data)), m_cur(m_window), m_end(m_window + size), m_size(size) {}

ByteSource::ByteSource(std::FILE* file, uint64_t size, std::string name)
    : m_size(size), m_file(file), m_name(std::move(name)) {
  m_buffer.resize(static_cast<size_t>(std::min<uint64_t>(kReadBufferSize, std::max<uint64_t>(size, 1))));
  m_window = m_cur = m_end = m_buffer.data();
}

// Moves the window past the bytes at hand and fills it from the file. False at the end of the
// data (the size given, or the file's real end when the file was cut meanwhile).
bool ByteSource::refill() {
  if (!m_file) return false;
  m_windowStart = position();
  const uint64_t left = m_size - m_windowStart;
  if (left == 0) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left, m_buffer.size()));
  const size_t got = std::fread(m_buffer.data(), 1, want, m_file);
  if (got < want && std::ferror(m_file))
    throw FileError("cannot read " + m_name + ": " + std::strerror(errno ? errno : EIO));
  m_window = m_cur = m_buffer.data();
  m_end = m_window + got;
  if (got < want) m_size = m_windowStart + got;
  return got > 0;
}

std::string ByteSource::context() const {
  return m_contextIndex < 0 ? m_context : m_context + " " + std::to_string(m_contextIndex);
}

void ByteSource::slowRead(void* out, size_t n) {
  if (readSome(out, n) < n) throw FormatError("data ends inside " + context());
}

size_t ByteSource::readSome(void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    if (m_cur == m_end && !refill()) break;
    const size_t take = std::min(n - done, static_cast<size_t>(m_end - m_cur));
    std::memcpy(p + done, m_cur, take);
    m_cur += take;
    done += take;
  }
  return done;
}

void ByteSource::skip(size_t n) {
  while (n > 0) {
    if (m_cur == m_end && !refill()) throw FormatError("data ends inside " + context());
    const size_t take = std::min(n, static_cast<size_t>(m_end - m_cur));
    m_cur += take;
    n -= take;
  }
}

void ByteSink::flush() {
  if (!m_file || m_used == 0) return;
  m_file->write(m_buffer.data(), m_used);
  m_used = 0;
}

void ByteSink::makeRoom(size_t n) {
  const size_t want = std::max({m_used + n, 2 * m_buffer.size(), size_t{4096}});
  m_buffer.resize(want);
}

bool FileSource::missing(const std::string& fileName) {
  // Only a name that leads to nothing is missing; a path through a file (ENOTDIR) or a folder
  // that cannot be searched is an error.
  struct stat fileStat {};
  if (::stat(fileName.c_str(), &fileStat) == 0) return false;
  const int error = errno;
  if (error == ENOENT) return true;
  throw FileError("cannot open " + fileName + ": " + std::strerror(error));
}

FileSource::FileSource(const std::string& fileName) {
  // Opened without waiting: a name that became a FIFO after a check would hold the open for ever.
  const RegularFileOpen opened = OpenRegularFileForReading(fileName);
  const bool named = opened.error == 0 || opened.error == ENOENT || opened.error == ENOTDIR || opened.error == ELOOP;
  if (opened.fd < 0 && named) throw FileError("cannot read " + fileName + ": not a regular file");
  if (opened.fd >= 0) m_file = ::fdopen(opened.fd, "rb");
  if (!m_file) {
    const int error = opened.fd >= 0 ? errno : opened.error;
    if (opened.fd >= 0) ::close(opened.fd);
    throw FileError("cannot open " + fileName + ": " + std::strerror(error));
  }
  struct stat fileStat {};
  if (::fstat(::fileno(m_file), &fileStat) != 0) {
    const int error = errno;
    std::fclose(m_file);
    throw FileError("cannot read " + fileName + ": " + std::strerror(error));
  }
  m_source = std::make_unique<ByteSource>(m_file, static_cast<uint64_t>(fileStat.st_size), fileName);
}

FileSource::~FileSource() {
  m_source.reset();
  if (m_file) std::fclose(m_file);
}
