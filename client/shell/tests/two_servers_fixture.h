// A tree panel over two servers (north with 2 cameras, south with 3) and nothing else: no main
// window, and no device ever reaches its server.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell_fixture.h"
#include "test_device.h"
#include "tree_panel.h"
#include "vx/clock.h"

namespace shell::testing {

class TwoServersFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    TestHome home;
    for (const auto& [name, channels] : {std::pair{"north", 2}, std::pair{"south", 3}}) {
      TestServer s;
      s.name = name;
      s.port = 1;  // never reached: nothing here connects
      s.channels = channels;
      home.servers.push_back(s);
    }
    MakeHome(home);
    std::string error;
    stores_ = std::make_unique<devices::ClientStores>(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    panel_ = std::make_unique<TreePanel>(*stores_, host_, TreePanel::Libraries{NetLibrary(), "", ""});
    std::vector<std::shared_ptr<devices::CDevice>> retired;
    panel_->Reload(&retired);
    ASSERT_TRUE(panel_->StoreProblem().empty());
  }
  void TearDown() override {
    // As the main window lets its devices go: their threads end before they are deleted.
    if (panel_)
      for (auto& d : panel_->TakeAllDevices()) {
        d->StopThreads();
        d->Retire();
      }
    panel_.reset();
    stores_.reset();
    ShellFixture::TearDown();
  }
  Node* Camera(int server, int channel) { return panel_->FindChannelNode(ServerId(server).c_str(), channel); }
  Node* Server(int i) { return panel_->ServerNodeOf(Camera(i, 0)); }

  devices::testing::RecordingHost host_{vx::SystemClock()};
  std::unique_ptr<devices::ClientStores> stores_;
  std::unique_ptr<TreePanel> panel_;
};

}  // namespace shell::testing
