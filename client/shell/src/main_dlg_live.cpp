// The main window and the live path (live_path.h): the panes' windows it acts on, the connects
// at login, and a server's logout.
#include "main_dlg.h"

#include "main_dlg_parts.h"
#include "services.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

void CVexaImageClientDlg::ConnectOnStart() {
  if (settings_.general.login_on_start && HasRight(rights_, Right::kLogInToDevices)) {
    for (Node* n : tree_->Nodes()) {
      if (n->record.kind != devices::kKindServer) continue;
      auto device = tree_->GetNodeDevice(n);
      if (!device) continue;
      if (settings_.general.connect_on_start && HasRight(rights_, Right::kConnectVideo)) {
        for (int i = 0; i < kPanes; ++i) {
          const PaneEntry& e = wall_.Table().At(i);
          if (e.node && tree_->DeviceOf(e.node) == device) device->PostChannelRequest(live_->ShowRequest(i));
        }
      }
      devices::ChannelRequest login;
      login.operation = -1;
      device->PostChannelRequest(login);
      std::u16string password = tree_->ServerPassword(n);
      device->StartConnect(Field(n->record.user, 18), password);
      std::fill(password.begin(), password.end(), u'\0');
    }
    return;
  }
  if (!settings_.general.connect_on_start || !HasRight(rights_, Right::kConnectVideo)) return;
  std::vector<Node*> servers;
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = wall_.Table().At(i);
    if (!e.node) continue;
    auto device = tree_->GetNodeDevice(e.node);
    Node* server = tree_->ServerNodeOf(e.node);
    if (!device || !server) continue;
    servers.push_back(server);
    device->PostChannelRequest(live_->ShowRequest(i));
  }
  for (Node* s : servers) tree_->StartDeviceConnect(s);
}

// The panes' windows as the live path uses them.
class DialogLivePanes final : public LivePanes {
 public:
  explicit DialogLivePanes(CVexaImageClientDlg& dlg) : dlg_(dlg) {}
  vx::WindowId VideoWindow(int pane) override { return Pane(pane).VideoWindow(); }
  void SetText(int pane, const std::u16string& text) override { dlg_.wall_.SetText(pane, text); }
  void ClearPicture(int pane) override { Pane(pane).VideoArea().ClearPicture(); }
  void DrawPicture(int pane, const devices::Picture& picture) override {
    Pane(pane).DrawPicture(picture->data(), picture->size());
  }
  void RefreshBar(int pane) override { Pane(pane).RefreshPaneBar(); }
  void WantPicture(int pane) override { dlg_.PostMessage(kPaneWantsPicture, WPARAM(pane), 0); }
  void ShowTreeState(Node* node, int state) override {
    dlg_.PostMessage(devices::kMsgTreeState, WPARAM(node->item), state);
  }
  void PanesChanged() override { dlg_.UpdateButtonsForPane(dlg_.wall_.Selected()); }
  bool Closing() const override { return dlg_.closing_; }

 private:
  CVideoPaneDlg& Pane(int pane) { return dlg_.wall_.Pane(pane); }
  CVexaImageClientDlg& dlg_;
};

void CVexaImageClientDlg::CreateLivePath() {
  live_panes_ = std::make_unique<DialogLivePanes>(*this);
  live_ = std::make_unique<LivePath>(wall_.Table(), *live_panes_, settings_, host_->Clock());
}

void CVexaImageClientDlg::LogoutNode(Node* node) {
  Node* server = tree_->ServerNodeOf(node);
  if (!server) return;
  // Out of the tree first: a service's thread can no longer find it. Its relayed streams end
  // before it goes.
  const devices::ServerNodeId id = tree_->ServerIdOf(server);
  std::shared_ptr<CDevice> device = tree_->TakeDevice(server);
  if (!device) return;
  if (services_) services_->EndStreamsOf(id, *device);
  live_->ReleaseServer(server->record.id, *device);
  DeleteDevices({std::move(device)});
  // Without its device the server is logged out and none of its cameras is open or recording.
  for (Node* n : tree_->Nodes())
    if (n == server || (n->record.kind == devices::kKindChannel && devices::SameId(n->record.parent_id, server->record.id)))
      PostMessage(devices::kMsgTreeState, WPARAM(n->item), 0);
  UpdateButtonsForPane(wall_.Selected());
}

}  // namespace shell
