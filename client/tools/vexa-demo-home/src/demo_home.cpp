/*
 * Turns command-line words into checked options, and those into a set of linked records and
 * settings. ParseDemoHomeArgs enforces the ranges and text lengths; MakeDemoHome relies on them
 * and does not check again. It builds the account, the server tree and the wall in memory and
 * writes them together at the end, so most failures come before any of these files is written. New
 * ids tie the parts together: channels and wall panes both refer to their server's id. The
 * generated password goes into the account, into the auto-login settings and back to the caller.
 */
#include "demo_home/demo_home.h"

#include <sys/random.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "devices/stores.h"
#include "settings/window_setting.h"
#include "client_base/text.h"
#include "vx/bytes.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace demo_home {
namespace {

// The whole text must be a number in range: an empty text, "80x", " 80" and a value too large for
// long all fail. On failure *out is left as it was.
bool ParseNumber(std::string_view text, long min, long max, long* out) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  *out = v;
  return true;
}

// Empty parts are kept: "1,,2" gives three parts and an empty text gives one. ParseNumber later
// refuses them, so a stray comma is an error and is not skipped.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    // Without a further comma, npos - start is a huge count, which substr cuts to the end of the
    // text.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The smallest layout that shows every pane given a channel.
int LayoutFor(int panes) {
  // Layouts are squares: 5 panes do not fit 2 x 2, so they give 9. More than 36 panes still give
  // 36.
  for (int k = 1; k <= 6; ++k)
    if (panes <= k * k) return k * k;
  return 36;
}

// The buffer has one byte more than the id for the terminator, and only kIdSize bytes are copied,
// because ids are stored without one.
void NewId(char (&id)[devices::kIdSize]) {
  char text[devices::kIdSize + 1] = {};
  vx::ui::MakeGuidString(text);
  std::memcpy(id, text, devices::kIdSize);
}

}  // namespace

std::optional<DemoHomeOptions> ParseDemoHomeArgs(const std::vector<std::string>& args,
                                                 std::string* error) {
  DemoHomeOptions o;
  std::vector<std::string> ports, channels;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option takes a value, so a last word standing alone is an error. This is tested before
    // the name, so even an unknown option gets this message there.
    if (i + 1 >= args.size()) {
      *error = "missing value after " + a;
      return std::nullopt;
    }
    const std::string& v = args[++i];
    if (a == "--home") {
      o.home = v;
    } else if (a == "--host") {
      o.host = v;
    } else if (a == "--port") {
      ports = SplitCommas(v);
    } else if (a == "--channels") {
      channels = SplitCommas(v);
    } else if (a == "--device-user") {
      o.device_user = vx::Utf8ToWide(v);
    } else {
      *error = "unknown option " + a;
      return std::nullopt;
    }
  }
  // From the environment, never the command line: others may read a command line.
  if (const char* password = std::getenv(kDevicePasswordVariable))
    o.device_password = vx::Utf8ToWide(password);
  if (o.home.empty() || o.host.empty() || ports.empty() || channels.empty()) {
    *error = "--home, --host, --port and --channels are needed";
    return std::nullopt;
  }
  // The address field is written with a size of 32, which leaves 31 characters and the terminator.
  // The length here is counted in UTF-8 bytes.
  if (o.host.size() > 31) {
    *error = "the host takes at most 31 characters";
    return std::nullopt;
  }
  if (channels.size() != 1 && channels.size() != ports.size()) {
    *error = "--channels gives one count, or one per port";
    return std::nullopt;
  }
  if (o.device_user.size() > 17 || o.device_password.size() > 17) {
    *error = "the device user and password take at most 17 characters";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < ports.size(); ++i) {
    long port = 0, count = 0;
    if (!ParseNumber(ports[i], 1, 65535, &port)) {
      *error = "not a port: " + ports[i];
      return std::nullopt;
    }
    // A single count serves every port. Two ports with "4" get 4 channels each; with "4,8" the
    // second port gets 8.
    const std::string& c = channels[channels.size() == 1 ? 0 : i];
    if (!ParseNumber(c, 1, kMaxDeviceChannels, &count)) {
      *error = "not a channel count (1.." + std::to_string(kMaxDeviceChannels) + "): " + c;
      return std::nullopt;
    }
    o.devices.push_back({static_cast<vx::u16>(port), static_cast<int>(count)});
  }
  return o;
}

std::u16string RandomPassword(std::size_t length) {
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // 256 / 56 * 56 is 224, so bytes from 224 to 255 are dropped. The rest cover the alphabet
  // exactly four times: byte 57, for example, gives index 1, the letter b.
  constexpr unsigned kSize = sizeof(kAlphabet) - 1;  // 56
  std::u16string out;
  while (out.size() < length) {
    unsigned char bytes[32];
    // A short or interrupted read is thrown away whole, so no letter comes from a buffer that was
    // not filled.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) continue;
    for (unsigned char b : bytes) {
      // Bytes above the largest multiple of the alphabet are dropped, so no letter is favoured.
      if (b >= 256 / kSize * kSize || out.size() >= length) continue;
      out.push_back(static_cast<char16_t>(kAlphabet[b % kSize]));
    }
    vx::Wipe(bytes, sizeof bytes);
  }
  return out;
}

