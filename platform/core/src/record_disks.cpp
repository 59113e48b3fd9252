#include "vx/record_disks.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "vx/profile.h"
#include "vx/program_folder.h"

namespace vx {
namespace {

std::mutex g_hook_lock;
RecordDriveSpaceHook g_hook;

std::string TrimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// /proc/self/mounts escapes blanks and a few others as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(u8(field[i + 1])) &&
        std::isdigit(u8(field[i + 2])) && std::isdigit(u8(field[i + 3]))) {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool IsNetworkType(const std::string& type) {
  return type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "smbfs";
}

// The other real, writable file systems: block devices and network shares, mounted read-write
// and writable by us, not under the kernel's own trees.
std::vector<std::string> OtherMounts() {
  std::vector<std::string> mounts;
  FILE* f = std::fopen("/proc/self/mounts", "r");
  if (!f) return mounts;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    char device[1024], dir[1024], type[128], options[1024];
    if (std::sscanf(line, "%1023s %1023s %127s %1023s", device, dir, type, options) != 4) continue;
    const std::string path = Unescape(dir);
    if (path == "/" || path.empty() || path[0] != '/') continue;
    const bool real = std::strncmp(device, "/dev/", 5) == 0 || IsNetworkType(type);
    if (!real) continue;
    for (const char* kernel : {"/proc", "/sys", "/dev", "/run", "/boot"}) {
      const std::size_t n = std::strlen(kernel);
      if (path.compare(0, n, kernel) == 0 && (path.size() == n || path[n] == '/')) goto next;
    }
    {
      const std::string opts = std::string(",") + options + ",";
      if (opts.find(",ro,") != std::string::npos) continue;
      if (access(path.c_str(), W_OK) != 0) continue;
      if (std::find(mounts.begin(), mounts.end(), path) == mounts.end()) mounts.push_back(path);
    }
  next:;
  }
  std::fclose(f);
  std::sort(mounts.begin(), mounts.end());
  return mounts;
}

}  // namespace

namespace {

// The table as the map file gives it; empty when the map names no letter.
std::vector<RecordDrive> ReadMapDrives(const std::string& map) {
  std::vector<RecordDrive> drives;
  // The keys the map has, then only those read: a read per possible letter was 26 file reads.
  bool seen[26] = {};
  for (const std::string& key : ProfileKeyNames(map, "Disks")) {
    if (key.size() != 1 || !std::isalpha(u8(key[0]))) continue;
    const char letter = char(std::toupper(u8(key[0])));
    if (seen[letter - 'A']) continue;
    seen[letter - 'A'] = true;
    auto mount = ReadProfileString(map, "Disks", std::string_view(&letter, 1));
    if (mount && !mount->empty() && (*mount)[0] == '/')
      drives.push_back({letter, TrimSlashes(*mount)});
  }
  std::sort(drives.begin(), drives.end(),
            [](const RecordDrive& a, const RecordDrive& b) { return a.letter < b.letter; });
  return drives;
}

// Every cut and free-space test asks for the table: the map file is read each time, into a
// buffer kept here, and parsed again only when its bytes differ from the ones parsed last.
struct MapCache {
  std::mutex lock;
  std::string path;
  std::string bytes, read;  // parsed last; read now
  bool valid = false;
  std::vector<RecordDrive> drives;
};
MapCache g_map_cache;

// The whole file into out, its capacity reused; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  bool ok = true;
  for (;;) {
    if (out.capacity() - out.size() < 512) out.reserve(out.capacity() * 2 + 1024);
    const std::size_t at = out.size();
    out.resize(out.capacity());
    const ssize_t n = ::read(fd, out.data() + at, out.size() - at);
    if (n <= 0) {
      out.resize(at);
      ok = n == 0;
      break;
    }
    out.resize(at + std::size_t(n));
  }
  ::close(fd);
  return ok;
}

