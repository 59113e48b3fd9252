#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "vx/clock.h"

extern char** environ;

namespace vx::sim {
namespace {

constexpr u32 kStartWaitMs = 20000;
constexpr u32 kAckWaitMs = 10000;

bool ContainsAll(const std::string& line, const std::vector<std::string>& needles) {
  for (const std::string& n : needles)
    if (line.find(n) == std::string::npos) return false;
  return true;
}

// Where "key": starts its value, or npos.
std::size_t ValueAt(const std::string& line, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  std::size_t at = line.find(quoted);
  if (at == std::string::npos) return at;
  at = line.find(':', at + quoted.size());
  if (at == std::string::npos) return at;
  ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  return at;
}

}  // namespace

PySimulator::PySimulator(const std::string& script, const std::vector<std::string>& args) {
  char log_template[] = "/tmp/vxsim-log-XXXXXX";
  int log_fd = mkstemp(log_template);
  if (log_fd < 0) return;
  close(log_fd);
  log_path_ = log_template;

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);

  const std::string path = std::string(VX_SIM_DIR) + "/" + script;
  std::vector<std::string> argv_s = {VX_PYTHON3, "-u", path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  argv_s.push_back("--log");
  argv_s.push_back(log_path_);
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, VX_PYTHON3, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (pid_ > 0 && !ReadLine(&first_line_, kStartWaitMs)) first_line_.clear();
}

PySimulator::~PySimulator() {
  if (to_child_ >= 0) close(to_child_);  // end of input: the simulator quits
  if (pid_ > 0) {
    int status = 0;
    const u32 start = TickCount();
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (TickCount() - start > 3000) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      SleepMs(5);
    }
  }
  if (from_child_ >= 0) close(from_child_);
  if (!log_path_.empty()) unlink(log_path_.c_str());
}

bool PySimulator::ReadLine(std::string* line, u32 timeout_ms) {
  const u32 start = TickCount();
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const u32 elapsed = TickCount() - start;
    if (elapsed >= timeout_ms) return false;
    pollfd p{from_child_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout_ms - elapsed)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

int PySimulator::Port(const std::string& key) const {
  return static_cast<int>(JsonInt(first_line_, key));
}

bool PySimulator::Steer(const std::string& json) {
  if (to_child_ < 0) return false;
  const std::string line = json + "\n";
  if (write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  std::string ack;
  return ReadLine(&ack, kAckWaitMs) && ack.find("\"ack\"") != std::string::npos;
}

std::vector<std::string> PySimulator::Log() const {
  std::vector<std::string> lines;
  std::ifstream in(log_path_);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> PySimulator::LogWith(const std::vector<std::string>& needles) const {
  std::vector<std::string> found;
  for (std::string& line : Log())
    if (ContainsAll(line, needles)) found.push_back(std::move(line));
  return found;
}

std::vector<std::string> PySimulator::WaitForLog(const std::vector<std::string>& needles,
                                                 std::size_t count, u32 timeout_ms) const {
  const u32 start = TickCount();
  for (;;) {
    std::vector<std::string> found = LogWith(needles);
    if (found.size() >= count || TickCount() - start >= timeout_ms) return found;
    SleepMs(5);
  }
}

const char* PythonInterpreter() { return VX_PYTHON3; }

std::string ToolPath(const std::string& name) { return std::string(VX_SIM_DIR) + "/" + name; }

long long JsonInt(const std::string& line, const std::string& key, long long fallback) {
  const std::size_t at = ValueAt(line, key);
  if (at == std::string::npos) return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(line.c_str() + at, &end, 10);
  return end == line.c_str() + at ? fallback : v;
}

std::string JsonString(const std::string& line, const std::string& key) {
  const std::size_t at = ValueAt(line, key);
  if (at == std::string::npos || at >= line.size() || line[at] != '"') return {};
  const std::size_t end = line.find('"', at + 1);
  return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

}  // namespace vx::sim