bool MakeDemoHome(const DemoHomeOptions& o, DemoHomeResult* result, std::string* error) {
  std::string folder = o.home;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (!vx::MakeDirectories(folder)) {
    *error = "cannot make " + folder;
    return false;
  }
  // LocalSet.ini is not in this list: an existing one does not stop the run but is read and
  // updated further down.
  for (const char* name : {devices::kUsersFile, devices::kServerGroupFile,
                           settings::kWindowSettingFile}) {
    if (vx::FileExists(folder + name)) {
      *error = folder + name + " exists already; give a new folder";
      return false;
    }
  }
  std::string box_error;
  auto box = devices::SecretBox::OpenFolder(folder, &box_error);
  if (!box) {
    *error = box_error;
    return false;
  }
  devices::ClientStores stores(folder, box);

  result->operator_name = u"admin";
  result->password = RandomPassword(kPasswordLength);

  devices::UserRecord admin{};
  devices::SetFieldText(admin.user, 18, result->operator_name);
  admin.level = 1;
  std::memset(admin.rights, 0xFF, sizeof admin.rights);
  admin.encoding = 1;
  if (!stores.SetPassword(admin, result->password)) {
    *error = "cannot protect the password";
    return false;
  }

  std::vector<devices::ServerRecord> servers;
  // The tree is held together by parent_id alone: the group is the parent of each server, and each
  // server the parent of its channels.
  devices::ServerRecord group{};
  group.kind = devices::kKindGroup;
  NewId(group.id);
  devices::SetFieldText(group.name, 18, u"Demo");
  group.encoding = 1;
  servers.push_back(group);

  settings::WindowSetting wall;
  int pane = 0;
  const std::u16string host = vx::Utf8ToWide(o.host);
  for (std::size_t d = 0; d < o.devices.size(); ++d) {
    devices::ServerRecord server{};
    server.kind = devices::kKindServer;
    NewId(server.id);
    std::memcpy(server.parent_id, group.id, devices::kIdSize);
    devices::SetFieldText(server.name, 18, u"Device " + vx::Utf8ToWide(std::to_string(d + 1)));
    devices::SetFieldText(server.address, 32, host);
    server.device_kind = 2;
    server.port = o.devices[d].port;
    // In a server record this field holds the number of channels; in a channel record below it
    // holds the index from 0, so "Camera 01" has channel 0.
    server.channel = static_cast<vx::u16>(o.devices[d].channels);
    devices::SetFieldText(server.user, 18, o.device_user);
    server.encoding = 1;
    if (!stores.SetPassword(server, o.device_password)) {
      *error = "cannot protect the device password";
      return false;
    }
    servers.push_back(server);
    for (int c = 0; c < o.devices[d].channels; ++c) {
      devices::ServerRecord channel{};
      channel.kind = devices::kKindChannel;
      NewId(channel.id);
      std::memcpy(channel.parent_id, server.id, devices::kIdSize);
      char name[24];
      std::snprintf(name, sizeof name, "Camera %02d", c + 1);
      devices::SetFieldText(channel.name, 18, vx::Utf8ToWide(name));
      devices::SetFieldText(channel.address, 32, host);
      channel.device_kind = 2;
      channel.port = server.port;
      channel.channel = static_cast<vx::u16>(c);
      channel.encoding = 1;
      servers.push_back(channel);
      // Channels beyond the last wall pane still get their record in the tree. A pane names the
      // server's id and the channel index, not the channel record's own id.
      if (pane < static_cast<int>(settings::kWallPanes)) {
        std::memcpy(wall.panes[pane].server_id, server.id, devices::kIdSize);
        wall.panes[pane].channel = static_cast<vx::u32>(c);
        ++pane;
      }
    }
  }
  result->panes = pane;

  // LocalSet.ini: the protected password in its text form, the file for its owner only.
  const std::string ini_path = folder + "LocalSet.ini";
  // Stays empty when there is no file, so the settings then start from nothing. An existing file
  // is read up to 1 MiB.
  std::string bytes;
  if (vx::FileExists(ini_path) && !vx::ReadWholeFile(ini_path, bytes, 1u << 20)) {
    *error = "cannot read " + ini_path;
    return false;
  }
  vx::ProfileText ini(bytes);
  ini.Set("DISPLAY", "ImageCount", std::to_string(LayoutFor(pane)));
  ini.Set("GENERAL", "LoginOnStart", "1");
  ini.Set("GENERAL", "ConnectOnStart", "1");
  ini.Set("LOGININFO", "AutoLogin", "1");
  auto narrow_name = vx::EncodeText(result->operator_name, vx::NarrowCodePage());
  ini.Set("LOGININFO", "UserName", narrow_name ? *narrow_name : "admin");
  std::string clear = vx::WideToUtf8(result->password);
  const std::string sealed = stores.ProtectText(clear, "LOGININFO/Password");
  // Wiped before the result is checked, so the failure return below leaves no clear text in this
  // buffer either.
  vx::Wipe(clear.data(), clear.size());
  if (sealed.empty()) {
    *error = "cannot protect the password";
    return false;
  }
  ini.Set("LOGININFO", "Password", sealed);

  // The calls stop at the first failure, and LocalSet.ini comes last: auto-login is switched on
  // only after the account, servers and wall it depends on are written.
  if (!stores.WriteUsers({admin}) || !stores.WriteServers(servers) ||
      !settings::WriteWindowSetting(folder + settings::kWindowSettingFile, wall) ||
      !vx::WriteFileAtomic(ini_path, ini.bytes().data(), ini.bytes().size(), 0600)) {
    *error = "cannot write the stores in " + folder;
    return false;
  }
  vx::Wipe(&admin, sizeof admin);
  return true;
}

}  // namespace demo_home
