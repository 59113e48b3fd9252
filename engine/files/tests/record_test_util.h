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

// A recording another writer holds, written by w to path in frames of 40 ms (3000 bytes of
// video, a key frame every fifth): the reader plays it as it is and goes on as it grows, never
// changing it; once the writer closes it the reader ends at its last frame.
inline void ReadsARecordingAsItIsWritten(CMediaFile& w, CMediaFile& reader,
                                         const std::string& path, const AvFormat& format) {
  ASSERT_EQ(w.SetStreams(&format), 0);
  ASSERT_EQ(w.OpenWrite(1, path.c_str(), nullptr), 0);
  u32 written = 0;
  auto write = [&](u32 until) {
    for (; written < until; ++written) {
      const auto v = FrameBytes(written, 3000);
      ASSERT_EQ(w.WriteFrame(v.data(), u32(v.size()), nullptr, 0, 1000 + written * 40,
                             written % 5 == 0, format.width, format.height),
                0);
    }
  };
  ReadResult all;
  auto read_on = [&] {
    ReadResult more = ReadEverything(reader);
    for (std::size_t i = 0; i < more.heads.size(); ++i) {
      const std::size_t n = all.heads.size();
      EXPECT_TRUE(more.data[i] == FrameBytes(u32(n), 3000)) << n;
      all.heads.push_back(more.heads[i]);
    }
  };
  write(50);
  const std::string before = ReadAll(path);
  const char* names[] = {path.c_str()};
  ASSERT_EQ(reader.Open(names, 1), 0);
  u32 seconds = 0;
  EXPECT_EQ(reader.GetTotalSeconds(&seconds), 0);
  EXPECT_EQ(seconds, 1u);
  read_on();
  EXPECT_GE(all.heads.size(), 45u);
  EXPECT_TRUE(ReadAll(path) == before);  // nothing repaired, nothing written
  write(100);
  read_on();
  EXPECT_GE(all.heads.size(), 95u);
  EXPECT_EQ(reader.GetTotalSeconds(&seconds), 0);
  EXPECT_GE(seconds, 3u);
  ASSERT_EQ(w.CloseWrite(), 0);
  read_on();
  EXPECT_EQ(all.heads.size(), 100u);  // the index that follows is no frame
  // Sought through the index it made for itself.
  EXPECT_EQ(reader.SeekTime(2010), 0);
  EXPECT_EQ(reader.LastKeyFrame().play_time, 2000u);
  // Closed whole: a new reader finds it so and changes nothing.
  const std::string closed = ReadAll(path);
  reader.Close();
  u32 duration = 0;
  EXPECT_EQ(reader.CheckFile(path.c_str(), nullptr, nullptr, nullptr, &duration), 0);
  EXPECT_EQ(duration, 3960u);
  EXPECT_TRUE(ReadAll(path) == closed);
}

}  // namespace vx::test
