// A main window that answers the windows' calls with nothing: a test's fake derives from it and
// overrides only what its window asks.
#pragma once

#include <memory>
#include <string>

#include "app_windows/windows_registry.h"

namespace app_windows::testing {

class StubMainWindow : public MainWindowCalls {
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
  bool HasRight(devices::UserRight) override { return true; }
  vx::WindowId MainWindow() override { return 0; }
};

}  // namespace app_windows::testing