// Calls visit with the current table (letters in order) without copying it.
template <typename Visit>
void VisitRecordDrives(Visit&& visit) {
  thread_local std::string map;  // its room kept: no allocation per call
  map.clear();
  AppendProgramFolder(map);
  map += kRecordDiskMapFile;
  {
    std::lock_guard<std::mutex> guard(g_map_cache.lock);
    MapCache& c = g_map_cache;
    if (!ReadWhole(map, c.read)) {
      c.valid = false;
    } else if (!c.valid || c.path != map || c.read != c.bytes) {
      c.drives = ReadMapDrives(map);
      c.path = map;
      std::swap(c.bytes, c.read);
      c.valid = true;
    }
    if (c.valid && !c.drives.empty()) {
      visit(const_cast<const std::vector<RecordDrive>&>(c.drives));
      return;
    }
  }
  // No map, or one naming no letter: the mounts, which may change at any time.
  std::vector<RecordDrive> drives;
  drives.push_back({'C', "/"});
  char letter = 'D';
  for (const std::string& mount : OtherMounts()) {
    if (letter > 'Z') break;
    drives.push_back({letter++, mount});
  }
  visit(const_cast<const std::vector<RecordDrive>&>(drives));
}

}  // namespace

std::vector<RecordDrive> RecordDrives() {
  std::vector<RecordDrive> drives;
  VisitRecordDrives([&](const std::vector<RecordDrive>& table) { drives = table; });
  return drives;
}

bool AssignRecordDriveRoot(char letter, std::string& out) {
  letter = char(std::toupper(u8(letter)));
  out.clear();
  bool found = false;
  VisitRecordDrives([&](const std::vector<RecordDrive>& table) {
    for (const RecordDrive& d : table)
      if (d.letter == letter) {
        out.assign(d.mount);
        found = true;
        return;
      }
  });
  return found;
}

std::string RecordDriveRoot(char letter) {
  std::string root;
  AssignRecordDriveRoot(letter, root);
  return root;
}

char RecordDriveOfPath(const std::string& path) {
  char best = 0;
  std::size_t best_length = 0;
  VisitRecordDrives([&](const std::vector<RecordDrive>& table) {
  for (const RecordDrive& d : table) {
    const std::string& m = d.mount;
    const bool inside = m == "/" ? !path.empty() && path[0] == '/'
                                 : path.compare(0, m.size(), m) == 0 &&
                                       (path.size() == m.size() || path[m.size()] == '/');
    if (inside && (best == 0 || m.size() > best_length)) {
      best = d.letter;
      best_length = m.size();
    }
  }
  });
  return best;
}

bool RecordDriveSpace(char letter, u64* free_bytes, u64* total_bytes) {
  if (letter == 0) return false;
  // Asked before every cut: a buffer per thread keeps the query free of allocations.
  thread_local std::string mount;
  if (!AssignRecordDriveRoot(letter, mount) || mount.empty()) return false;
  u64 free_space = 0, total = 0;
  RecordDriveSpaceHook hook;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    hook = g_hook;
  }
  if (hook) {
    if (!hook(char(std::toupper(u8(letter))), mount, free_space, total)) return false;
  } else {
    struct statvfs st {};
    if (statvfs(mount.c_str(), &st) != 0) return false;
    free_space = u64(st.f_bavail) * st.f_frsize;
    total = u64(st.f_blocks) * st.f_frsize;
  }
  if (free_bytes) *free_bytes = free_space;
  if (total_bytes) *total_bytes = total;
  return true;
}

u32 GetDiskFreeMB(char letter) {
  u64 free_space = 0;
  if (!RecordDriveSpace(letter, &free_space, nullptr)) return 0;
  const u64 mb = free_space >> 20;
  return mb > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(mb);
}

std::string SelectedDriveLetters(const std::string& selected) {
  std::string letters;
  for (char c : selected) {
    if (!std::isalpha(u8(c))) continue;
    const char upper = char(std::toupper(u8(c)));
    if (letters.find(upper) == std::string::npos) letters += upper;
  }
  return letters;
}

int ListRecordDrives(char* letters, int max_count, bool all, const std::string& selected) {
  if (!letters || max_count < 0) return 0;
  std::string found;
  for (const RecordDrive& d : RecordDrives()) {
    if (d.letter == 'A' || d.letter == 'B') continue;
    if (!all) {
      bool chosen = false;
      for (char c : selected) chosen |= std::toupper(u8(c)) == d.letter;
      if (!chosen) continue;
    }
    found += d.letter;
  }
  if (int(found.size()) > max_count) {
    letters[0] = 0;
    return 0;
  }
  std::memcpy(letters, found.c_str(), found.size() + 1);
  return int(found.size());
}

void SetRecordDriveSpaceHookForTesting(RecordDriveSpaceHook hook) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_hook = std::move(hook);
}

}  // namespace vx
