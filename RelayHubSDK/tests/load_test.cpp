// The library loaded and unloaded as a host does: its state is made at load and freed at
// unload, so a second load starts fresh and nothing of it stays mapped.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "RelayHubSDK.h"
#include "sim_process.h"
#include "test_host.h"

namespace {

using relay_test::Host;

TEST(RelayLibraryLoad, LoadsAndUnloadsTwiceAndIsGoneAfterwards) {
  // In a child, so that this process's own state (the sound device, simulators) is no part of it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vx::sim::PySimulator sim{"devsim.py"};
    if (!sim.running()) _exit(10);
    for (int round = 0; round < 2; ++round) {
      void* lib = dlopen(VX_RELAY_SDK_PATH, RTLD_NOW | RTLD_LOCAL);
      if (!lib) _exit(20 + round);
      auto start =
          reinterpret_cast<decltype(RELAYHUB_StartService)*>(dlsym(lib, "RELAYHUB_StartService"));
      auto stop =
          reinterpret_cast<decltype(RELAYHUB_StopService)*>(dlsym(lib, "RELAYHUB_StopService"));
      auto open =
          reinterpret_cast<decltype(RELAYHUB_OpenServer)*>(dlsym(lib, "RELAYHUB_OpenServer"));
      auto close =
          reinterpret_cast<decltype(RELAYHUB_CloseServer)*>(dlsym(lib, "RELAYHUB_CloseServer"));
      if (!start || !stop || !open || !close) _exit(30 + round);
      Host host;
      RELAYHUB_SERVICECONFIG config{};
      std::strcpy(config.multi_ip, "234.9.9.9");
      config.multi_port = 6000;
      RELAYHUB_HANDLE service = nullptr;
      vx::testing::OnReservedPort([&](uint16_t p) {
        config.listen_port = p;
        return start(&config, &Host::Callback, &host, &service) == 0;
      });
      if (!service) _exit(40 + round);
      RELAYHUB_HANDLE server = nullptr;
      if (open("devsim", "127.0.0.1", uint16_t(sim.Port()), "admin", "secret", &server, 0, 0) != 0)
        _exit(50 + round);
      if (close(server) != 0 || stop(service) != 0) _exit(60 + round);
      if (dlclose(lib) != 0) _exit(70 + round);
      if (dlopen(VX_RELAY_SDK_PATH, RTLD_NOW | RTLD_NOLOAD)) _exit(80 + round);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
