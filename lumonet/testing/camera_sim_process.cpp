#include "camera_sim_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace lumo::testing {

CameraSimProcess::CameraSimProcess() {
  const char* source = std::getenv("VX_SOURCE_DIR");
  const std::string script = std::string(source ? source : ".") + "/tests/sim/camera_sim.py";
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execlp("python3", "python3", "-u", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_sim_ = in[1];
  from_sim_ = out[0];
  reader_ = std::thread([this] { ReadLoop(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // Python starts slowly on a loaded machine.
  changed_.wait_for(lock, std::chrono::seconds(60), [&] { return port_ != 0 || ended_; });
}

CameraSimProcess::~CameraSimProcess() {
  if (to_sim_ >= 0) {
    const char quit[] = "{\"cmd\": \"quit\"}\n";
    (void)!write(to_sim_, quit, sizeof quit - 1);
    close(to_sim_);
  }
  if (pid_ > 0) {
    // The simulator ends at once on quit; a hung one is ended after two seconds.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (reader_.joinable()) reader_.join();
  if (from_sim_ >= 0) close(from_sim_);
}

void CameraSimProcess::ReadLoop() {
  std::string pending;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(from_sim_, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, n);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::lock_guard<std::mutex> lock(mutex_);
      if (port_ == 0 && line.find("\"port\"") != std::string::npos) {
        port_ = static_cast<vx::u16>(std::atoi(Field(line, "port").c_str()));
      } else if (line.find("{\"reply\"") == 0) {
        replies_.push_back(std::move(line));
      } else {
        events_.push_back(std::move(line));
      }
      changed_.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::string CameraSimProcess::Command(const std::string& json) {
  const std::string line = json + "\n";
  if (write(to_sim_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !replies_.empty() || ended_; });
  if (replies_.empty()) return "";
  std::string reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

std::string CameraSimProcess::NextEvent(const std::string& kind, int timeout_ms) {
  const std::string tag = "{\"event\": \"" + kind + "\"";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (it->compare(0, tag.size(), tag) == 0) {
        std::string line = std::move(*it);
        events_.erase(it);
        return line;
      }
    }
    if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (std::chrono::steady_clock::now() >= deadline || ended_) return "";
    }
  }
}

void CameraSimProcess::ClearEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

std::string CameraSimProcess::Field(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\": ";
  std::size_t p = line.find(tag);
  if (p == std::string::npos) return "";
  p += tag.size();
  if (line[p] != '"') {
    int depth = 0;
    std::size_t e = p;
    for (; e < line.size(); ++e) {
      const char c = line[e];
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') {
        if (depth == 0) break;
        --depth;
      }
      if (c == ',' && depth == 0) break;
    }
    return line.substr(p, e - p);
  }
  std::string out;
  for (std::size_t i = p + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // The simulator writes ASCII JSON: \u00XX for the bytes it logs as Latin-1 (kept as
        // bytes), higher code points as UTF-8.
        const unsigned v = std::stoul(line.substr(i + 1, 4), nullptr, 16);
        if (v < 0x100) {
          out += static_cast<char>(v);
        } else if (v < 0x800) {
          out += static_cast<char>(0xC0 | (v >> 6));
          out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (v >> 12));
          out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (v & 0x3F));
        }
        i += 4;
        break;
      }
      default: out += e;
    }
  }
  return out;
}

std::string CameraSimProcess::Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace lumo::testing
