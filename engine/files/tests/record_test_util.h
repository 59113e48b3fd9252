// Helpers of the record file tests: a temporary folder, frames with known bytes, raw reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/media_file.h"
#include "temp_folder.h"
#include "vx/file.h"
#include "command_output.h"

namespace vx::test {

using TempDir = vx::testing::TempFolder;

// Runs body in a child process whose files may not grow past max_bytes (a full disk, without
// filling one); its exit code, or -1 when it did not exit.
inline int InChildWithFileLimit(rlim_t max_bytes, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{max_bytes, max_bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Deterministic bytes of frame n.
inline std::vector<u8> FrameBytes(u32 n, u32 length) {
  std::vector<u8> v(length);
  u32 x = n * 2654435761u + 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345;
    b = u8(x >> 16);
  }
  return v;
}

// Without taking part in the share locks.
inline std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

inline void WriteAll(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

template <typename T>
T At(const std::string& bytes, std::size_t offset) {
  T v{};
  if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Runs a shell command; its standard output, and the exit status in status.
inline std::string Run(const std::string& command, int* status = nullptr) {
  return vx::testing::CommandOutput(command, status);
}

struct ReadResult {
  std::vector<FrameHead> heads;
  std::vector<std::vector<u8>> data;
};

// Every frame up to the end of the recording.
inline ReadResult ReadEverything(CMediaFile& file, std::size_t limit = 100000) {
  ReadResult r;
  FrameBlock* block = nullptr;
  while (r.heads.size() < limit && file.ReadNextFrame(&block) == 0) {
    r.heads.push_back(block->head);
    u32 n = u32(block->head.video_length) + block->head.audio_length;
    r.data.emplace_back(block->data, block->data + n);
  }
  return r;
}

}  // namespace vx::test
