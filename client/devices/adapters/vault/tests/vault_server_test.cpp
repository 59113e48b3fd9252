// The record-server adapter against the record server library on loopback, the record client
// library loaded at run time: what the server's host sees of the query and of each login, rows,
// and a download of an engine-written recording.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oracle_tool.h"
#include "VaultServerSDK.h"
#include "command_output.h"
#include "devices/vault_device.h"
#include "eventually.h"
#include "files/media_file_factory.h"
#include "framemd5.h"
#include "h264_units.h"
#include "src/record_listener.h"
#include "temp_folder.h"
#include "test_device.h"
#include "vx/code_page.h"
#include "vx/fourcc.h"

namespace devices {
namespace {

using vx::testing::CommandOutput;
using vx::testing::Eventually;

// The serving host: it admits every login, keeps what it was sent and lists one recording.
struct Host {
  // Guards the two lists, which the callback fills while the server runs and the test reads at the
  // end.
  std::mutex lock;
  std::vector<std::string> users;
  std::vector<VAULTSERVER_RECORDFILEQUERY> queries;
  // Filled in before the server starts and sent as the single row of every query.
  VAULTSERVER_RECORDFILEENTRY entry{};
  // One entry point for all commands, told apart by the command number. The length is checked
  // before the payload is read as a login or a query, and a shorter payload is not recorded. Every
  // command gets 0, which also admits the login.
  static int Callback(VAULTSERVER_HANDLE, VAULTSERVER_HANDLE session, uint32_t command,
                      const void* payload, uint32_t length, void* user) {
    auto* host = static_cast<Host*>(user);
    std::lock_guard<std::mutex> guard(host->lock);
    if (command == VAULTSERVER_CMD_LOGIN && length >= 64) {
      const char* name = static_cast<const char*>(payload);
      // The name field is 32 bytes and may be full without a terminator, so the read is bounded.
      // The bytes are kept undecoded, so the test can compare the code page.
      host->users.emplace_back(name, strnlen(name, 32));
    } else if (command == VAULTSERVER_CMD_QUERY && length >= 56) {
      const auto* query = static_cast<const VAULTSERVER_RECORDFILEQUERY*>(payload);
      host->queries.push_back(*query);
      // The answer goes out while the lock is held. The mutex is not recursive, so this call must
      // not lead back into the callback on the same thread.
      VAULTSERVER_SendFilesInfoToClient(session, query, &host->entry, 1);
    }
    return 0;
  }
};

// The two vectors run in parallel: entry i of both belongs to the same row, as both are extended
// under one lock.
struct Rows {
  std::mutex lock;
  std::vector<std::string> names;
  std::vector<u32> durations;
  static void Callback(std::uintptr_t, int, const char* name, u32, u32 duration, const void*,
                       std::uintptr_t user) {
    auto* rows = reinterpret_cast<Rows*>(user);
    std::lock_guard<std::mutex> guard(rows->lock);
    rows->names.emplace_back(name);
    rows->durations.push_back(duration);
  }
};

// Binary mode keeps the stream's bytes as they are. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(VaultDeviceServer, QueryLoginsRowsAndADownloadAtTheRecordServer) {
  vx::testing::TempFolder dir{"vault-device-server"};
  const std::string clip = dir.File("clip.h264");
  int status = 1;
  // Thirty frames with access unit delimiters (aud=1); the delimiters are what the stream is split
  // at below.
  CommandOutput("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=25 -frames 30 "
                "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 0 -x264-params aud=1 -f h264 " +
                    clip + " 2>&1",
                &status);
  VX_NEED_ORACLE(status == 0, "ffmpeg with libx264 is needed");
  const std::string es = ReadAll(clip);
  const std::string recording = dir.File("gate-1.asf");
  {
    vx::AvFormat f{};
    // Zeroed first, so the fields that are not set here, those for sound among them, stay 0.
    f.video_fourcc = vx::MakeFourCC('H', '2', '6', '4');
    f.width = 176;
    f.height = 144;
    std::unique_ptr<vx::CMediaFile> w(vx::CreateMediaFile(vx::MediaFileKind::kAsf, nullptr));
    // The streams are described before the file is opened for writing.
    w->SetStreams(&f);
    ASSERT_EQ(w->OpenWrite(1, recording.c_str(), nullptr), 0);
    u32 i = 0;
    // Each access unit becomes one frame with its own key flag. The times start at 5000 and step
    // by 40, so the last of the 30 is 5000 + 29 * 40 = 6160.
    for (const auto& u : vx::h264_units::SplitAtDelimiters(es))
      w->WriteFrame(es.data() + u.begin, u32(u.end - u.begin), nullptr, 0, 5000 + 40 * i++,
                    u.key, 176, 144);
    // The file has to be complete before the server hands it out, so the writer is closed and
    // destroyed before the server starts.
    w->CloseWrite();
  }
  Host host;
  // The entry was zeroed and the copy stops one byte short, so the name keeps its terminator even
  // if the path is cut.
  std::strncpy(host.entry.name, recording.c_str(), sizeof host.entry.name - 1);
  // 29 gaps between 30 frames make 1160 ms, the span of the times written above.
  host.entry.duration = 29 * 40;
  void* server = nullptr;
  // Port 0 leaves the choice of a free port to the system, so the real one is asked for
  // afterwards. The host is passed by address and must outlive the server, which is stopped before
  // the test ends.
  ASSERT_EQ(VAULTSERVER_Start(0, &Host::Callback, &host, &server, "127.0.0.1", nullptr), 0);
  const u16 port = vx::vault::ListenerPortForTesting(server);

