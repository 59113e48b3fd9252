// A child process with mounts of its own: a small tmpfs that fills as a disk does, a folder made
// read-only as a CD or a read-only share is. It runs in a user and a mount namespace of its own,
// so it needs no privileges and the machine's mounts never change.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vx::testing {

// The child's exit code when the namespaces could not be had.
inline constexpr int kNoPrivateMounts = 99;

namespace private_mounts_detail {

inline bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace private_mounts_detail

// Runs body in a forked child with its own namespaces (the test's own user mapped to root
// there): body's exit code, kNoPrivateMounts, or -1 when the child did not exit. The fork
// leaves one thread, so body makes every thread and object it needs itself. Test assertions
// in body count: a failure makes the exit code 1.
inline int InPrivateMounts(const std::function<int()>& body) {
  std::fflush(nullptr);
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    using private_mounts_detail::WriteText;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoPrivateMounts);
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoPrivateMounts);
    int code = body();
    if (code == 0 && ::testing::Test::HasFailure()) code = 1;
    std::fflush(nullptr);
    ::_exit(code);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In the child: a tmpfs of `bytes` over the folder.
inline bool MountTmpfs(const std::string& folder, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  return ::mount("vx-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// In the child: the folder bound over itself, read-only (the flags locked on the mount it
// lies on are kept, as a remount must).
inline bool MakeReadOnly(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return false;
  unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
  if (st.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (st.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (st.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (st.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (st.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder.c_str(), nullptr, flags, nullptr) == 0;
}

}  // namespace vx::testing
