// The library as a host sees it: loaded with dlopen, called through its exports only, against
// the device simulator.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VexaNetClient.h"
#include "net_sdk_library.h"
#include "net_testing.h"
#include "sim_process.h"
#include "vx/clock.h"

#include "eventually.h"
#include "library_testing.h"

namespace {

// Each member is looked up in the loaded library through NET_FN, while its type comes from the SDK
// header by decltype. decltype doesn't evaluate its operand, so naming the functions here calls
// nothing. The pointers are good only while the Library they came from stays loaded.
struct Exports {
  explicit Exports(Library& lib)
      : open(NET_FN(lib, VEXANET_OpenServer)),
        open_serial(NET_FN(lib, VEXANET_OpenServerSerial)),
        close(NET_FN(lib, VEXANET_CloseServer)),
        info(NET_FN(lib, VEXANET_GetServerInfo)),
        reg(NET_FN(lib, VEXANET_RegServerMsgCallback)),
        av(NET_FN(lib, VEXANET_GetAVInfoEx)),
        stop(NET_FN(lib, VEXANET_StopConnect)) {}
  // Tests assert this before the first call, so a missing export ends the test instead of being
  // called through a null pointer.
  bool complete() const { return open && open_serial && close && info && reg && av && stop; }
  decltype(VEXANET_OpenServer)* open;
  decltype(VEXANET_OpenServerSerial)* open_serial;
  decltype(VEXANET_CloseServer)* close;
  decltype(VEXANET_GetServerInfo)* info;
  decltype(VEXANET_RegServerMsgCallback)* reg;
  decltype(VEXANET_GetAVInfoEx)* av;
  decltype(VEXANET_StopConnect)* stop;
};

// Collects what the library's callback delivers, for the test thread to wait on. It must outlive
// the registration, because the library holds only its address, passed as the user value.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<uint32_t, uint32_t>> messages;  // code, value
  // Set before registering: Callback compares each delivery with it, and a value still null would
  // flag them all.
  VEXANET_HANDLE server = nullptr;
  bool wrong_server = false;

  static void Callback(VEXANET_HANDLE server, uint32_t code, uint32_t value, const void*,
                       uint32_t, uintptr_t user) {
    auto* self = reinterpret_cast<Received*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Only noted here and asserted later on the test thread, so one stray delivery is remembered
    // even if correct ones follow.
    if (server != self->server) self->wrong_server = true;
    self->messages.push_back({code, value});
    self->arrived.notify_all();
  }
  std::size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (auto& m : messages) n += m.first == code;
    return n;
  }
  // True once at least count messages with this code have arrived, including those that came
  // before the call, since the predicate runs before the first sleep. It counts inline because
  // Count would lock the same non-recursive mutex again.
  bool WaitFor(uint32_t code, std::size_t count, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      std::size_t n = 0;
      for (auto& m : messages) n += m.first == code;
      return n >= count;
    });
  }
};

TEST(NetSdk, ExportsExactlyTheDocumentedFunctions) {
  int status = -1;
  const auto exported = vx::testing::DefinedExports(VX_NET_SDK_PATH, &status);
  // Checked first, so a failure to read the exports isn't reported as a difference between the
  // lists.
  ASSERT_EQ(0, status);
  EXPECT_EQ(vx::testing::NamesInFile(VX_NET_SDK_EXPORTS), exported);
}