  const VaultClientBinding* binding = BindVaultClient(VX_VAULT_SDK_PATH);
  ASSERT_NE(binding, nullptr);
  vx::VirtualClock clock;
  testing::RecordingHost device_host{clock};
  CVaultDevice device(*binding, device_host, u"Gate", u"127.0.0.1", port, false);
  const std::u16string user = u"\u503c\u73ed\u5458";
  ASSERT_EQ(device.Login(user, u"pw"), 0);
  EXPECT_EQ(device.IsOpen(), 0);

  const u32 from[5] = {2009, 3, 1, 10, 30}, to[5] = {2009, 3, 1, 23, 59};
  Rows rows;
  VEXANET_HANDLE find = nullptr;
  ASSERT_EQ(device.ServerFindFile(1, 0, 0xFF, from, to, &Rows::Callback,
                                  reinterpret_cast<std::uintptr_t>(&rows), &find),
            0);
  int state = 0;
  ASSERT_TRUE(Eventually([&] { return device.GetFindFileState(find, &state) == 0 && state == 1; }));
  // The search is closed before the collector's lists are compared.
  EXPECT_EQ(device.CloseFindFile(find), 0);
  EXPECT_EQ(rows.names, std::vector<std::string>{recording});
  EXPECT_EQ(rows.durations, std::vector<u32>{1160});

  VEXANET_HANDLE download = nullptr;
  const std::string local = dir.File("copy.asf");
  DownloadValues values;
  values.type = 1;
  ASSERT_EQ(device.DownloadByName(recording.c_str(), local.c_str(), values, 0, &download), 0);
  int progress = 0;
  EXPECT_TRUE(Eventually([&] {
    return device.GetDownloadProgress(download, &progress) != 0 || progress == -1;
  }, 10000));
  EXPECT_EQ(progress, -1);
  // Ends the download and lets the writer finish the copy before its frames are summed.
  EXPECT_EQ(device.StopDownloadFile(download), 0);
  const auto want = vx::testing::FfmpegCopyMd5s(recording);
  // The count is checked first, because two empty lists would also be equal.
  ASSERT_EQ(want.size(), 30u);
  EXPECT_EQ(vx::testing::FfmpegCopyMd5s(local), want);
  EXPECT_EQ(VAULTSERVER_Stop(server), 0);

  // The callback writes these lists under the same lock.
  std::lock_guard<std::mutex> guard(host.lock);
  ASSERT_EQ(host.queries.size(), 1u);
  const VAULTSERVER_RECORDFILEQUERY& q = host.queries[0];
  EXPECT_STREQ(q.device, "Gate");
  EXPECT_EQ(q.channel, 1u);
  EXPECT_EQ((std::vector<int>{q.start_year, q.start_month, q.start_day, q.start_hour,
                              q.start_minute, q.end_hour, q.end_minute}),
            (std::vector<int>{2009, 3, 1, 10, 30, 23, 59}));
  // The open's login (tried at the server), the search's and the download's carry the same
  // CP936 bytes.
  EXPECT_EQ(host.users,
            std::vector<std::string>(3, vx::EncodeText(user, 936).value()));
}

}  // namespace
}  // namespace devices
