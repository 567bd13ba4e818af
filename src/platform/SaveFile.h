#pragma once
// A file that is replaced whole or not at all. The bytes go to a temporary file in the target's
// folder; commit() flushes it to the disk, closes it and renames it over the target. Until then
// the target is untouched, so a failed write, a full disk or a crash leaves the old file (or no
// file) behind, never a shortened one. A SaveFile that is destroyed without commit() removes its
// temporary file.
//
//   SaveFile file(path);       // throws FileError when the temporary file cannot be created
//   file.write(bytes, size);   // throws FileError on any failure
//   file.commit();             // throws FileError; the target then is unchanged, except for
//                              // FileUnconfirmedError: the new file is in place, but the disk
//                              // did not confirm its name (its folder's flush failed)
//
// A target that exists keeps its permission bits; a target that is a symbolic link keeps the link
// and has the file it points to replaced (created, when the link names a missing file). A target
// that the user may not write (WriteRefusal) is refused, and stays as it is.
//
// The temporary file is ".<name>.<pid>.<n>.tmp" beside the target (CreateTemporaryFile), its n
// marked as the program's own and locked while it is written. A save killed before its end leaves
// it behind; the next save in the same folder, of any name, removes it (removeFolderLeftovers),
// and nothing else.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct stat;

// The file that a save of `path` writes: path itself, or for a symbolic link the file it names,
// followed through further links (a relative link read from the link's folder). A link that names
// a missing file gives that file's path, so that a save creates it. Throws FileError for links
// that never end in a file (ELOOP).
std::filesystem::path SavedFilePath(const std::filesystem::path& path);

// Why the user may not write the existing file `path` whose state is `state`, or an empty text
// when they may: "the file is read-only" for a file without a write permission bit for anybody
// (refused even where the user could override it, as the owner of such a file means it), or the
// system's text when the user lacks the permission.
std::string WriteRefusal(const std::filesystem::path& path, const struct stat& state);

#include <sys/types.h>

class SaveFile {
 public:
  // Throws FileError when target names something other than a regular file (the text names what
  // it is: a folder, a FIFO, a device) or the temporary file cannot be created.
  explicit SaveFile(const std::filesystem::path& target);
  ~SaveFile();
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  void write(const void* data, size_t size);
  // Appends `length` bytes of the open file `in`, from `offset` (in's own position is left as it
  // is), as write() would: through CopyFileBytes. Throws FileError when a byte cannot be read or
  // written, or when `in` ends before them; the temporary file then goes.
  void copyFrom(int in, uint64_t offset, uint64_t length);
  void commit();

  const std::filesystem::path& target() const { return m_target; }
  const std::filesystem::path& temporaryPath() const { return m_temp; }
  // The open temporary file, for writers that write through a descriptor of their own (a dup);
  // -1 after commit() or a failure.
  int descriptor() const { return m_fd; }

  // Removes the temporary files of every name in folder that writers which are gone left behind.
  // A file is a leftover when its name is one that CreateTemporaryFile makes, mark included (a
  // user's file of the same shape stays), no writer holds its lock, and the process named in it
  // is gone or started after the file was last written (a reboot hands process ids out again).
  // Errors are ignored. The constructor calls it for the target's folder.
  static void removeFolderLeftovers(const std::filesystem::path& folder);

  // For tests: writes past this many bytes (counted per SaveFile) fail as on a full disk; a
  // negative value removes the limit. Returns the previous limit.
  static int64_t setWriteLimitForTesting(int64_t bytes);

 private:
  void discard() noexcept;

  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  int m_fd = -1;
  uint64_t m_written = 0;
  bool m_committed = false;
};

// The name of a temporary file for a target named `targetName`, made by process `pid`:
// ".<name>.<pid>.<n>.tmp", where n is 16 hex digits, the serial number and the mark that tells the
// program's temporary files from a user's files of the same shape.
std::string TemporaryFileName(const std::string& targetName, pid_t pid, uint32_t serial);

// Creates a temporary file for a write of `target`: TemporaryFileName in target's folder,
// new (never an existing file), with the permission bits `mode`, and locked for as long as the
// descriptor stays open, which tells it from a leftover (SaveFile::removeFolderLeftovers). Returns
// the descriptor (the caller closes it) and sets `temp`, or returns -1 with errno set.
int CreateTemporaryFile(const std::filesystem::path& target, std::filesystem::path& temp, mode_t mode);

// Flushes a folder's entries (new, renamed or removed names) to the disk. Returns 0, or the errno
// of the failure; a file system that has no folder to flush counts as flushed.
int FlushFolder(const std::filesystem::path& folder);

// Writes size bytes to target through a SaveFile.
void SaveBytes(const std::filesystem::path& target, const void* data, size_t size);

// What a save says when its file is in place but its folder's flush failed (FileUnconfirmedError):
// "<path> is saved, but the disk did not confirm it"; the caller adds the reason.
std::string UnconfirmedSaveText(const std::string& path);

// Copies bytes from the open file `in` to the open file `out`, at out's position: `length` bytes
// from `*offset` of in (which moves on; in's own position stays), or, with no offset, the rest of
// in from its position (length is then an upper bound). Through copy_file_range, which lets the
// kernel move the bytes (or share them, on file systems that can), and through a buffer where
// that call is not supported between the two files or the two offsets lie differently within a
// page. Reads `stop` between pieces. After
// `writeLimit` bytes (negative: none) it fails as a full disk would, for tests. Returns 0,
// ECANCELED, ENODATA when in ends before `length` bytes of a given offset, or the error.
int CopyFileBytes(int in, uint64_t* offset, int out, uint64_t length, const std::atomic<bool>* stop = nullptr,
                  int64_t writeLimit = -1);

// Changing a file in place, for formats whose writer adds after what a reader counts and then
// writes the new count (see KestrixAddCore): writes size bytes at offset of an open file, or
// throws FileError naming `name`. The limit for tests applies to each call as to a SaveFile.
void WriteAt(int fd, uint64_t offset, const void* data, size_t size, const std::filesystem::path& name);
// Flushes what was written to an open file to the disk; throws FileError naming `name`.
void FlushData(int fd, const std::filesystem::path& name);
