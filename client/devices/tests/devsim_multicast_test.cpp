// The device object's multicast channels inside the test network namespace: the simulator on
// 198.18.0.1 sends channels 0 and 1 to its group; two panes show them as ffmpeg decodes the clip,
// and a sink's frames are the clip's byte for byte.
#include <gtest/gtest.h>

#include "devices/vexa_device.h"
#include "devsim_support.h"
#include "h264_feeder.h"
#include "net_testing.h"
#include "recording_window.h"
#include "sim_process.h"
#include "test_device.h"
#include "stream_clips.h"

namespace devices {
namespace {

using testing::Eventually;
using vx::testing::RecordingPresenter;
using vx::testing::RecordingWindow;

// Runs one scenario end to end. The simulator gets its group and clip before the device exists,
// and both pane requests are queued before the connect starts. The sink joins channel 0 only after
// the login has gone through and the queue is empty. Pane pictures are compared by PSNR, the
// sink's frames by checksum once the device is gone.
TEST(DevsimMulticast, TwoPanesAndASinkOverTheDevicesGroup) {
  ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: multicast runs only in its namespace";
  vx::testing::ScaledWaits scale{0.05};
  vx::sim::PySimulator sim{"devsim.py", {"--host", "198.18.0.1"}};
  ASSERT_TRUE(sim.running());
  const VexaNetBinding* lib = BindVexaNetClient(VX_NET_SDK_PATH);
  ASSERT_NE(lib, nullptr);
  const std::string clip = testing::ClipFolder() + "/stream.h264";
  ASSERT_TRUE(sim.Steer(R"({"cmd":"set","multicast":"234.5.6.7","data_port":6100})"));
  // The repeat count keeps the stream from running out while the waits below last.
  ASSERT_TRUE(sim.Steer(vx::sim::StreamOrder(clip, 5, 1000000)));
  testing::RecordingHost host{vx::SystemClock()};
  auto presenter_a = std::make_shared<RecordingPresenter>();
  auto presenter_b = std::make_shared<RecordingPresenter>();
  RecordingWindow pane_a{presenter_a}, pane_b{presenter_b};
  auto device = std::make_unique<CVexaDevice>(*lib, host, u"devsim", u"198.18.0.1",
                                              vx::u16(sim.Port()), false);
  for (auto [channel, window] : {std::pair{0, pane_a.id()}, std::pair{1, pane_b.id()}}) {
    ChannelRequest r;
    r.channel = channel;
    // The same transport value goes to AddChannelDisplay for the sink.
    r.transport = 2;
    r.window = window;
    r.display = std::make_shared<std::atomic<DisplayId>>(0);
    device->PostChannelRequest(r);
  }
  device->StartConnect(u"admin", u"secret");
  ASSERT_TRUE(Eventually([&] { return device->LoggedIn() && device->QueuedRequests() == 0; }));
  testing::SinkFrames sink;
  DisplayId sink_id = 0;
  ASSERT_EQ(device->AddChannelDisplay(0, 2, 1, &testing::SinkFrames::Sink, nullptr,
                                      reinterpret_cast<std::uintptr_t>(&sink), 0, &sink_id),
            0);
  ASSERT_TRUE(Eventually([&] {
    return presenter_a->PresentCount() > 10 && presenter_b->PresentCount() > 10;
  })) << presenter_a->PresentCount() << " " << presenter_b->PresentCount();
  const auto decoded = testing::DecodeBgr0(clip, 352, 288);
  ASSERT_EQ(decoded.size(), 50u);
  // Which picture a pane showed last is unknown, so the best match of the 50 counts. 40 dB is a
  // mean squared error of about 6.5 per colour byte (255 * 255 / 10000).
  EXPECT_GE(testing::BestPsnr(presenter_a->LastFrame(), decoded, 352, 288), 40.0);
  EXPECT_GE(testing::BestPsnr(presenter_b->LastFrame(), decoded, 352, 288), 40.0);
  ASSERT_TRUE(Eventually([&] { return sink.count() >= 25; }));
  // Ends delivery first, since the sink's fields are read below without its mutex.
  device.reset();
  EXPECT_TRUE(sink.first_was_key_start);
  const auto got = testing::FrameMd5(sink.Write(::testing::TempDir() + "devsim_multicast.h264"), "h264");
  ASSERT_GE(got.size(), 25u);
  // Starts 0 and 25 are tried, wrapping at 50: from 25, got[30] must equal clip frame 5.
  EXPECT_TRUE(testing::IsRunOfRepeatedClip(got, testing::FrameMd5(clip, "h264"), 25));
}

}  // namespace
}  // namespace devices
