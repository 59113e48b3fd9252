// The adapters' tables of the device interface's operations: each row calls one operation on a
// fresh device and gives what it returns and which library calls it makes, logged out and in.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/device.h"
#include "test_device.h"

namespace devices::testing {

using Calls = std::vector<std::string>;

// A handle the device did not hand out: passed through to the library as it is.
inline VEXANET_HANDLE const kOther = reinterpret_cast<VEXANET_HANDLE>(0x5a);

// What every recorded export returns once the device is set up.
constexpr int kLibraryCode = 7;

// What the rows' calls point into.
namespace slot_args {
inline u8 buffer[1024];
inline VEXA_AVFORMAT format;
inline VEXANET_DEVICEINFO info;
inline const u32 day[5] = {2026, 12, 15, 0, 0};
inline VEXANET_HANDLE handle_out;
}  // namespace slot_args

template <typename Device>
struct Slot {
  const char* name;
  std::function<int(std::unique_ptr<Device>&)> call;
  int out_result;
  Calls out_calls;
  int in_result;
  Calls in_calls;
};

// A device with its login texts set, or logged in with channel 0 open; the library then answers
// kLibraryCode and the log is empty.
template <typename Log, typename New>
auto SetUpDevice(Log& log, New make, bool logged_in) {
  log.result = 0;
  auto d = make();
  if (logged_in) {
    EXPECT_EQ(d->Login(u"u", u"p"), 0);
    EXPECT_EQ(d->OpenChannel(0, 0), 0);
  } else {
    EXPECT_EQ(d->SetLogin(u"u", u"p"), 0);
  }
  log.Take();
  log.result = kLibraryCode;
  return d;
}

// A recording host and the library table MakeBinding gives, over an empty log answering 0.
template <typename Log, auto MakeBinding>
class SlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Get().Take();
    Log::Get().result = 0;
  }
  vx::VirtualClock clock;
  RecordingHost host{clock};
  decltype(MakeBinding()) binding = MakeBinding();
};

struct NoCheck {
  template <typename Device>
  void operator()(Device&) const {}
};

// Each row on a device made logged out, then on one made logged in; `after` sees the device
// the row leaves.
template <typename Device, typename Log, typename Make, typename After = NoCheck>
void ExpectEveryOperation(const std::vector<Slot<Device>>& slots, Log& log, Make make,
                          After after = {}) {
  for (const Slot<Device>& slot : slots) {
    for (bool logged_in : {false, true}) {
      SCOPED_TRACE(std::string(slot.name) + (logged_in ? " logged in" : " logged out"));
      std::unique_ptr<Device> d = make(logged_in);
      EXPECT_EQ(slot.call(d), logged_in ? slot.in_result : slot.out_result);
      EXPECT_EQ(log.Take(), logged_in ? slot.in_calls : slot.out_calls);
      after(d);
      log.result = 0;
      d.reset();
      log.Take();
    }
  }
}

}  // namespace devices::testing
