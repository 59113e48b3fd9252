/*
 * Runs a Python script as a child process on two pipes and reads the log file it writes. The
 * constructor creates the log, spawns the script and waits for its first line; each order then
 * goes down one pipe and waits for a line on the other, while the log methods read the whole file
 * afresh at each look. The Json helpers pick single fields out of such lines by text search. A
 * failed start leaves running() false, so callers have to check it.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "build_top.h"
#include "vx/clock.h"

extern char** environ;

namespace vx::sim {
namespace {

constexpr u32 kStartWaitMs = 20000;

bool ContainsAll(const std::string& line, const std::vector<std::string>& needles) {
  for (const std::string& n : needles)
    if (line.find(n) == std::string::npos) return false;
  return true;
}

// Where "key": starts its value, or npos.
std::size_t ValueAt(const std::string& line, const std::string& key) {
  // The quotes keep port from matching inside rtsp_port. The first match in the line wins, nested
  // objects included, and the result may equal line.size() when nothing follows the colon, which
  // callers check before indexing.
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
  // Close-on-exec keeps these pipe ends out of the child, save the two that adddup2 copies to 0
  // and 1. If a child inherited the write end of its own stdin, closing ours would not give it end
  // of input.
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

  const std::string path = ToolPath(script);
  // -u turns off Python's output buffering, so that the first line and the acknowledgements arrive
  // when they are printed.
  std::vector<std::string> argv_s = {VX_PYTHON3, "-u", path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  argv_s.push_back("--log");
  argv_s.push_back(log_path_);
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn returns an error number and leaves the pid unspecified on failure, so it is set
  // back to -1 for running() and the destructor.
  if (posix_spawn(&pid_, VX_PYTHON3, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Our copies of the child's ends must go: with out[1] still open here, a simulator that died
  // would show no end of file and ReadLine would wait its full time.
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
      // A simulator that has not quit 3 s after its input closed is killed, and the blocking
      // waitpid then collects it so that no zombie stays.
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

// Gives the next line without its newline. One read may bring several lines or half of one, so the
// rest stays in pending_ for the next call, also after a timeout.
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

bool PySimulator::Steer(const std::string& json, u32 ack_wait_ms) {
  if (to_child_ < 0) return false;
  const std::string line = json + "\n";
  if (write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  std::string ack;
  return ReadLine(&ack, ack_wait_ms) && ack.find("\"ack\"") != std::string::npos;
}

std::vector<std::string> PySimulator::Log() const {
  // Whole lines only: a line the simulator is still writing waits for the next look.
  std::ifstream in(log_path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (end > at) lines.push_back(text.substr(at, end - at));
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
    // At least one look is taken even with a timeout of 0; after a timeout the list is shorter
    // than count, so callers check its size.
    if (found.size() >= count || TickCount() - start >= timeout_ms) return found;
    SleepMs(5);
  }
}

const char* PythonInterpreter() { return VX_PYTHON3; }

// The build names this folder relative to the build tree's top, where the test programs run; a
// bench runs elsewhere, so the top is found from the program's own place.
std::string ToolPath(const std::string& name) {
  static const std::string dir = vx::testing::FromBuildTop(VX_SIM_DIR);
  return dir + "/" + name;
}

long long JsonInt(const std::string& line, const std::string& key, long long fallback) {
  const std::size_t at = ValueAt(line, key);
  if (at == std::string::npos) return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(line.c_str() + at, &end, 10);
  // No digits were read, as for true or a quoted number, so the fallback stands; 2.5 gives 2.
  return end == line.c_str() + at ? fallback : v;
}

namespace {

// The string starting at the quote at `at`, unescaped.
std::string Unescape(const std::string& line, std::size_t at) {
  std::string out;
  for (std::size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i >= line.size()) break;
    switch (const char e = line[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        if (i + 4 >= line.size()) return out;
        const unsigned v = static_cast<unsigned>(std::stoul(line.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (v < 0x100) {  // the simulators log bytes as Latin-1 code points
          out += static_cast<char>(v);
        } else if (v < 0x800) {
          out += static_cast<char>(0xC0 | (v >> 6));
          out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
          // Three-byte UTF-8: 20ac gives E2 82 AC.
          out += static_cast<char>(0xE0 | (v >> 12));
          out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (v & 0x3F));
        }
        break;
      }
      default: out += e;
    }
  }
  return out;
}

}  // namespace

std::string JsonString(const std::string& line, const std::string& key) {
  const std::size_t at = ValueAt(line, key);
  if (at == std::string::npos || at >= line.size() || line[at] != '"') return {};
  return Unescape(line, at);
}

std::string JsonText(const std::string& line, const std::string& key) {
  const std::size_t at = ValueAt(line, key);
  if (at == std::string::npos || at >= line.size()) return {};
  if (line[at] == '"') return Unescape(line, at);
  int depth = 0;
  std::size_t end = at;
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (c == '[' || c == '{') ++depth;
    // A closing bracket at depth 0 belongs to the enclosing object and ends the value. In
    // {"a":[1,2],"b":3}, a gives [1,2], as the inner comma is at depth 1, and b gives 3, ended by
    // the brace.
    if ((c == ']' || c == '}') && depth-- == 0) break;
    if (c == ',' && depth == 0) break;
  }
  return line.substr(at, end - at);
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string PySimulator::NextEvent(const std::string& kind, u32 timeout_ms) {
  const u32 start = TickCount();
  for (;;) {
    const std::vector<std::string> lines = Log();
    std::size_t& taken = events_taken_[kind];
    // Raised, never lowered: with a base of 10, a kind whose place was 4 goes on at 10 and one at
    // 12 stays there.
    taken = std::max(taken, events_base_);
    for (; taken < lines.size(); ++taken) {
      if (JsonString(lines[taken], "event") == kind) return lines[taken++];
    }
    if (TickCount() - start >= timeout_ms) return "";
    SleepMs(5);
  }
}

// Only the starting place moves; the file stays whole, so Log, LogWith and WaitForLog still find
// older lines.
void PySimulator::ClearEvents() { events_base_ = Log().size(); }

}  // namespace vx::sim
