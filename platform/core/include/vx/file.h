// Files by handle with 64-bit positions, in place of CreateFile and friends.
//
// Share modes are emulated with flock(2) on the open file, so they hold within one process and
// across processes:
//   - opened for writing without sharing reads   -> exclusive lock (no reader can open it)
//   - opened for reading only without sharing writes -> shared lock (no writer can open it)
//   - anything that shares what it does not deny -> no lock held, but the open is refused
//     while somebody holds a lock that denies it
// A refused open reports FileError::Sharing, like ERROR_SHARING_VIOLATION. One gap remains: an
// opener that holds no lock is not seen by later openers (a writer sharing reads does not stop
// a later reader that denies writes). Writers of recordings deny sharing, which is exact.
// OpenBesideWriter is the one way past a writer's lock: it reads a recording as it is written.
#pragma once

#include <cstddef>
#include <string>

#include "vx/types.h"

namespace vx {

enum class FileError { Ok, NotFound, Exists, Sharing, Access, Other };

// One piece of a write made of several (a record's head and its data).
struct FilePiece {
  const void* data;
  std::size_t length;
};

class File {
 public:
  enum Access : unsigned { kRead = 1, kWrite = 2, kReadWrite = 3 };
  enum Share : unsigned { kShareNone = 0, kShareRead = 1, kShareWrite = 2, kShareReadWrite = 3 };
  enum class Disposition {
    OpenExisting,  // fails when missing
    CreateNew,     // fails when present
    CreateAlways,  // truncates
    OpenAlways,    // creates when missing
  };
  enum class Origin { Begin, Current, End };

  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  FileError Open(const std::string& path, unsigned access, unsigned share, Disposition disposition);
  // The same for a name in a buffer of the caller's: no string is made of it.
  FileError Open(const char* path, unsigned access, unsigned share, Disposition disposition);
  // An existing file for reading only, past the lock of a writer that denies reads: a recording
  // another process is still writing, read as it grows and never written. Takes no lock.
  FileError OpenBesideWriter(const std::string& path);
  // True while a writer that denies reads holds the file (for a file OpenBesideWriter opened,
  // which holds no lock of its own).
  bool HeldByWriter() const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Bytes read (0 at the end), or -1 on error. Short only at the end of the file.
  i64 Read(void* buffer, std::size_t length);
  // True when every byte was written.
  bool Write(const void* data, std::size_t length);
  // The pieces one after the other, in one system call unless the system writes short: true
  // when every byte was written.
  bool Write(const FilePiece* pieces, std::size_t count);
  // New position, or -1.
  i64 Seek(i64 offset, Origin origin = Origin::Begin);
  i64 Tell() const;
  i64 Size() const;
  // Cuts or extends the file at the current position.
  bool SetEnd();
  bool Flush();
  // Last modification time as seconds since 1970, or -1.
  i64 ModifiedTime() const;

 private:
  int fd_ = -1;
};

// An advisory lock on a lock file of its own (flock), held until Release or destruction. Each
// holder opens the file itself, so holders in one process exclude each other as processes do.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Makes the file (mode 0600) when missing. wait false: Sharing at once when somebody holds it.
  FileError Acquire(const std::string& path, bool wait);
  // Tries for up to limit_ms, then gives Sharing; holder (may be null) then names who holds it
  // ("VexaImageClient (process 1234)"), or is empty when that cannot be found out.
  FileError AcquireWithin(const std::string& path, u32 limit_ms, std::string* holder);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
// Replaces path with data as a whole: written to a temporary file beside it, synced, renamed
// over it. Readers see the old or the new file, never a part.
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t length);
// The same with the new file's permission bits set before it takes the name (0600 for files
// that hold secrets).
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t length,
                     unsigned mode);
// Makes a rename or a new name in path's folder survive a power cut (fsync of the folder).
bool SyncFolderOf(const std::string& path);
// Whole file into out; false when it cannot be read or is larger than max_bytes.
bool ReadWholeFile(const std::string& path, std::string& out, std::size_t max_bytes = 64u << 20);
bool MakeDirectories(const std::string& path);

}  // namespace vx
