/*
 * Runs the file, lock, program folder, time and GUID functions against the real system and checks
 * what they leave behind. Each test of the Files fixture gets a fresh temporary folder, so a name
 * such as "w" can serve in several tests. Where a second process is needed, a forked child gives
 * its finding as its exit status. Tests that change the umask, VEXA_HOME or TZ put the old value
 * back, since these belong to the whole process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "oracle_tool.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/file.h"
#include "vx/guid.h"
#include "vx/program_folder.h"
#include "vx/time.h"

namespace vx {
namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
  }
  std::string Path(const char* name) { return (dir_ / name).string(); }
  vx::testing::TempFolder folder_{"vxfiles"};
  std::filesystem::path dir_ = folder_.Path();
};

using D = File::Disposition;

TEST_F(Files, ReadWriteSeekBeyond4GiB) {
  File f;
  ASSERT_EQ(FileError::Ok, f.Open(Path("big"), File::kReadWrite, File::kShareNone, D::CreateAlways));
  // 4294967306: an offset cut to 32 bits anywhere on the way would come out as 10.
  const i64 far = (i64(1) << 32) + 10;  // sparse
  ASSERT_EQ(far, f.Seek(far));
  ASSERT_TRUE(f.Write("tail", 4));
  EXPECT_EQ(far + 4, f.Size());
  EXPECT_EQ(far, f.Seek(-4, File::Origin::End));
  char buf[8] = {};
  EXPECT_EQ(4, f.Read(buf, sizeof buf));  // short only at the end
  EXPECT_STREQ("tail", buf);
  EXPECT_EQ(2, f.Seek(2));
  EXPECT_TRUE(f.SetEnd());
  EXPECT_EQ(2, f.Size());
}

TEST_F(Files, DispositionsAndErrors) {
  File f;
  EXPECT_EQ(FileError::NotFound, f.Open(Path("none"), File::kRead, File::kShareRead, D::OpenExisting));
  ASSERT_EQ(FileError::Ok, f.Open(Path("a"), File::kWrite, File::kShareRead, D::CreateNew));
  f.Write("12345", 5);
  f.Close();
  EXPECT_EQ(FileError::Exists, f.Open(Path("a"), File::kWrite, File::kShareRead, D::CreateNew));
  ASSERT_EQ(FileError::Ok, f.Open(Path("a"), File::kReadWrite, File::kShareRead, D::OpenAlways));
  EXPECT_EQ(5, f.Size());
  f.Close();
  ASSERT_EQ(FileError::Ok, f.Open(Path("a"), File::kWrite, File::kShareRead, D::CreateAlways));
  EXPECT_EQ(0, f.Size());
  f.Close();
  EXPECT_EQ(FileError::Access, f.Open(dir_.string(), File::kRead, File::kShareRead, D::OpenExisting));
}

// Pieces of a write, empty ones among them and more than one system call takes: the file holds
// them in order. A write cut short by the file size limit fails and keeps what went out.
TEST_F(Files, PiecesAreWrittenInOrderAndAShortWriteFails) {
  std::string all;
  std::vector<std::string> parts;
  // Every seventh piece, from the first, is empty; the others hold 1 to 13 of one letter. Piece 8,
  // say, is nine times 'i' (8 % 13 + 1).
  for (int i = 0; i < 150; ++i) parts.push_back(std::string(std::size_t(i % 7 == 0 ? 0 : i % 13 + 1), char('a' + i % 26)));
  // The pieces point into the strings of parts, so parts is filled completely first: growing it
  // later could move the characters of short strings.
  std::vector<FilePiece> pieces;
  for (const auto& p : parts) {
    pieces.push_back({p.data(), p.size()});
    all += p;
  }
  File f;
  EXPECT_FALSE(f.Write(pieces.data(), pieces.size()));  // not open
  ASSERT_EQ(FileError::Ok, f.Open(Path("pieces"), File::kWrite, File::kShareNone, D::CreateAlways));
  ASSERT_TRUE(f.Write(pieces.data(), pieces.size()));
  ASSERT_TRUE(f.Write(pieces.data(), 0));
  f.Close();
  std::string back;
  ASSERT_TRUE(ReadWholeFile(Path("pieces"), back));
  EXPECT_EQ(all, back);

  // The size limit is set in a child because it holds for a whole process, and with its hard value
  // lowered too an ordinary process could not raise it again.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past the limit the default action of this signal ends the process; ignored, it lets the
    // write come back with an error.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    File g;
    if (g.Open(Path("short"), File::kWrite, File::kShareNone, D::CreateAlways) != FileError::Ok)
      _exit(2);
    // 0 stands for the failure wanted here, 1 for a write that claimed success. Pieces 0 to 17
    // hold 95 bytes, so the limit of 100 falls inside piece 18: five of its six letters go out.
    _exit(g.Write(pieces.data(), pieces.size()) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_TRUE(ReadWholeFile(Path("short"), back));
  EXPECT_EQ(all.substr(0, 100), back);
}

// The share rules, for opens in this process and in a child process.
struct ShareCase {
  const char* name;
  // The held pair belongs to the file opened first and kept open, the other pair to the second
  // open. In each row the second open is refused when held_share does not cover its access:
  // kShareWrite alone refuses kRead.
  unsigned held_access, held_share, access, share;
  FileError expected;
};
const ShareCase kShareCases[] = {
    {"reader vs exclusive writer", File::kWrite, File::kShareNone, File::kRead, File::kShareReadWrite, FileError::Sharing},
    {"reader vs writer that denies reading", File::kWrite, File::kShareWrite, File::kRead, File::kShareReadWrite, FileError::Sharing},
    {"writer vs exclusive writer", File::kWrite, File::kShareNone, File::kWrite, File::kShareRead, FileError::Sharing},
    {"writer vs reader that denies writing", File::kRead, File::kShareRead, File::kWrite, File::kShareRead, FileError::Sharing},
    {"two readers", File::kRead, File::kShareRead, File::kRead, File::kShareRead, FileError::Ok},
    {"reader vs writer that shares reads", File::kWrite, File::kShareRead, File::kRead, File::kShareReadWrite, FileError::Ok},
};

// Past an exclusive writer's lock for reading only: the bytes as they grow, and whether a
// writer still holds the file; a reader that denies writes is no writer.
TEST_F(Files, OpenBesideWriterReadsWhileAWriterHoldsTheFile) {
  File writer, beside;
  ASSERT_EQ(FileError::Ok, writer.Open(Path("w"), File::kWrite, File::kShareNone, D::CreateAlways));
  ASSERT_TRUE(writer.Write("abc", 3));
  ASSERT_EQ(FileError::Ok, beside.OpenBesideWriter(Path("w")));
  EXPECT_TRUE(beside.HeldByWriter());
  ASSERT_TRUE(writer.Write("de", 2));
  char got[8] = {};
  EXPECT_EQ(5, beside.Read(got, sizeof got));
  EXPECT_STREQ("abcde", got);
  EXPECT_FALSE(beside.Write("x", 1));
  writer.Close();
  EXPECT_FALSE(beside.HeldByWriter());
  File reader;
  ASSERT_EQ(FileError::Ok, reader.Open(Path("w"), File::kRead, File::kShareRead, D::OpenExisting));
  EXPECT_FALSE(beside.HeldByWriter());
  EXPECT_EQ(FileError::NotFound, File().OpenBesideWriter(Path("missing")));
}

TEST_F(Files, ShareModesWithinOneProcess) {
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(c.name);
    File held, other;
    // OpenAlways, as the first row has to make the file and the later ones find it there from the
    // row before.
    ASSERT_EQ(FileError::Ok, held.Open(Path("s"), c.held_access, c.held_share, D::OpenAlways));
    EXPECT_EQ(c.expected, other.Open(Path("s"), c.access, c.share, D::OpenExisting));
  }
}

// Two threads opening one file to write, each sharing reads (a record folder's Index, written as
// one file starts while another's entry is brought up to date): neither is refused because the
// other was just then looking whether somebody holds the file.
TEST_F(Files, OpenersThatHoldNoLockNeverRefuseEachOther) {
  {
    File made;
    ASSERT_EQ(FileError::Ok, made.Open(Path("index"), File::kReadWrite, File::kShareRead, D::OpenAlways));
  }
  std::atomic<int> refused{0};
  auto opener = [&] {
    for (int i = 0; i < 20000; ++i) {
      File f;
      if (f.Open(Path("index"), File::kReadWrite, File::kShareRead, D::OpenExisting) ==
          FileError::Sharing)
        ++refused;
    }
  };
  std::thread a(opener), b(opener);
  a.join();
  b.join();
  EXPECT_EQ(refused.load(), 0);
}

TEST_F(Files, ShareModesAcrossProcesses) {
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(c.name);
    File held;
    ASSERT_EQ(FileError::Ok, held.Open(Path("s"), c.held_access, c.held_share, D::OpenAlways));
    pid_t pid = fork();
    if (pid == 0) {
      File other;
      FileError e = other.Open(Path("s"), c.access, c.share, D::OpenExisting);
      // _exit skips the destructors and the test framework: a normal return would carry the child
      // on through the tests and remove the folder the parent still uses. The error travels as the
      // exit status, which keeps only its low 8 bits.
      _exit(static_cast<int>(e));
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<int>(c.expected), WEXITSTATUS(status));
  }
  // A refused CreateAlways must not have cut the writer's file.
  File writer;
  ASSERT_EQ(FileError::Ok, writer.Open(Path("w"), File::kWrite, File::kShareNone, D::CreateAlways));
  writer.Write("data", 4);
  File other;
  // The share check has to come before the truncation; with the steps the other way round the size
  // below would be 0.
  EXPECT_EQ(FileError::Sharing, other.Open(Path("w"), File::kWrite, File::kShareNone, D::CreateAlways));
  EXPECT_EQ(4, writer.Size());
  writer.Close();
  EXPECT_EQ(FileError::Ok, other.Open(Path("w"), File::kRead, File::kShareRead, D::OpenExisting));
}

TEST_F(Files, AtomicReplaceLeavesOldOrNew) {
  const std::string p = Path("store.cfg");
  ASSERT_TRUE(WriteFileAtomic(p, "old contents", 12));
  File reader;  // an open reader keeps seeing the old file
  ASSERT_EQ(FileError::Ok, reader.Open(p, File::kRead, File::kShareReadWrite, D::OpenExisting));
  ASSERT_TRUE(WriteFileAtomic(p, "new", 3));
  char buf[16] = {};
  // The twelve old bytes come back because the new contents are a new file under the same name;
  // writing into the old one would change what this reader gets.
  EXPECT_EQ(12, reader.Read(buf, sizeof buf));
  std::string now;
  ASSERT_TRUE(ReadWholeFile(p, now));
  EXPECT_EQ("new", now);
  // No temporary is left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file();
  EXPECT_EQ(1, entries);
  EXPECT_FALSE(WriteFileAtomic(Path("missing/dir/x"), "x", 1));
  EXPECT_FALSE(ReadWholeFile(p, now, 2));  // over the limit
}

// Recordings, snapshots and logs are the owner's and its group's, whatever the umask.
TEST_F(Files, NewFilesAreNotForOthers) {
  // With 022 a file made with mode 0666 would be readable by everybody, so the 0640 expected below
  // must come from Open itself. The mask holds for the whole process and is put back right after
  // the open.
  const mode_t old = ::umask(022);
  File f;
  ASSERT_EQ(f.Open(Path("made"), File::kWrite, File::kShareNone, D::CreateAlways), FileError::Ok);
  ::umask(old);
  EXPECT_EQ(std::filesystem::status(Path("made")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

// A lock of the folder: a second holder, in this process or another, is refused at once.
TEST_F(Files, FileLockIsHeldAgainstEveryOtherHolder) {
  FileLock first, second;
  ASSERT_EQ(first.Acquire(Path("the.lock"), false), FileError::Ok);
  // Each FileLock has to count as a holder of its own. Classic fcntl record locks belong to the
  // process and would let this second one in.
  EXPECT_EQ(second.Acquire(Path("the.lock"), false), FileError::Sharing);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock other;
    std::_Exit(other.Acquire(Path("the.lock"), false) == FileError::Sharing ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.Release();
  EXPECT_EQ(second.Acquire(Path("the.lock"), false), FileError::Ok);
}

// A lock another process keeps: the bounded try gives up after its limit and names the holder.
TEST_F(Files, ABoundedLockTryNamesTheProgramThatHoldsIt) {
  // Over ready the child tells whether it has the lock, over go it is told to leave. Until then it
  // blocks in read, so the lock stays held for the whole bounded try.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held;
    const bool ok = held.Acquire(Path("the.lock"), false) == FileError::Ok;
    char c = ok ? 1 : 0;
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);
    std::_Exit(ok ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  FileLock lock;
  std::string holder;
  const u32 start = SystemClock().Now();
  EXPECT_EQ(lock.AcquireWithin(Path("the.lock"), 300, &holder), FileError::Sharing);
  EXPECT_GE(SystemClock().Now() - start, 300u);
  EXPECT_NE(holder.find("(process " + std::to_string(child) + ")"), std::string::npos) << holder;
  std::string comm;
  std::ifstream(("/proc/" + std::to_string(child) + "/comm").c_str()) >> comm;
  EXPECT_EQ(holder.rfind(comm, 0), 0u) << holder;
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child ended without releasing its lock itself; the lock goes with its process, so the same
  // try now succeeds.
  EXPECT_EQ(lock.AcquireWithin(Path("the.lock"), 300, &holder), FileError::Ok);
  EXPECT_TRUE(holder.empty());
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// The rename of a whole-file write is synced in its folder: strace sees fsync of the folder
// after the rename.
TEST_F(Files, AWholeFileWriteSyncsItsFolderAfterTheRename) {
  // The test starts its own program again under strace with this variable set; that run does just
  // the write and leaves before it could start a further trace.
  if (const char* out = std::getenv("VX_WRITE_ATOMIC_INTO")) {  // the traced run
    const std::string data = "new";
    std::_Exit(WriteFileAtomic(std::string(out) + "/store.cfg", data.data(), data.size()) ? 0 : 1);
  }
  VX_NEED_ORACLE(std::system("command -v strace > /dev/null") == 0, "no strace");
  const std::string folder = Path("traced");
  ASSERT_TRUE(MakeDirectories(folder));
  const std::string trace = Path("trace.txt");
  // The exe link under /proc leads to this very test program. With -y strace prints the path
  // behind each descriptor, which is how an fsync is matched to the folder below.
  const std::string command = "VX_WRITE_ATOMIC_INTO=" + folder + " strace -f -y -e trace=rename,renameat,renameat2,fsync -o " + trace +
                              " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=Files.AWholeFileWriteSyncsItsFolderAfterTheRename > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  VX_NEED_ORACLE(WIFEXITED(status) && WEXITSTATUS(status) == 0, "strace cannot trace here");
  std::ifstream in(trace);
  bool renamed = false, synced = false;
  for (std::string line; std::getline(in, line);) {
    // The closing quote ties the match to the final name: a temporary name that only starts with
    // store.cfg does not match.
    if (line.find("rename") != std::string::npos && line.find("store.cfg\"") != std::string::npos) renamed = true;
    // An fsync counts only once the rename was seen. The bracket closes right after the folder's
    // path, so the sync of a file inside it does not match.
    if (renamed && line.find("fsync(") != std::string::npos && line.find("<" + folder + ">") != std::string::npos)
      synced = true;
  }
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(synced);
}

TEST_F(Files, MakeDirectories) {
  EXPECT_TRUE(MakeDirectories(Path("a/b/c")));
  EXPECT_TRUE(MakeDirectories(Path("a/b/c")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
}

TEST(ProgramFolder, FolderOfExecutableOrVexaHome) {
  const char* saved = std::getenv("VEXA_HOME");
  std::string keep = saved ? saved : "";
  unsetenv("VEXA_HOME");
  std::string exe = ExecutableFolder();
  EXPECT_EQ('/', exe.back());
  EXPECT_TRUE(std::filesystem::exists(exe + "vx_core_tests"));
  EXPECT_EQ(exe, ProgramFolder());
  // Given without a slash at the end, expected back with one; the change must also show at once,
  // though ProgramFolder was called before.
  setenv("VEXA_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ("/tmp/somewhere/", ProgramFolder());
  if (saved) setenv("VEXA_HOME", keep.c_str(), 1); else unsetenv("VEXA_HOME");
}

TEST(Times, FileTimeAndSystemTimeRoundTrip) {
  struct Case {
    SystemTime st;
    u64 filetime;
  };
  // A file time counts units of 100 ns from the start of 1601, so the first row is 0 and the third
  // ends in 7890000 for its 789 ms. That row is also the leap day of a century year.
  const Case cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},  // a Monday
      {{1970, 1, 4, 1, 0, 0, 0, 0}, kFileTimeUnixEpoch},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
      {{2026, 12, 2, 15, 3, 20, 52, 0}, 134417784520000000ull},
  };
  for (const Case& c : cases) {
    FileTime ft{};
    ASSERT_TRUE(SystemTimeToFileTime(c.st, ft));
    EXPECT_EQ(c.filetime, ft.value()) << c.st.wYear;
    SystemTime back{};
    ASSERT_TRUE(FileTimeToSystemTime(ft, back));
    EXPECT_EQ(0, std::memcmp(&c.st, &back, sizeof back)) << c.st.wYear;
  }
  SystemTime bad{2020, 13, 0, 1, 0, 0, 0, 0};
  FileTime ft{};
  EXPECT_FALSE(SystemTimeToFileTime(bad, ft));
}

TEST(Times, LocalAndUtcFollowTheZone) {
  const char* saved = std::getenv("TZ");
  std::string keep = saved ? saved : "";
  setenv("TZ", "UTC-8", 1);  // eight hours east
  tzset();
  // 03:00 on 1 June less eight hours is 19:00 on 31 May, so the day and the month both change. The
  // day of the week is given as 0 though the date is a Monday, and the conversion must still
  // succeed.
  SystemTime local{2026, 6, 0, 1, 3, 0, 0, 5}, utc{}, back{};
  ASSERT_TRUE(LocalToUtc(local, utc));
  EXPECT_EQ(2026, utc.wYear);
  EXPECT_EQ(5, utc.wMonth);
  EXPECT_EQ(31, utc.wDay);
  EXPECT_EQ(19, utc.wHour);
  EXPECT_EQ(5, utc.wMilliseconds);
  ASSERT_TRUE(UtcToLocal(utc, back));
  EXPECT_EQ(3, back.wHour);
  EXPECT_EQ(1, back.wDay);
  if (saved) setenv("TZ", keep.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(Guids, RandomVersionFourAndFormatted) {
  Guid a = CreateGuid(), b = CreateGuid();
  EXPECT_FALSE(a == b);
  // The top four bits of Data3 hold the version, 4, and the top two of Data4[0] the variant,
  // binary 10.
  EXPECT_EQ(0x4000, a.Data3 & 0xF000);
  EXPECT_EQ(0x80, a.Data4[0] & 0xC0);
  Guid fixed{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ("{01234567-89AB-CDEF-0102-030405060708}", GuidToString(fixed));
}

}  // namespace
}  // namespace vx
