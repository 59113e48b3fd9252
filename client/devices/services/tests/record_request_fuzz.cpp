// The record service's request callback over what a client may send: logins, file queries
// (days, times, device names, channels, kinds) and file requests, against two record disks
// with one recording and one logged-in session that keeps its right to connect video.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VaultServerSDK.h"
#include "devices/record_service_host.h"
#include "recording/record_folders.h"
#include "recording/record_index.h"

namespace {

using namespace devices;

struct Installation {
  std::string folder;
  std::unique_ptr<ClientStores> stores;
  std::unique_ptr<RecordServiceHost> host;
  // Session handles the library never made: its sends to them fail as for a gone client.
  void* const viewer = reinterpret_cast<void*>(0x1000);
  void* const other = reinterpret_cast<void*>(0x2000);

  Installation() {
    char pattern[] = "/tmp/vx-fuzz-records-XXXXXX";
    folder = std::string(mkdtemp(pattern)) + "/";
    setenv("VEXA_HOME", folder.c_str(), 1);
    for (const char* d : {"D", "E"}) std::filesystem::create_directories(folder + d);
    std::ofstream(folder + "RecordDisks.ini")
        << "[Disks]\nD=" << folder << "D\nE=" << folder << "E\n";
    vx::SystemTime at{};
    at.wYear = 2009, at.wMonth = 3, at.wDay = 1, at.wHour = 12;
    const std::string dir =
        recording::RecordDisks::ChannelFolder('D', at, u"cam", 2, recording::FolderKind::kRecord);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/12_00_00.asf") << std::string(20000, 'x');
    recording::WriteRecordIndex(u"cam", dir + "/12_00_00.asf", 2, at, 0, 20000, 1000, 4);

    stores = std::make_unique<ClientStores>(folder, std::make_shared<SecretBox>(SecretKey{3}));
    stores->SetLogSink([](const std::string&) {});
    UserRecord u{};
    SetFieldText(u.user, 18, u"viewer");
    stores->SetPassword(u, u"look");
    u.rights[1] = 0x01;  // right 8
    u.encoding = 1;
    stores->WriteUsers({u});
    host = std::make_unique<RecordServiceHost>(*stores, [] { return std::string("DE"); });
    char login[64] = "viewer";
    std::memcpy(login + 32, "look", 4);
    host->OnRequest(viewer, VAULTSERVER_CMD_LOGIN, login, sizeof login);
  }
  ~Installation() {
    host.reset();
    stores.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Installation a;
  if (size == 0) return 0;
  // The first byte picks the command; the rest, in a buffer of its own size, is the payload.
  std::vector<uint8_t> payload(data + 1, data + size);
  const void* p = payload.empty() ? nullptr : payload.data();
  const u32 n = u32(payload.size());
  switch (data[0] % 6) {
    case 0: a.host->OnRequest(a.other, VAULTSERVER_CMD_LOGIN, p, n); break;
    case 1: a.host->OnRequest(a.viewer, VAULTSERVER_CMD_QUERY, p, n); break;
    case 2: a.host->OnRequest(a.viewer, VAULTSERVER_CMD_FILE, p, n); break;
    case 3: a.host->OnRequest(a.other, VAULTSERVER_CMD_QUERY, p, n); break;
    case 4: a.host->OnRequest(a.other, VAULTSERVER_CMD_SESSION_ENDED, p, n); break;
    default: {
      u32 command = 0;
      if (!payload.empty())
        std::memcpy(&command, payload.data(), std::min<std::size_t>(payload.size(), 4));
      if (command == VAULTSERVER_CMD_SESSION_ENDED) command = 0;  // the viewer stays logged in
      a.host->OnRequest(a.viewer, command, p, n);
    }
  }
  return 0;
}