TEST(NetSdk, NullAndUnknownHandlesAndPointers) {
  Library lib;
  ASSERT_TRUE(lib.loaded()) << dlerror();
  Exports x(lib);
  ASSERT_TRUE(x.complete());
  // No open produced this value, so calls given it must answer -3 (unknown handle), as distinct
  // from -2 for null.
  VEXANET_HANDLE bogus = reinterpret_cast<VEXANET_HANDLE>(0x7777);
  VEXANET_DEVICEINFO info{};
  info.size = sizeof info;
  VEXA_AVFORMAT format;
  // The calls run while the table is being built, and the loop below only compares results. The
  // name tells which call failed.
  struct Case {
    const char* name;
    int result;
    int expected;
  } cases[] = {
      {"OpenServer null out", x.open("d", "127.0.0.1", 1, "u", "p", nullptr, 0, 0), -2},
      {"OpenServerSerial null out", x.open_serial("s", "127.0.0.1", 1, "u", "p", nullptr, 0), -2},
      {"CloseServer null", x.close(nullptr), -2},
      {"CloseServer unknown", x.close(bogus), -3},
      {"GetServerInfo null", x.info(nullptr, &info), -2},
      {"GetServerInfo unknown", x.info(bogus, &info), -3},
      {"RegServerMsgCallback null", x.reg(nullptr, nullptr, 0), -2},
      {"RegServerMsgCallback unknown", x.reg(bogus, nullptr, 0), -3},
      {"GetAVInfoEx null", x.av(nullptr, 0, 0, &format), -2},
      {"GetAVInfoEx unknown", x.av(bogus, 0, 0, &format), -3},
      {"StopConnect null", x.stop(nullptr), -2},
      {"StopConnect unknown", x.stop(bogus), -3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.name;

  // A host that does not resolve, and a closed port: no connection (-7), the out variable null.
  VEXANET_HANDLE server = bogus;
  // server starts out non-null, so finding null afterwards proves the failed open wrote to it.
  EXPECT_EQ(-7, x.open("d", "no-such-host.invalid", 5000, "u", "p", &server, 0, 0));
  EXPECT_EQ(nullptr, server);
}

class NetSdkDevSim : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a simulator, a library or a full
  // set of exports.
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
    ASSERT_TRUE(lib_.loaded()) << dlerror();
    ASSERT_TRUE(x_.complete());
  }
  uint16_t port() { return static_cast<uint16_t>(sim_.Port()); }

  // Member order matters: the scale is set before the simulator and library start, and x_ needs
  // lib_ already built. Destruction runs in reverse, so the library goes before the simulator.
  vx::testing::ScaledWaits scale_{0.05};
  vx::sim::PySimulator sim_{"devsim.py"};
  Library lib_;
  Exports x_{lib_};
};

TEST_F(NetSdkDevSim, AHostLogsInGetsHeartbeatsMessagesAndOneLossNotice) {
  VEXANET_HANDLE server = nullptr;
  ASSERT_EQ(0, x_.open("devsim", "127.0.0.1", port(), "admin", "secret", &server, 0, 0));
  ASSERT_NE(nullptr, server);
  Received received;
  received.server = server;
  ASSERT_EQ(0, x_.reg(server, &Received::Callback, reinterpret_cast<uintptr_t>(&received)));

  VEXANET_DEVICEINFO info{};
  // Larger than the structure the library fills in: the call accepts 200 and writes back 156, the
  // size it used. Zero, tried below, is refused.
  info.size = 200;
  ASSERT_EQ(0, x_.info(server, &info));
  EXPECT_EQ(156u, info.size);
  EXPECT_EQ(4u, info.channel_count);
  EXPECT_STREQ("SN0001", info.serial);
  info.size = 0;
  EXPECT_EQ(-2, x_.info(server, &info));
  EXPECT_EQ(-2, x_.info(server, nullptr));
  VEXA_AVFORMAT format;
  ASSERT_EQ(0, x_.av(server, 2, 0, &format));
  EXPECT_EQ(354u, format.width);
  // The device reports 4 channels, so 0 to 3 are valid and 4 is the first one past the end.
  EXPECT_EQ(-2, x_.av(server, 4, 0, &format));
  EXPECT_EQ(-2, x_.av(server, -1, 0, &format));
  EXPECT_EQ(-2, x_.av(server, 0, 2, &format));
  EXPECT_EQ(-2, x_.av(server, 0, 0, nullptr));

  EXPECT_EQ(2u, sim_.WaitForLog({"\"event\":\"heartbeat\""}, 2, 3000).size());
  // The payload is read as little-endian words: f5010100 is the code 0x101F5 awaited below, and
  // 07000000 is the value 7 checked at the end.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"send","command":32785,"payload":"00000000f5010100000000000700000041"})"));
  ASSERT_TRUE(received.WaitFor(0x101F5, 1, 3000));
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"close"})"));
  ASSERT_TRUE(received.WaitFor(VEXANET_MSG_DISCONNECTED, 1, 3000));
  // Leaves time for a second disconnect notice to show up. Without the pause, the count of one
  // would hold trivially right after the wait.
  vx::SleepMs(600);
  EXPECT_EQ(1u, received.Count(VEXANET_MSG_DISCONNECTED));
  EXPECT_FALSE(received.wrong_server);
  {
    // The callback writes this vector from outside the test thread, so reading it directly needs
    // the lock. Index 0 exists because the waits above succeeded.
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(7u, received.messages[0].second);
  }
  EXPECT_EQ(0, x_.stop(server));  // nothing to cancel
  EXPECT_EQ(0, x_.close(server));
  // A closed handle becomes unknown, so a second close gives -3 and does no harm.
  EXPECT_EQ(-3, x_.close(server));
  EXPECT_EQ(-3, x_.info(server, &info));
}

