/*
 * Edits the tree of groups, servers and cameras behind the group setup window, in memory; the
 * stores are used here only to read and set passwords. FormOf and CameraFormOf turn a node into
 * form values. AddServer and ModifyServer go the other way: Validate first, then Fill, which
 * writes the record and has SetCameraCount bring the cameras below it into line. Text goes into
 * fixed fields, so a node's shown text is read back from its record after a write. Each successful
 * change sets modified_.
 */
#include "local_groups/group_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client_base/text.h"

namespace local_groups {

using devices::FieldText;
using devices::kKindChannel;
using devices::kKindGroup;
using devices::kKindServer;
using devices::SetFieldText;

namespace {

constexpr int kMaxChannels = 16;
// Message numbers handed back to the caller, where 0 means no objection, so none of these may be
// 0.
enum Message : int { kCameraNameEmpty = 192, kCameraNameExists = 193, kGroupExists = 185, kNameEmpty = 186, kNameExists = 187, kAddressEmpty = 196,
                     kBadChannels = 197, kBadPort = 977 };

std::u16string Name(const Node& n) { return FieldText(n.record.name, 18); }
std::u16string Address(const Node& n) { return FieldText(n.record.address, 32); }

template <class F>
void ForEachServer(const ServerTree& tree, F&& f) {
  tree.ForEach([&](Node& n) {
    if (n.record.kind == kKindServer) f(n);
  });
}

// Widening the digits one by one works because they are plain ASCII: the text "Camera" with n 3
// and "%02d" gives "Camera03".
std::u16string Numbered(const std::u16string& text, int n, const char* format) {
  char digits[16];
  std::snprintf(digits, sizeof digits, format, n);
  return text + std::u16string(digits, digits + std::strlen(digits));
}

}  // namespace

ServerForm FormOf(const Node& n, devices::ClientStores& stores) {
  const ServerRecord& r = n.record;
  ServerForm f;
  f.name = n.text.empty() ? Name(n) : n.text;
  f.address = Address(n);
  f.port = r.port;
  f.channels = r.channel;
  f.inputs = r.alarm_inputs;
  f.outputs = r.alarm_outputs;
  f.user = FieldText(r.user, 18);
  f.password = stores.Password(r);
  f.type = r.device_kind;
  f.reverse_connect = r.reverse_connect != 0;
  f.via_relay = r.via_relay != 0;
  f.dial_in_any = r.dial_in_any != 0;
  return f;
}

CameraForm CameraFormOf(const Node& n) {
  CameraForm f;
  f.name = n.text.empty() ? Name(n) : n.text;
  // The record counts channels from 0 and the form from 1.
  f.channel = n.record.channel + 1;
  f.transport = int(n.record.transport);
  f.prohibited = n.record.disabled != 0;
  f.audio = n.record.channel_audio != 0;
  f.audio_shown = n.parent && n.parent->record.device_kind == kCameraFamily;
  return f;
}

GroupSetup::GroupSetup(ServerTree& tree, devices::ClientStores& stores, std::u16string camera_text,
                       std::u16string group_text, NewId new_id)
    : tree_(tree), stores_(stores), camera_text_(std::move(camera_text)), group_text_(std::move(group_text)),
      new_id_(std::move(new_id)) {
  if (!new_id_) new_id_ = [](char id[devices::kIdSize]) {
    // One byte more than an id, for the string's ending zero; the id field holds kIdSize
    // characters without one.
    char text[devices::kIdSize + 1] = {};
    vx::ui::MakeGuidString(text);
    std::memcpy(id, text, devices::kIdSize);
  };
}

Node* GroupSetup::ServerOf(Node* node) {
  if (!node) return nullptr;
  if (node->record.kind == kKindChannel) return node->parent;
  return node->record.kind == kKindServer ? node : nullptr;
}

// A group answers for itself, a server with its parent and a camera with its server's parent, so
// AddServer finds a group from whichever of them is selected.
Node* GroupSetup::GroupOf(Node* node) {
  if (node && node->record.kind == kKindGroup) return node;
  Node* server = ServerOf(node);
  return server ? server->parent : nullptr;
}

// The first failed rule decides the message and the field it points at. self is the server being
// modified, left out of the comparisons so that it can keep its own name and address; for a new
// server it is null.
Check GroupSetup::Validate(const ServerForm& form, const Node* self) const {
  if (form.name.empty()) return {kNameEmpty, Field::kName};
  bool taken = false;
  ForEachServer(tree_, [&](Node& n) { taken |= &n != self && Name(n) == form.name; });
  if (taken) return {kNameExists, Field::kName};
  // A reverse-connect server skips the address and port rules, and stored ones are passed over in
  // the comparison too, so they may share an address with others.
  if (!form.reverse_connect) {
    if (form.address.empty()) return {kAddressEmpty, Field::kAddress};
    bool same = false;
    ForEachServer(tree_, [&](Node& n) {
      same |= &n != self && !n.record.reverse_connect && Address(n) == form.address && n.record.port == form.port;
    });
    if (same) return {kNameExists, Field::kAddress};
    // An empty or out-of-range port would be stored as some other port.
    if (form.port < 1 || form.port > 0xFFFF) return {kBadPort, Field::kPort};
  }
  if (form.channels < 1 || form.channels > kMaxChannels) return {kBadChannels, Field::kChannels};
  return {};
}

void GroupSetup::Fill(Node* server, const ServerForm& form) {
  ServerRecord& r = server->record;
  r.device_kind = form.type;
  r.reverse_connect = form.reverse_connect ? 1 : 0;
  r.via_relay = form.via_relay && !form.reverse_connect ? 1 : 0;
  // Dialling in from any address is a reverse-connect setting only.
  r.dial_in_any = form.dial_in_any && form.reverse_connect ? 1 : 0;
  r.encoding = 1;
  SetFieldText(r.name, 18, form.name);
  SetFieldText(r.address, 32, form.address);
  r.port = devices::u16(form.port);
  r.alarm_inputs = devices::u16(form.inputs);
  r.alarm_outputs = devices::u16(form.outputs);
  SetFieldText(r.user, 18, form.user);
  stores_.SetPassword(r, form.password);
  server->text = FieldText(r.name, 18);
  // Runs after the fields above are set, because it copies the type, address, port, user and
  // password from this record to the cameras.
  SetCameraCount(server, form.channels);
  // On a server this field is the number of cameras, on a camera its channel counted from 0.
  r.channel = devices::u16(form.channels);
}

void GroupSetup::SetCameraCount(Node* server, int count) {
  // Surplus cameras go from the end, and dropping what Detach returns destroys them with their
  // settings. From 4 to 2 the third and fourth go; back to 3 makes a new third one from a cleared
  // record.
  auto& cameras = server->children;
  while (int(cameras.size()) > count) tree_.Detach(cameras.back().get());
  // The start is taken from the size once, before Add makes the list grow: with 2 cameras and a
  // count of 4, n runs over 3 and 4 and the channels are 2 and 3.
  for (int n = int(cameras.size()) + 1; n <= count; ++n) {
    ServerRecord c{};
    c.kind = kKindChannel;
    new_id_(c.id);
    std::memcpy(c.parent_id, server->record.id, devices::kIdSize);
    SetFieldText(c.name, 18, Numbered(camera_text_, n, "%02d"));
    c.channel = devices::u16(n - 1);
    c.encoding = 1;
    Node* camera = tree_.Add(server, c);
    camera->image = kKindChannel;
    camera->text = FieldText(c.name, 18);
  }
  // Cameras keep their own settings; what they copy of their server follows it.
  for (auto& camera : cameras) {
    ServerRecord& c = camera->record;
    c.device_kind = server->record.device_kind;
    std::memcpy(c.address, server->record.address, sizeof c.address);
    c.port = server->record.port;
    std::memcpy(c.user, server->record.user, sizeof c.user);
    // The three password fields are copied as one set; a nonce or tag left from an earlier
    // password would not match the new bytes.
    std::memcpy(c.password, server->record.password, sizeof c.password);
    std::memcpy(c.password_nonce, server->record.password_nonce, sizeof c.password_nonce);
    std::memcpy(c.password_tag, server->record.password_tag, sizeof c.password_tag);
  }
}

// Null with check untouched means no group was found; null with a message means the form was
// refused. The tree is not changed before the form has passed.
Node* GroupSetup::AddServer(Node* selected, const ServerForm& form, bool insert, Check* check) {
  Node* group = GroupOf(selected);
  if (!group) return nullptr;
  *check = Validate(form, nullptr);
  if (check->message) return nullptr;
  ServerRecord r{};
  r.kind = kKindServer;
  new_id_(r.id);
  std::memcpy(r.parent_id, group->record.id, devices::kIdSize);
  // With a group selected there is no server to insert in front of, so the new one is appended.
  Node* before = insert ? ServerOf(selected) : nullptr;
  Node* server = before ? tree_.Insert(group, tree_.IndexOf(before), r) : tree_.Add(group, r);
  server->image = kKindServer;
  Fill(server, form);
  tree_.selected = server;
  modified_ = true;
  return server;
}

bool GroupSetup::ModifyServer(Node* selected, const ServerForm& form, Check* check) {
  Node* server = ServerOf(selected);
  if (!server) return false;
  *check = Validate(form, server);
  if (check->message) return false;
  Fill(server, form);
  tree_.selected = server;
  modified_ = true;
  return true;
}

// Returns 0 for success and also for a node that is not a camera below a server, which changes
// nothing.
int GroupSetup::ModifyCamera(Node* camera, const CameraForm& form) {
  if (!camera || camera->record.kind != kKindChannel || !camera->parent) return 0;
  if (form.name.empty()) return kCameraNameEmpty;
  // Cut to what the field holds before comparing, so names that differ only after the 17th
  // character count as equal.
  const std::u16string name = form.name.substr(0, 17);
  for (const auto& other : camera->parent->children)
    if (other.get() != camera && Name(*other) == name) return kCameraNameExists;
  ServerRecord& r = camera->record;
  SetFieldText(r.name, 18, name);
  camera->text = FieldText(r.name, 18);
  r.transport = devices::u32(std::clamp(form.transport, 0, 2));
  r.disabled = form.prohibited ? 1 : 0;
  // Audio only where the form shows it.
  if (form.audio_shown) r.channel_audio = form.audio ? 1 : 0;
  modified_ = true;
  return 0;
}

Node* GroupSetup::AddGroup(Node* before) {
  int n = 1;
  // Takes the lowest free number: with group001 and group003 present, n stops at 2.
  for (;; ++n) {
    const std::u16string name = Numbered(group_text_, n, "%03d");
    bool used = false;
    for (const auto& root : tree_.Roots()) used |= root->text == name || Name(*root) == name;
    if (!used) break;
  }
  ServerRecord r{};
  r.kind = kKindGroup;
  new_id_(r.id);
  r.encoding = 1;
  SetFieldText(r.name, 18, Numbered(group_text_, n, "%03d"));
  // A group has no password, but its field is kept in the stored form as every record's is: a
  // clear field would be converted, and the store rewritten, at its next read.
  stores_.SetPassword(r, u"");
  const bool at = before && before->record.kind == kKindGroup && !before->parent;
  Node* group = at ? tree_.Insert(nullptr, tree_.IndexOf(before), r) : tree_.Add(nullptr, r);
  group->image = kKindGroup;
  group->text = FieldText(r.name, 18);
  tree_.selected = group;
  modified_ = true;
  return group;
}

int GroupSetup::RenameGroup(Node* group, const std::u16string& text) {
  if (!group || text.empty()) return 0;
  const std::u16string name = text.substr(0, 17);
  for (const auto& root : tree_.Roots())
    if (root.get() != group && Name(*root) == name) return kGroupExists;
  SetFieldText(group->record.name, 18, name);
  group->text = FieldText(group->record.name, 18);
  modified_ = true;
  return 0;
}

// Detach hands over ownership and the result is dropped, so the node and all below it are
// destroyed; pointers into it must not be used afterwards.
void GroupSetup::Delete(Node* node) {
  if (!node) return;
  tree_.Detach(node);
  modified_ = true;
}

bool GroupSetup::CanDrag(const Node* node) { return node && node->record.kind != kKindChannel; }

// Kinds rise from group over server to camera, so a group lands only on groups, and a server on
// groups or servers.
bool GroupSetup::CanDrop(const Node* dragged, const Node* target) {
  return CanDrag(dragged) && target && target != dragged && target->record.kind <= dragged->record.kind;
}

bool GroupSetup::Drop(Node* dragged, Node* target) {
  if (!CanDrop(dragged, target)) return false;
  // Has to be read before Detach, which takes the dragged node out of the list and shifts the ones
  // behind it.
  const bool from_above = dragged->parent == target->parent && tree_.IndexOf(dragged) <= tree_.IndexOf(target);
  Node* parent = nullptr;
  // moved owns the node from here on, which keeps dragged valid for the reads below.
  std::unique_ptr<Node> moved = tree_.Detach(dragged);
  std::size_t index = 0;
  if (dragged->record.kind == kKindGroup) {
    // Dragging the first of two groups onto the second leaves the target at 0 after Detach, so 1
    // puts the group behind it. Dragged upwards, it takes the target's place and pushes it down.
    index = tree_.IndexOf(target) + (from_above ? 1 : 0);
  } else if (target->record.kind == kKindGroup) {
    parent = target;
    index = target->children.size();
  } else {
    parent = target->parent;
    index = tree_.IndexOf(target) + (from_above ? 1 : 0);
  }
  // The stored record names its parent by id, so it must follow the move; a group has no parent to
  // name.
  if (parent) std::memcpy(moved->record.parent_id, parent->record.id, devices::kIdSize);
  tree_.Attach(parent, index, std::move(moved));
  modified_ = true;
  return true;
}

}  // namespace local_groups
