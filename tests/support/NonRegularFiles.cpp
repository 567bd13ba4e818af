/*
 * Builds the fixtures of the refusal tests and keeps a reader blocked on a FIFO from hanging them.
 * MakeNonRegularFiles creates a FIFO, a folder and symbolic links to /dev/zero and /dev/urandom in
 * the given folder. EndsWithin and FifoReleaser release a blocked reader the same way: they open
 * the FIFO for writing without blocking and close it at once, so the reader gets past its open and
 * then sees the end of the file.
 */
#include "NonRegularFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

std::vector<NonRegularFile> MakeNonRegularFiles(const std::filesystem::path& dir, const std::string& extension) {
  std::vector<NonRegularFile> files = {
      {"fifo", dir / ("fifo" + extension), "a FIFO, not a regular file"},
      {"folder", dir / ("folder" + extension), "a folder, not a file"},
      {"zero", dir / ("zero" + extension), "a device, not a regular file"},
      {"urandom", dir / ("urandom" + extension), "a device, not a regular file"},
  };
  // The steps below index the vector, so its order must stay FIFO, folder, /dev/zero link,
  // /dev/urandom link.
  if (::mkfifo(files[0].path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  std::filesystem::create_directory(files[1].path);
  std::filesystem::create_symlink("/dev/zero", files[2].path);
  std::filesystem::create_symlink("/dev/urandom", files[3].path);
  return files;
}

bool EndsWithin(double seconds, const std::function<void()>& read, const std::filesystem::path& fifo) {
  std::packaged_task<void()> task(read);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  // Lateness is judged here, before any release, so a read that ends only thanks to the writer
  // still counts as late.
  const bool inTime = done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
  // Release a reader blocked on the FIFO until it ends: a writer that comes and goes.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // With no reader on the other end a non-blocking open for writing fails, so the loop keeps
    // trying until the reader has opened its end.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  worker.join();
  // get rethrows any exception thrown by read, on the test's thread.
  done.get();
  return inTime;
}

struct FifoReleaser::State {
  std::filesystem::path fifo;
  std::atomic<bool> stop{false};
  std::atomic<bool> released{false};
  std::thread worker;
};

FifoReleaser::FifoReleaser(std::filesystem::path fifo, double seconds) : state_(new State) {
  state_->fifo = std::move(fifo);
  // The worker keeps the raw state pointer; the destructor must outlive it, which its join before
  // the delete ensures.
  state_->worker = std::thread([s = state_, seconds] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!s->stop && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!s->stop) {
      const int fd = ::open(s->fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        s->released = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

FifoReleaser::~FifoReleaser() {
  // stop is set before the join and the state deleted only after it, since the worker reads the
  // state until it returns.
  state_->stop = true;
  state_->worker.join();
  delete state_;
}

bool FifoReleaser::Released() const { return state_->released; }
