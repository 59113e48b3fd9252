/*
 * Builds a whole program folder on disk from a TestHome description, and gives tests small helpers
 * for looking at record files and a channel's recording flag. WriteTestHome opens the folder's
 * SecretBox first, because the stores are built on it, then writes the users, the server tree, the
 * wall assignment and LocalSet.ini in that order. The generated ids tie these together: a channel
 * names its server as parent, and a pane names the same server id with a channel index.
 */
#include "shell_testing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "devices/device.h"
#include "devices/secret.h"
#include "devices/stores.h"
#include "client_base/ini_file.h"
#include "vx/code_page.h"
#include "settings/window_setting.h"
#include "wall.h"

namespace shell::testing {

namespace {

std::u16string W(const std::string& s) { return vx::Utf8ToWide(s); }

// Copies exactly 32 bytes and no terminator, so id must hold at least 32 characters.
void SetId(char* field, const std::string& id) { std::memcpy(field, id.data(), 32); }

// One letter, 7 digits and 24 digits make the 32 characters SetId copies; server 1, channel 2
// gives C0000001, then 23 zeros and a 2.
std::string ChannelId(int server, int channel) {
  char id[33];
  std::snprintf(id, sizeof id, "C%07d%024d", server, channel);
  return id;
}

}  // namespace

std::string ServerId(int i) {
  char id[33];
  std::snprintf(id, sizeof id, "5%031d", i);
  return id;
}

// A failure returns at once and leaves whatever was already written in the folder. The
// LocalSet.ini writes at the end are not checked.
bool WriteTestHome(const TestHome& home) {
  std::filesystem::create_directories(home.folder);
  std::string error;
  auto box = devices::SecretBox::OpenFolder(home.folder, &error);
  if (!box) return false;
  devices::ClientStores stores(home.folder, box);
  devices::UserRecord user{};
  devices::SetFieldText(user.user, 18, W(home.operator_name));
  user.encoding = 1;
  // With no rights listed the operator gets level 1 and every right bit; otherwise the level stays
  // 0 and only the listed rights are granted.
  if (home.rights.empty()) {
    user.level = 1;
    std::memset(user.rights, 0xFF, sizeof user.rights);
  } else {
    for (devices::UserRight r : home.rights) devices::GrantRight(user.rights, r);
  }
  if (!stores.SetPassword(user, W(home.operator_password)) || !stores.WriteUsers({user})) return false;

  std::vector<devices::ServerRecord> records;
  devices::ServerRecord group{};
  group.kind = devices::kKindGroup;
  SetId(group.id, "G0000000000000000000000000000001");
  devices::SetFieldText(group.name, 18, u"Site");
  group.encoding = 1;
  records.push_back(group);
  settings::WindowSetting wall;
  int pane = 0;
  for (std::size_t s = 0; s < home.servers.size(); ++s) {
    const TestServer& t = home.servers[s];
    devices::ServerRecord server{};
    server.kind = devices::kKindServer;
    SetId(server.id, ServerId(int(s)));
    // The id field has no terminator of its own, so the length is given explicitly.
    SetId(server.parent_id, std::string(group.id, 32));
    devices::SetFieldText(server.name, 18, W(t.name));
    devices::SetFieldText(server.address, 32, W(t.host));
    server.device_kind = devices::u32(t.device_kind);
    server.via_relay = t.via_relay ? 1 : 0;
    server.reverse_connect = t.reverse_connect ? 1 : 0;
    server.dial_in_any = t.dial_in_any ? 1 : 0;
    server.port = devices::u16(t.port);
    // In a server record this field is the number of channels; in the channel records below it is
    // the zero-based index.
    server.channel = devices::u16(t.channels);
    devices::SetFieldText(server.user, 18, W(t.user));
    server.encoding = 1;
    if (!stores.SetPassword(server, W(t.password))) return false;
    records.push_back(server);
    for (int c = 0; c < t.channels; ++c) {
      devices::ServerRecord ch{};
      ch.kind = devices::kKindChannel;
      SetId(ch.id, ChannelId(int(s), c));
      SetId(ch.parent_id, ServerId(int(s)));
      char name[18];
      std::snprintf(name, sizeof name, "Camera %02d", c + 1);
      devices::SetFieldText(ch.name, 18, W(name));
      ch.channel = devices::u16(c);
      ch.transport = devices::u32(t.transport);
      ch.encoding = 1;
      records.push_back(ch);
      // Panes fill server by server: two servers of 4 channels with panes_filled 6 give panes 0-3
      // to the first and 4-5 to the second's channels 0 and 1. Cameras past the limit still get
      // their records.
      if (pane < home.panes_filled && pane < kPanes) {
        const std::string id = ServerId(int(s));
        std::memcpy(wall.panes[std::size_t(pane)].server_id, id.data(), 32);
        wall.panes[std::size_t(pane)].channel = std::uint32_t(c);
        ++pane;
      }
    }
  }
  if (!stores.WriteServers(records)) return false;
  if (!settings::WriteWindowSetting(home.folder + settings::kWindowSettingFile, wall)) return false;

  vx::ui::CIniFile ini((home.folder + "LocalSet.ini").c_str());
  ini.WriteInt("DISPLAY", "ImageCount", home.image_count);
  ini.WriteInt("GENERAL", "LoginOnStart", home.login_on_start);
  ini.WriteInt("GENERAL", "ConnectOnStart", home.connect_on_start);
  ini.WriteInt("LOGININFO", "AutoLogin", home.auto_login);
  if (home.auto_login) {
    ini.WriteString("LOGININFO", "UserName", home.operator_name.c_str());
    ini.WriteString("LOGININFO", "Password",
                    stores.ProtectText(home.operator_password, "LOGININFO/Password").c_str());
  }
  return true;
}

std::vector<std::string> FilesUnder(const std::string& folder, const std::string& extension) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code forms keep a missing folder from throwing: the list is then empty, and an error
  // midway ends the walk with what was found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && (extension.empty() || it->path().extension() == extension))
      files.push_back(it->path().string());
  // Directory order is unspecified, so sorting makes results comparable between calls.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> RecordFiles(const std::string& mount) { return FilesUnder(mount, ".asf"); }

bool Recording(devices::CDevice& device, int channel) {
  auto& ch = device.Channel(channel);
  // The guard lives until the flag has been copied into the return value.
  vx::MutexGuard guard(ch.display_lock);
  return ch.recording;
}

// An empty file also gives 0, so the result does not tell it from a missing one.
std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

}  // namespace shell::testing
