// The operation log as the shell uses it (the log room's object behind one door).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace shell {

class OperationLog {
 public:
  using ChannelName = std::function<std::u16string(const std::u16string& server, int channel)>;
  OperationLog(std::string program_folder, int saved_days, ChannelName channel_name);
  ~OperationLog();
  void SetUser(const std::u16string& user);
  // Any thread.
  void Write(int type, int event, const std::u16string& text, int channel, int value);
  void CheckPurge();
  void LoadOrRebuildIndex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
