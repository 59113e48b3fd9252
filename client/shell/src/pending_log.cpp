// Appends 224-byte records to VexaLog.dat until the log room is linked in.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>

#include "shell_log.h"

namespace shell {

// The mutex guards user and the appending to the file. The folder and the callback are set in the
// constructor and only read later, so they need no lock.
struct OperationLog::Impl {
  std::string folder;
  ChannelName channel_name;
  std::mutex mutex;
  std::u16string user;
};

OperationLog::OperationLog(std::string program_folder, int, ChannelName channel_name)
    : impl_(std::make_unique<Impl>()) {
  impl_->folder = program_folder + "Log/";
  impl_->channel_name = std::move(channel_name);
}
OperationLog::~OperationLog() = default;

void OperationLog::SetUser(const std::u16string& user) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->user = user;
}

void OperationLog::Write(int type, int event, const std::u16string& text, int channel, int value) {
  ::mkdir(impl_->folder.c_str(), 0755);
  std::u16string t = text;
  // Channels count from 1 here and from 0 in the callback: channel 3 asks for index 2. Channel 0
  // adds no name.
  if (channel > 0 && impl_->channel_name) t += u"->" + impl_->channel_name(text, channel - 1);
  // 63 units take 126 bytes from offset 20, so the zeroed unit at 146 ends the text before the
  // channel at 148.
  if (t.size() > 63) t.resize(63);
  unsigned char rec[224] = {};
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm lt{};
  localtime_r(&tv.tv_sec, &lt);
  const unsigned short f[8] = {(unsigned short)(lt.tm_year + 1900), (unsigned short)(lt.tm_mon + 1),
                               (unsigned short)lt.tm_wday, (unsigned short)lt.tm_mday,
                               (unsigned short)lt.tm_hour, (unsigned short)lt.tm_min,
                               (unsigned short)lt.tm_sec, (unsigned short)(tv.tv_usec / 1000)};
  std::memcpy(rec, f, 16);
  auto put32 = [&](int at, int v) { std::memcpy(rec + at, &v, 4); };
  put32(16, type);
  std::memcpy(rec + 20, t.data(), t.size() * 2);
  put32(148, channel);
  // Taken only after the name callback has returned, so that callback never runs under the lock.
  // It is held through the write so that records from several threads do not mix.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // 17 units fill bytes 152 to 185 and leave a zero unit before the event at 188.
  std::u16string u = impl_->user.substr(0, 17);
  std::memcpy(rec + 152, u.data(), u.size() * 2);
  put32(188, event);
  put32(192, 1);
  put32(196, value);
  if (std::FILE* file = std::fopen((impl_->folder + "VexaLog.dat").c_str(), "ab")) {
    std::fwrite(rec, 1, sizeof rec, file);
    std::fclose(file);
  }
}

void OperationLog::CheckPurge() {}
void OperationLog::LoadOrRebuildIndex() {}

}  // namespace shell
