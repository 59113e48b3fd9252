#include "vx/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "vx/clock.h"
#include "vx/guid.h"

namespace vx {

namespace {

FileError ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return FileError::NotFound;
    case EEXIST:
      return FileError::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FileError::Access;
    case EWOULDBLOCK:
      return FileError::Sharing;
    default:
      return FileError::Other;
  }
}

// Held over every flock an open takes or tries, and a look for a writer: an opener that holds
// no lock looks with one it lets go at once, and another thread's opener must not take that
// look for a holder (two threads writing one Index refused each other). Only the lock calls run
// under it, never a read or write.
std::mutex& ShareLookMutex() {
  static std::mutex m;
  return m;
}

// The flock that stands for the share mode; 0 for none.
int LockFor(unsigned access, unsigned share) {
  if ((access & File::kWrite) && !(share & File::kShareRead)) return LOCK_EX;
  if (!(access & File::kWrite) && !(share & File::kShareWrite)) return LOCK_SH;
  return 0;
}

}  // namespace

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileError File::Open(const std::string& path, unsigned access, unsigned share,
                     Disposition disposition) {
  return Open(path.c_str(), access, share, disposition);
}

FileError File::Open(const char* path, unsigned access, unsigned share,
                     Disposition disposition) {
  Close();
  int flags = O_CLOEXEC;
  flags |= (access & kWrite) ? ((access & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  bool truncate = false;
  switch (disposition) {
    case Disposition::OpenExisting:
      break;
    case Disposition::CreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case Disposition::CreateAlways:
      flags |= O_CREAT;
      truncate = true;  // only once the lock is had: a refused open must not cut the file
      break;
    case Disposition::OpenAlways:
      flags |= O_CREAT;
      break;
  }
  // Recordings, snapshots and logs: the owner and its group, never others.
  int fd = ::open(path, flags, 0640);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FileError::Access;
  }
  std::unique_lock<std::mutex> looking(ShareLookMutex());
  if (int lock = LockFor(access, share); lock != 0) {
    if (flock(fd, lock | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      return e == EWOULDBLOCK ? FileError::Sharing : ErrorFromErrno(e);
    }
  } else {
    // Holding no lock ourselves, we still must not join an opener that denies what we do: a
    // writer fails on any lock (exclusive, or a reader denying writes), a reader on an
    // exclusive one.
    if (flock(fd, ((access & kWrite) ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      return e == EWOULDBLOCK ? FileError::Sharing : ErrorFromErrno(e);
    }
    flock(fd, LOCK_UN);
  }
  looking.unlock();
  if (truncate && (access & kWrite) && ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    return ErrorFromErrno(e);
  }
  fd_ = fd;
  return FileError::Ok;
}

FileError File::OpenBesideWriter(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileError::Access;
  }
  fd_ = fd;
  return FileError::Ok;
}

bool File::HeldByWriter() const {
  if (fd_ < 0) return false;
  std::lock_guard<std::mutex> looking(ShareLookMutex());
  if (flock(fd_, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  flock(fd_, LOCK_UN);
  return false;
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // releases the flock with the last descriptor of the open file
    fd_ = -1;
  }
}

i64 File::Read(void* buffer, std::size_t length) {
  if (fd_ < 0) return -1;
  std::size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < length) {
    ssize_t n = ::read(fd_, p + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<i64>(done);
}

bool File::Write(const void* data, std::size_t length) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  auto* p = static_cast<const char*>(data);
  while (done < length) {
    ssize_t n = ::write(fd_, p + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Write(const FilePiece* pieces, std::size_t count) {
  if (fd_ < 0) return false;
  constexpr std::size_t kBatch = 64;  // pieces per call; far below IOV_MAX
  static_assert(kBatch <= IOV_MAX);
  iovec io[kBatch];
  std::size_t next = 0;     // first piece not yet in io
  std::size_t used = 0;     // of io
  std::size_t first = 0;    // first entry of io with bytes left
  for (;;) {
    while (used < kBatch && next < count) {
      if (pieces[next].length) {
        io[used].iov_base = const_cast<void*>(pieces[next].data);
        io[used].iov_len = pieces[next].length;
        ++used;
      }
      ++next;
    }
    if (first == used) {
      if (next == count) return true;
      used = first = 0;
      continue;
    }
    const ssize_t n = ::writev(fd_, io + first, int(used - first));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    // Past what went out; a piece written in part keeps its rest.
    std::size_t left = std::size_t(n);
    while (first < used && left >= io[first].iov_len) left -= io[first++].iov_len;
    if (first < used) {
      io[first].iov_base = static_cast<char*>(io[first].iov_base) + left;
      io[first].iov_len -= left;
    }
  }
}

i64 File::Seek(i64 offset, Origin origin) {
  if (fd_ < 0) return -1;
  int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<i64>(r);
}

i64 File::Tell() const {
  if (fd_ < 0) return -1;
  off_t r = ::lseek(fd_, 0, SEEK_CUR);
  return r < 0 ? -1 : static_cast<i64>(r);
}

i64 File::Size() const {
  struct stat st{};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<i64>(st.st_size);
}

bool File::SetEnd() {
  i64 pos = Tell();
  return pos >= 0 && ftruncate(fd_, static_cast<off_t>(pos)) == 0;
}

bool File::Flush() { return fd_ >= 0 && fdatasync(fd_) == 0; }

i64 File::ModifiedTime() const {
  struct stat st{};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<i64>(st.st_mtime);
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileError FileLock::Acquire(const std::string& path, bool wait) {
  Release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ErrorFromErrno(errno);
  int r;
  while ((r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    const int e = errno;
    ::close(fd);
    return ErrorFromErrno(e);
  }
  fd_ = fd;
  return FileError::Ok;
}

namespace {

// Who holds an flock on the file at path, from /proc/locks: "name (process pid)".
std::string LockHolderOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::FILE* locks = std::fopen("/proc/locks", "r");
  if (!locks) return {};
  char line[256];
  long pid = -1;
  while (pid < 0 && std::fgets(line, sizeof line, locks)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    char kind[16], where[64];
    long holder = 0;
    if (std::sscanf(line, "%*s %15s %*s %*s %ld %63s", kind, &holder, where) != 3 ||
        std::strcmp(kind, "FLOCK") != 0)
      continue;
    const char* inode = std::strrchr(where, ':');  // major:minor:inode
    if (inode && std::strtoull(inode + 1, nullptr, 10) == static_cast<unsigned long long>(st.st_ino))
      pid = holder;
  }
  std::fclose(locks);
  if (pid <= 0) return {};
  std::string name;
  if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, comm)) name.assign(text, strcspn(text, "\n"));
    std::fclose(comm);
  }
  return (name.empty() ? std::string("a program") : name) + " (process " + std::to_string(pid) + ")";
}

}  // namespace

FileError FileLock::AcquireWithin(const std::string& path, u32 limit_ms, std::string* holder) {
  if (holder) holder->clear();
  // flock has no timed form and nothing to poll: tries a few times a second until the limit.
  const u32 start = SystemClock().Now();
  for (;;) {
    const FileError e = Acquire(path, false);
    if (e != FileError::Sharing) return e;
    const u32 spent = SystemClock().Now() - start;
    if (spent >= limit_ms) break;
    SystemClock().Sleep(std::min<u32>(50, limit_ms - spent));
  }
  if (holder) *holder = LockHolderOf(path);
  return FileError::Sharing;
}

bool SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t length) {
  return WriteFileAtomic(path, data, length, ~0u);
}

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t length,
                     unsigned mode) {
  std::string temp = path + ".tmp" + GuidToString(CreateGuid()).substr(1, 8);
  File f;
  if (f.Open(temp, File::kWrite, File::kShareNone, File::Disposition::CreateNew) != FileError::Ok)
    return false;
  bool ok = (mode == ~0u || ::chmod(temp.c_str(), mode & 07777) == 0) && f.Write(data, length) &&
            f.Flush();
  f.Close();
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  // The new name is the folder's: without its sync a power cut may keep neither file.
  return ok && SyncFolderOf(path);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::size_t max_bytes) {
  File f;
  if (f.Open(path, File::kRead, File::kShareReadWrite, File::Disposition::OpenExisting) !=
      FileError::Ok)
    return false;
  i64 size = f.Size();
  if (size < 0 || static_cast<u64>(size) > max_bytes) return false;
  out.resize(static_cast<std::size_t>(size));
  i64 n = f.Read(out.data(), out.size());
  if (n < 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) part += path[i];
  }
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vx
