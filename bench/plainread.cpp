// plainread FILE [again]: the reference reader of the benchmarks, a small program of its own, as
// fast as the machine's own tools read: FILE is read whole, with plain read calls, into one
// buffer not used before (fresh pages, as a program that reads the file once gets them). With
// "again" the file is then read a second time into the same buffer, now committed, and only that
// read is timed. Prints the seconds of the timed open and read on standard output; exit status
// 1 when the file cannot be read whole.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The file read whole into buffer; false when it holds fewer than size bytes or cannot be read.
bool ReadWhole(const char* path, unsigned char* buffer, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t have = 0;
  while (have < size) {
    const ssize_t n = read(fd, buffer + have, size - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  return have == size;
}

}  // namespace

int main(int argc, char** argv) {
  const bool again = argc == 3 && std::strcmp(argv[2], "again") == 0;
  if (argc != 2 && !again) {
    std::fputs("usage: plainread FILE [again]\n", stderr);
    return 2;
  }
  struct stat st {};
  if (stat(argv[1], &st) != 0) return 1;
  const size_t size = static_cast<size_t>(st.st_size);
  double start = Now();
  // Page-aligned: the kernel copies out of its cache several times slower into memory that is not.
  // Large pages asked for, as the program's readers ask for them: where a fresh page costs more to
  // fault in than its bytes cost to copy, small pages would make this reference slow.
  const size_t bytes = (size / 4096 + 1) * 4096;
  auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(4096, bytes));
  if (buffer && bytes >= (size_t{2} << 20)) madvise(buffer, bytes, MADV_HUGEPAGE);
  if (!buffer || !ReadWhole(argv[1], buffer, size)) return 1;
  if (again) {
    start = Now();
    if (!ReadWhole(argv[1], buffer, size)) return 1;
  }
  const double seconds = Now() - start;
  // A byte of the buffer is used, so that the reads cannot be left out.
  std::printf("%.9f %d\n", seconds, size ? buffer[size - 1] : 0);
  std::free(buffer);
  return 0;
}
