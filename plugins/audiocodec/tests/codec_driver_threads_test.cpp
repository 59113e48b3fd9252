// Instances opened and closed from many threads at once: the instance list stays whole.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/acm_caller.h"

namespace {

using namespace shim;

// Each thread writes only its own element of failures, and the vector is read after every join, so
// the counts need no lock.
TEST(AudioCodecDriverThreads, OpensAndClosesFromEightThreads) {
  host::IcmDriver module(VX_AUDIO_CODEC_PATH);
  // This has to come before any thread exists: a fatal assertion returns from the test, and
  // destroying a joinable std::thread ends the process.
  ASSERT_TRUE(module.loaded());
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&module, &failures, t] {
      for (int i = 0; i < 500; ++i) {
        ACMDRVOPENDESC desc{sizeof desc, ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC};
        const LRESULT id = module.Send(0, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&desc));
        ACMDRIVERDETAILS d{};
        d.cbStruct = sizeof d;
        // The chain stops at the first step that goes wrong, so a round adds one failure at most.
        if (id == 0 || desc.dwError != 0 || module.Send(std::uintptr_t(id), ACMDM_DRIVER_DETAILS,
                                                        reinterpret_cast<LPARAM>(&d), 0) != 0 ||
            module.Send(std::uintptr_t(id), DRV_CLOSE, 0, 0) != 1)
          ++failures[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::vector<int>(8, 0), failures);
}

}  // namespace
