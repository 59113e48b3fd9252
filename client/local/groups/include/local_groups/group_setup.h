// The group setup's rules without a window: groups, servers and cameras of ServerGroup.cfg
// added, changed, moved and deleted in a tree, with the form's checks and their messages.
#pragma once

#include <functional>
#include <string>

#include "devices/store_tree.h"

namespace local_groups {

using devices::ServerRecord;
using devices::ServerTree;
using Node = ServerTree::Node;

enum DeviceType : devices::u32 { kDeviceFamily = 2, kCameraFamily = 3 };

// The server form.
struct ServerForm {
  std::u16string name, address;
  int port = 4000, channels = 1, inputs = 1, outputs = 1;
  std::u16string user, password;
  devices::u32 type = kDeviceFamily;
  bool reverse_connect = false, via_relay = false;
  bool dial_in_any = false;  // only with reverse connect
};

// The camera form: name, channel shown from 1, transport 0 TCP, 1 UDP, 2 multicast.
struct CameraForm {
  std::u16string name;
  int channel = 1;
  int transport = 0;
  bool prohibited = false, audio = false;
  bool audio_shown = false;  // "Connect Audio" is for the camera family only
};

// The form's fields a failed check puts the focus on.
enum class Field { kNone, kName, kAddress, kPort, kChannels };
struct Check {
  int message = 0;  // the language string to show; 0 when the form passes
  Field field = Field::kNone;
};

// The form of a server node, its password opened from the store's protected form.
ServerForm FormOf(const Node& server, devices::ClientStores& stores);
CameraForm CameraFormOf(const Node& camera);

class GroupSetup {
 public:
  // New ids (32 characters); MakeGuidString unless a test gives its own.
  using NewId = std::function<void(char id[devices::kIdSize])>;
  // camera_text: string 195 ("camera"); group_text: string 194 ("group"). Passwords are kept
  // in the stores' protected form.
  GroupSetup(ServerTree& tree, devices::ClientStores& stores, std::u16string camera_text,
             std::u16string group_text, NewId new_id = {});

  // The server of a server or camera node, null for a group or none.
  static Node* ServerOf(Node* node);
  // The group a new server goes to from the selected node.
  static Node* GroupOf(Node* node);

  // self: the server being modified (its own name and address are not duplicates).
  Check Validate(const ServerForm& form, const Node* self) const;
  // Add: last server of the node's group; insert: right before the selected server (last with
  // a group selected). The new server, or null after a failed check (in check).
  Node* AddServer(Node* selected, const ServerForm& form, bool insert, Check* check);
  bool ModifyServer(Node* selected, const ServerForm& form, Check* check);
  // 0 when the camera took the form; 192 for an empty name, 193 for another camera's of the same
  // server (focus the name, nothing changed).
  int ModifyCamera(Node* camera, const CameraForm& form);

  // A new group "group001".. with the first number no top-level item uses: last, or right
  // before the given group.
  Node* AddGroup(Node* before = nullptr);
  // 0 when renamed (or an empty text kept the old name), else 185 and nothing changed.
  int RenameGroup(Node* group, const std::u16string& text);
  void Delete(Node* node);

  // The drag rules: whether the dragged node may be dropped on the target, and the drop.
  static bool CanDrag(const Node* node);
  static bool CanDrop(const Node* dragged, const Node* target);
  bool Drop(Node* dragged, Node* target);

  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }

 private:
  void Fill(Node* server, const ServerForm& form);
  void SetCameraCount(Node* server, int count);

  ServerTree& tree_;
  devices::ClientStores& stores_;
  std::u16string camera_text_, group_text_;
  NewId new_id_;
  bool modified_ = false;
};

}  // namespace local_groups
