// The store readers over arbitrary file contents: every store, conversion included.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/stores.h"
#include "vx/file.h"

// Statics keep one folder and one ClientStores for the whole process, so files written by earlier
// inputs stay in place for later ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string folder = [] {
    char pattern[] = "/tmp/vx-fuzz-stores-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  static devices::ClientStores stores(folder,
                                      std::make_shared<devices::SecretBox>(devices::SecretKey{}));
  // The comma expression makes setting the sink part of a static's initialiser, so it runs once
  // and not per input.
  static bool quiet = (stores.SetLogSink([](const std::string&) {}), true);
  (void)quiet;
  const char* files[] = {devices::kServerGroupFile, devices::kUsersFile, devices::kElecMapsFile,
                         devices::kCycleSetFile, devices::kEmailSetFile, devices::kScheduleRecFile,
                         devices::kTransSetFile};
  // The first byte picks the store; the rest is its contents.
  if (size == 0) return 0;
  // A first byte of 9 gives 2, the map store. The order of files must match the cases below, or a
  // store's bytes would go to another's reader.
  const int which = data[0] % 7;
  // A one-byte input writes an empty store.
  vx::WriteFileAtomic(folder + files[which], data + 1, size - 1);
  uint8_t rights[16];
  switch (which) {
    case 0: stores.ReadServers(); break;
    case 1:
      stores.CheckLogin(u"admin", u"admin", rights, devices::LoginCaller::kRecordService, "fuzz");
      break;
    case 2: stores.ReadElecMaps(); break;
    case 3: stores.ReadCyclePages(); break;
    case 4: stores.ReadEmailSets(); break;
    case 5: stores.ReadScheduleRecs(); break;
    default: stores.ReadTransSets(); break;
  }
  return 0;
}
