// The main window as the other windows' tests need it: every call answered with nothing, to be
// overridden where a test needs more.
#pragma once

#include "shell_windows/windows_registry.h"

namespace shell_windows::testing {

class MainWindowStub : public MainWindowCalls {
 public:
  void ReloadEmailSet() override {}
  void ReloadScheduleRec() override {}
  void ApplyBufferCount(int) override {}
  void ApplyPrerecordToDevices() override {}
  void ReloadTransSet(bool) override {}
  void ApplyVaultServerSet(bool) override {}
  std::u16string GetNodeNameById(const char*) override { return {}; }
  std::u16string GetChannelName(const char*, int) override { return {}; }
  Node* FindChannelNode(const char*, int) override { return nullptr; }
  Node* FindServerNodeByName(const std::u16string&) override { return nullptr; }
  std::shared_ptr<devices::CDevice> GetNodeDevice(Node*) override { return nullptr; }
  void StartDeviceConnect(Node*) override {}
  std::u16string LoginUser() override { return u"admin"; }
  bool HasRight(int) override { return true; }
  vx::WindowId MainWindow() override { return 0; }
};

}  // namespace shell_windows::testing
