// A virtual X screen for the benches that paint: an Xvfb of the bench's own, with DISPLAY set
// for Qt, when there is no display. Header only; benchmarks include it as "timing/xvfb.h".
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vx::bench {

class Xvfb {
 public:
  // "1280x1024x24": the screen when one is started; $DISPLAY set and not empty: none is.
  explicit Xvfb(const std::string& screen) {
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes the number and then its newline: the pipe stays open until both came,
    // or the second write fails and the server gives up.
    std::string number;
    char c = 0;
    while (pid > 0 && number.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (c != '\n' || number.empty()) {
      if (pid > 0) waitpid(pid, nullptr, 0);
      return;
    }
    pid_ = pid;
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The server's process (its CPU is the painting the client hands it), or 0 when none runs.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

}  // namespace vx::bench
