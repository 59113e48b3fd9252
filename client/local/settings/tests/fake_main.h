// The main window as the local settings pages see it, over a program folder of a test.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "devices/store_tree.h"
#include "devices/stores.h"
#include "settings/local_settings.h"
#include "stub_main_window.h"

namespace local_settings {

// The main window as the pages see it: the settings it holds and the calls it took, in order.
class FakeMain : public app_windows::testing::StubMainWindow {
 public:
  // settings is loaded from file, so file must stay declared before it: members are built in the
  // order of their declaration, not of this list.
  explicit FakeMain(const std::string& folder)
      : file(folder), settings(file.LoadAll()) {
    std::string error;
    box = devices::SecretBox::OpenFolder(folder, &error);
    // The stores share the box, which therefore has to be opened first.
    stores = std::make_unique<devices::ClientStores>(folder, box);
  }
  void ReloadEmailSet() override { calls += "ReloadEmailSet;"; }
  void ReloadScheduleRec() override { calls += "ReloadScheduleRec;"; }
  void ApplyBufferCount(int count) override { calls += "ApplyBufferCount(" + std::to_string(count) + ");"; }
  void ApplyPrerecordToDevices() override { calls += "ApplyPrerecordToDevices;"; }
  // The flag is recorded as 1 or 0, so a test can tell a restart from a plain reload in the call
  // string.
  void ReloadTransSet(bool changed) override { calls += std::string("ReloadTransSet(") + (changed ? "1" : "0") + ");"; }
  void ApplyVaultServerSet(bool changed) override { calls += std::string("ApplyVaultServerSet(") + (changed ? "1" : "0") + ");"; }
  std::u16string LoginUser() override { return u"op"; }
  bool OperatorIsAdministrator() override { return administrator; }
  const settings::LocalSettings* CurrentSettings() override { return &settings; }
  const settings::LocalSettingsFile* SettingsFile() override { return &file; }
  devices::ClientStores* Stores() override { return stores.get(); }
  std::string LoginProtectedPassword() override { return "sealed-form"; }
  // Keeps the new settings, so that the next Apply in a test compares against what was applied
  // last.
  void ApplyLocalSettings(const settings::LocalSettings& s) override {
    settings = s;
    calls += "ApplyLocalSettings;";
  }
  void ReloadLanguage() override { calls += "ReloadLanguage;"; }
  const devices::ServerTree* DeviceTree() override { return &tree; }
  // A server with that many channels in the tree.
  void AddServer(const char* id, int channels) {
    devices::ServerRecord server{};
    server.kind = devices::kKindServer;
    std::snprintf(server.id, sizeof server.id, "%s", id);
    server.channel = devices::u16(channels);
    auto* node = tree.Add(nullptr, server);
    for (int c = 0; c < channels; ++c) {
      devices::ServerRecord camera{};
      camera.kind = devices::kKindChannel;
      camera.channel = devices::u16(c);
      tree.Add(node, camera);
    }
  }

  settings::LocalSettingsFile file;
  settings::LocalSettings settings;
  std::shared_ptr<devices::SecretBox> box;
  std::unique_ptr<devices::ClientStores> stores;
  devices::ServerTree tree;
  // Each call ends in a semicolon, so one string comparison checks which calls came, their order
  // and that there were no others.
  std::string calls;
  // A test that needs an administrator must set this before the users page opens, because the page
  // passes it to its model once, in OnInitDialog.
  bool administrator = false;
};

}  // namespace local_settings
