/*
 * Serves recorded files to remote clients that have logged in. The library calls ServiceCallback,
 * which passes each request to OnRequest; a login stores the user's rights under the session
 * handle, and queries and file requests are refused unless that session holds the right to connect
 * video. Both look only at the drives selected at that moment. The mutex guards the library
 * handle, the session table and the test hook, and it is released before calls into the library,
 * which may be running requests on its own threads.
 */
#include "devices/record_service_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VaultServerSDK.h"
#include "devices/record_service.h"
#include "devices/secret.h"
#include "recording/local_search.h"
#include "recording/record_folders.h"
#include "vx/bytes.h"
#include "vx/code_page.h"
#include "vx/record_disks.h"

namespace devices {
namespace {

constexpr u32 kCmdUpgradeBlock = 0x9005;
// Two fields of 32 bytes: the user name, then the password.
constexpr std::size_t kLoginBytes = 64;
// The file name fills bytes 0 to 259 and the operation bytes 260 to 263.
constexpr std::size_t kRequestBytes = 272;
constexpr u32 kOpOpen = 1;
// One answer carries at most 16 MiB (the library refuses a larger one and the client would wait
// for nothing): the first entries that fit are sent.
constexpr std::size_t kMaxReplyEntries =
    ((16u << 20) - sizeof(VAULTSERVER_RECORDFILEQUERY)) / sizeof(VAULTSERVER_RECORDFILEENTRY);

int ServiceCallback(VAULTSERVER_HANDLE, VAULTSERVER_HANDLE session, uint32_t command,
                    const void* payload, uint32_t length, void* user) {
  return static_cast<RecordServiceHost*>(user)->OnRequest(session, command, payload, length);
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The structure starts zeroed, so a handle the library cannot describe gives an empty address.
// strnlen bounds the read when the address fills its field without a terminator.
std::string PeerOf(void* session) {
  VAULTSERVER_CLIENTINFO info{};
  info.size = sizeof info;
  VAULTSERVER_GetClientInfo(session, &info);
  return std::string(info.address, strnlen(info.address, sizeof info.address));
}

}  // namespace

RecordServiceHost::RecordServiceHost(ClientStores& stores,
                                     std::function<std::string()> selected_disks)
    : stores_(stores), selected_disks_(std::move(selected_disks)) {}

RecordServiceHost::~RecordServiceHost() { Stop(); }

// Restarting first stops a running service, which also forgets its sessions, so clients must log
// in again. Returns the library's result, 0 for success; on failure the handle stays null and
// Running is false.
int RecordServiceHost::Start(const RecordServiceSettings& settings) {
  Stop();
  // The bind address goes to the library as narrow text of at most 15 characters.
  std::string bind = vx::EncodeText(vx::Utf8ToWide(settings.bind_ip), vx::NarrowCodePage(), 15)
                         .value_or("0.0.0.0");
  void* handle = nullptr;
  const int r = VAULTSERVER_Start(settings.port, &ServiceCallback, this, &handle, bind.c_str(),
                                  reinterpret_cast<void*>(100));
  std::lock_guard lock(mutex_);
  handle_ = r == 0 ? handle : nullptr;
  return r;
}

// The handle is taken out under the lock but stopped without it, because a request still running
// may need the same mutex to finish. Sessions are cleared afterwards, so a login completed during
// the stop leaves nothing behind. A second call finds a null handle and only clears the table.
void RecordServiceHost::Stop() {
  void* handle;
  {
    std::lock_guard lock(mutex_);
    handle = handle_;
    handle_ = nullptr;
  }
  if (handle) VAULTSERVER_Stop(handle);
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

// Without a selection function there are no drives: queries find nothing and file requests are
// refused.
std::string RecordServiceHost::SelectedDrives() const {
  return selected_disks_ ? vx::SelectedDriveLetters(selected_disks_()) : std::string();
}

bool RecordServiceHost::Running() const {
  std::lock_guard lock(mutex_);
  return handle_ != nullptr;
}

int RecordServiceHost::OnRequest(void* session, u32 command, const void* payload, u32 length) {
  switch (command) {
    case VAULTSERVER_CMD_LOGIN:
      return Login(session, payload, length);
    case VAULTSERVER_CMD_QUERY:
      return Query(session, payload, length);
    case VAULTSERVER_CMD_FILE:
      return File(session, payload, length);
    case kCmdUpgradeBlock:
      return -1;  // nobody upgrades a client through its record service
    case VAULTSERVER_CMD_SESSION_ENDED: {
      std::lock_guard lock(mutex_);
      // Handle values may be used again, so the rights must not stay for the next session with the
      // same one.
      sessions_.erase(session);
      return 0;
    }
    default:
      return 0;
  }
}

int RecordServiceHost::Login(void* session, const void* payload, u32 length) {
  if (!payload || length < kLoginBytes) return -1;
  const char* bytes = static_cast<const char*>(payload);
  std::u16string user = vx::DecodeNarrowField(bytes, 32);
  std::u16string password = vx::DecodeNarrowField(bytes + 32, 32);
  Session s;
  const int ok = stores_.CheckLogin(user, password, s.rights, LoginCaller::kRecordService,
                                    PeerOf(session));
  // Wiped before the result is looked at, so a refused login leaves no password in this buffer
  // either.
  vx::Wipe(password.data(), password.size() * sizeof(char16_t));
  if (!ok) return -1;
  std::lock_guard lock(mutex_);
  sessions_[session] = s;
  return 0;
}

bool RecordServiceHost::HasConnectVideo(void* session) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session);
  return it != sessions_.end() && HasRight(it->second.rights, UserRight::kConnectVideo);
}

// Searches day by day and, within a day, drive by drive, collecting into one list; this order
// decides which entries survive the size limit. A valid query without matches is still answered,
// with zero entries.
int RecordServiceHost::Query(void* session, const void* payload, u32 length) {
  if (!HasConnectVideo(session)) return -1;
  if (!payload || length < kRecordFileQuerySize) return -1;
  auto days = SplitQueryDays(payload, length);
  if (!days) return -1;
  VAULTSERVER_RECORDFILEQUERY query;
  std::memcpy(&query, payload, sizeof query);
  const std::u16string device = vx::DecodeNarrowField(query.device, sizeof query.device);
  const std::string drives = SelectedDrives();

  std::vector<vx::RecordFileEntry> found;
  for (const DaySearch& d : *days) {
    recording::LocalFileQuery q{d.year,       d.month,       d.day,      d.start_hour,
                                d.start_minute, d.end_hour, d.end_minute, query.kind};
    for (char letter : drives) {
      recording::FindLocalFiles(letter, device, int(query.channel), q, false, found);
      if (found.size() >= kMaxReplyEntries) break;
    }
    // The inner break leaves only the drive loop, so the limit is tested again to end the days.
    // One search may overshoot it, hence the cut.
    if (found.size() >= kMaxReplyEntries) {
      found.resize(kMaxReplyEntries);
      break;
    }
  }
  static_assert(sizeof(vx::RecordFileEntry) == sizeof(VAULTSERVER_RECORDFILEENTRY));
  VAULTSERVER_SendFilesInfoToClient(
      session, &query, reinterpret_cast<const VAULTSERVER_RECORDFILEENTRY*>(found.data()),
      u32(found.size()));
  return 0;
}

int RecordServiceHost::File(void* session, const void* payload, u32 length) {
  if (!HasConnectVideo(session)) return -1;
  if (!payload || length < kRequestBytes) return -1;
  u32 operation;
  std::memcpy(&operation, static_cast<const u8*>(payload) + 260, sizeof operation);
  if (operation != kOpOpen) return 0;  // reads and seeks go to the file this session opened
  const char* name = static_cast<const char*>(payload);
  const std::size_t n = strnlen(name, 260);
  // 0 is an empty name; 260 means no terminator within the field, so the name may be cut off.
  if (n == 0 || n == 260) return -1;
  const std::string path(name, n);
  // Checked as opened and served as checked: the library takes this descriptor and does not
  // look the name up again, so a name changed meanwhile cannot lead out of the roots.
  const int fd = OpenServedFile(path);
  if (fd < 0) return -1;
  // The descriptor passes to the library only on success; after a refusal it is still ours to
  // close.
  if (VAULTSERVER_ServeOpenedFile(session, fd) != 0) {
    ::close(fd);
    return -1;
  }
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the hook runs without the mutex and may itself call into the host.
    hook = after_check_;
  }
  if (hook) hook(path);
  return 0;
}

