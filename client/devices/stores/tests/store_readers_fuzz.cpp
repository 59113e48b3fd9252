// The store readers over arbitrary file contents: every store, conversion included.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/stores.h"
#include "vx/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string folder = [] {
    char pattern[] = "/tmp/vx-fuzz-stores-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  static devices::ClientStores stores(folder,
                                      std::make_shared<devices::SecretBox>(devices::SecretKey{}));
  static bool quiet = (stores.SetLogSink([](const std::string&) {}), true);
  (void)quiet;
  const char* files[] = {devices::kServerGroupFile, devices::kUsersFile, devices::kElecMapsFile,
                         devices::kCycleSetFile, devices::kEmailSetFile, devices::kScheduleRecFile,
                         devices::kTransSetFile};
  for (const char* f : files) vx::WriteFileAtomic(folder + f, data, size);
  stores.ReadServers();
  stores.ReadElecMaps();
  stores.ReadCyclePages();
  stores.ReadEmailSets();
  stores.ReadScheduleRecs();
  stores.ReadTransSets();
  uint8_t rights[16];
  stores.CheckLogin(u"admin", u"admin", rights, devices::LoginCaller::kRecordService, "fuzz");
  return 0;
}