TEST_F(NetSdkDevSim, LoginBySerialWritesTheHandleOnlyOnSuccess) {
  // A marker that must survive the failed login: unlike OpenServer, which nulls the variable, the
  // serial variant leaves it untouched.
  VEXANET_HANDLE server = reinterpret_cast<VEXANET_HANDLE>(0x1);
  EXPECT_EQ(-10, x_.open_serial("SN0009", "127.0.0.1", port(), "admin", "secret", &server, 0));
  EXPECT_EQ(reinterpret_cast<VEXANET_HANDLE>(0x1), server);
  ASSERT_EQ(0, x_.open_serial("SN0001", "127.0.0.1", port(), "admin", "secret", &server, 0));
  EXPECT_FALSE(sim_.LogWith({"\"event\":\"login\"", "\"server\":\"SN0001\"", "\"by_serial\":1"}).empty());
  EXPECT_EQ(0, x_.close(server));
}

TEST_F(NetSdkDevSim, StopConnectFromAnotherThreadEndsTheOpenAtOnce) {
  // Overrides the fixture's 0.05 scale, so that the open ends early because of the cancel and not
  // because of a shortened timeout.
  vx::testing::ScaledWaits designed(1.0);
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","login_mode":"hang"})"));
  vx::testing::FullListener full;
  for (uint16_t target : {port(), full.port()}) {
    std::atomic<VEXANET_HANDLE> published{nullptr};
    VEXANET_HANDLE server = nullptr;
    // The log keeps earlier entries, so the stopper waits for one more than this baseline.
    const std::size_t hangs = sim_.LogWith({"\"event\":\"login_hang\""}).size();
    std::thread stopper([&] {
      // The handle is there before the connect; cancel once it shows and the open waits in its
      // connect (the full listener) or its login (devsim holds it).
      while (!(published = __atomic_load_n(&server, __ATOMIC_ACQUIRE))) vx::SleepMs(1);
      if (target == full.port())
        EXPECT_TRUE(vx::testing::WaitUntil(
            [&] { return !vx::testing::UnansweredConnects(target).empty(); }, 10000, 1));
      else
        EXPECT_EQ(hangs + 1, sim_.WaitForLog({"\"event\":\"login_hang\""}, hangs + 1, 10000).size());
      EXPECT_EQ(0, x_.stop(published));
    });
    const uint32_t start = vx::TickCount();
    EXPECT_EQ(-7, x_.open("devsim", "127.0.0.1", target, "admin", "secret", &server, 0, 0));
    // Unsigned subtraction stays right even if the tick counter wraps. The time includes the
    // stopper's wait for the connect or login to begin.
    EXPECT_LT(vx::TickCount() - start, 2000u);
    stopper.join();
    EXPECT_EQ(nullptr, server);
    EXPECT_EQ(-3, x_.stop(published));  // gone with the failed open
  }
}

TEST_F(NetSdkDevSim, ACallbackCannotCloseItsOwnServer) {
  // Static, because a lambda passed as a plain function pointer can't capture. The initial 1 is
  // neither success nor the expected -1.
  static std::atomic<int> result{1};
  static vx::Event done;
  static decltype(VEXANET_CloseServer)* close_fn;
  close_fn = x_.close;
  VEXANET_HANDLE server = nullptr;
  ASSERT_EQ(0, x_.open("devsim", "127.0.0.1", port(), "admin", "secret", &server, 0, 0));
  ASSERT_EQ(0, x_.reg(server, [](VEXANET_HANDLE s, uint32_t, uint32_t, const void*, uint32_t, uintptr_t) {
    // Stored before the event is set, so the waiting test reads the finished result.
    result = close_fn(s);
    done.Set();
  }, 0));
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"send","command":32786,"payload":"00000000f5010100000000000000000000"})"));
  ASSERT_TRUE(done.Wait(3000));
  EXPECT_EQ(-1, result.load());
  // The refused close left the server open, so closing it from the test thread still succeeds.
  EXPECT_EQ(0, x_.close(server));
}

TEST(NetSdk, LoadsAndUnloadsTwice) {
  vx::testing::ScaledWaits scale(0.05);
  vx::sim::PySimulator sim("devsim.py");
  ASSERT_TRUE(sim.running());
  // The library and its function pointers are scoped to one round, so the second round looks
  // everything up afresh, while the simulator serves both. The server is closed before the library
  // goes.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Library lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();
    Exports x(lib);
    ASSERT_TRUE(x.complete());
    VEXANET_HANDLE server = nullptr;
    ASSERT_EQ(0, x.open("devsim", "127.0.0.1", static_cast<uint16_t>(sim.Port()), "admin",
                        "secret", &server, 0, 1));
    EXPECT_EQ(0, x.close(server));
  }
}

}  // namespace