void RecordServiceHost::SetAfterCheckForTesting(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  after_check_ = std::move(hook);
}

// Gives an open descriptor that the caller owns, or -1. The extension is checked first, so other
// names are not even opened; the location is then judged from the descriptor.
int RecordServiceHost::OpenServedFile(const std::string& path) const {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return -1;
  const std::string ext = Lower(path.substr(dot));
  if (ext != ".asf" && ext != ".vxr" && ext != ".jpg" && ext != ".jpeg" && ext != ".bmp")
    return -1;
  // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders are
  // caught by the resolved location below. O_NONBLOCK keeps a FIFO from blocking the open until
  // the regular file test rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  char real[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // Where the opened file lies, not where the name leads now.
  const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                          ? ::readlink(self.c_str(), real, sizeof real)
                          : -1;
  // readlink adds no terminator and cuts silently, so a completely filled buffer counts as too
  // long.
  if (got <= 0 || std::size_t(got) >= sizeof real) {
    ::close(fd);
    return -1;
  }
  const std::string resolved(real, std::size_t(got));
  for (char letter : SelectedDrives()) {
    const std::string mount = vx::RecordDriveRoot(letter);
    if (mount.empty()) continue;
    char root_real[PATH_MAX];
    const std::string root = (mount == "/" ? std::string() : mount) + "/" +
                             recording::kRecordRootName;
    // The root is resolved too, since the file's location has its links resolved and the two would
    // not match otherwise.
    if (!realpath(root.c_str(), root_real)) continue;
    // The closing slash keeps out neighbours: a root /d/rec accepts /d/rec/a.asf but not
    // /d/rec2/a.asf.
    const std::string prefix = std::string(root_real) + "/";
    if (resolved.compare(0, prefix.size(), prefix) == 0) return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace devices
