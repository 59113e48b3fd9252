// One installation's record client against another's record server, both libraries in one
// process on loopback: login, search, playback and download of an engine-written recording.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oracle_tool.h"
#include "VaultClientSDK.h"
#include "VaultServerSDK.h"
#include "command_output.h"
#include "framemd5.h"
#include "eventually.h"
#include "files/media_file_factory.h"
#include "h264_units.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "src/record_listener.h"
#include "temp_folder.h"
#include "vault_protocol/records.h"
#include "vx/fourcc.h"

namespace vx::vault {
namespace {

using testing::CommandOutput;
using testing::Eventually;

// A file that cannot be opened gives an empty string, because the iterator is then at its end from
// the start. Binary mode keeps the H.264 bytes as ffmpeg wrote them.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The serving installation: it admits one operator and lists its recordings of "cam".
struct Host {
  // Filled before the listener starts; the callback only reads it from then on.
  std::vector<RecordFileEntry> files;
  // Non-zero refuses the packet. File requests and the session-ended command fall through to 0,
  // which leaves the library to serve the file itself.
  static int Callback(void*, void* session, u32 command, const void* payload, u32, void* user) {
    auto* host = static_cast<Host*>(user);
    if (command == CMD_VAULT_LOGIN) {
      const auto* login = static_cast<const LoginRequest*>(payload);
      return ReadText(login->user, 32) == "operator" &&
                     ConstantTimeEquals(ReadText(login->password, 32), "vault-pw-3")
                 ? 0
                 : 1;
    }
    if (command == CMD_VAULT_QUERY) {
      const auto* query = static_cast<const RecordFileQuery*>(payload);
      const bool cam = ReadText(query->device, 32) == "cam";
      // A query for another device is still answered, with a count of zero, so the client gets an
      // empty list and not silence. This answer is also what makes the names openable for the
      // login user later on.
      VAULTSERVER_SendFilesInfoToClient(
          session, reinterpret_cast<const VAULTSERVER_RECORDFILEQUERY*>(query),
          reinterpret_cast<const VAULTSERVER_RECORDFILEENTRY*>(host->files.data()),
          cam ? u32(host->files.size()) : 0);
    }
    return 0;
  }
};

// Gathers the names a search reports; the lock guards the appends, which come through the client
// library's callback.
struct Found {
  std::mutex lock;
  std::vector<std::string> names;
  static void Callback(VAULTCLIENT_HANDLE, uint32_t, const VAULTCLIENT_RECORDFILEENTRY* e, void* user) {
    auto* f = static_cast<Found*>(user);
    std::lock_guard<std::mutex> g(f->lock);
    // The bound of 260 stops the read at the field's end when a name has no terminator.
    f->names.emplace_back(e->name, strnlen(e->name, 260));
  }
};

// The order of the steps matters: the server opens only names it has already sent to the same
// login user, so the search has to come before playback and download.
TEST(VaultEndToEnd, SearchPlayAndDownloadAnotherInstallationsRecording) {
  testing::TempFolder dir{"vault-e2e"};
  const std::string clip = dir.File("clip.h264");
  int status = 1;
  // The delimiters from aud=1 are what the stream is cut at below. Without B-frames the pictures
  // are stored in display order, so steadily rising timestamps fit them, and -g 10 puts a key
  // frame at least every 10 pictures.
  CommandOutput("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=25 -frames 30 "
                "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 0 -x264-params aud=1 -f h264 " + clip + " 2>&1",
                &status);
  VX_NEED_ORACLE(status == 0, "ffmpeg with libx264 is needed");
  const std::string es = ReadAll(clip);
  const std::string recording = dir.File("cam-1.asf");
  {
    AvFormat f{};
    f.video_fourcc = MakeFourCC('H', '2', '6', '4');
    f.width = 176;
    f.height = 144;
    std::unique_ptr<CMediaFile> w(CreateMediaFile(MediaFileKind::kAsf, nullptr));
    w->SetStreams(&f);
    ASSERT_EQ(w->OpenWrite(1, recording.c_str(), nullptr), 0);
    u32 i = 0;
    // One frame for each access unit, 40 ms apart as 25 pictures a second need: the first is
    // stamped 5000 and the 30th 5000 + 40 * 29 = 6160.
    for (const auto& u : h264_units::SplitAtDelimiters(es))
      w->WriteFrame(es.data() + u.begin, u32(u.end - u.begin), nullptr, 0, 5000 + 40 * i++, u.key, 176, 144);
    w->CloseWrite();
  }
  Host host;
  RecordFileEntry entry{};
  CopyText(entry.name, sizeof entry.name, recording.c_str());
  host.files.push_back(entry);
  void* server = nullptr;
  // Port 0 lets the system choose a free port, which is read back below for the clients to use.
  ASSERT_EQ(VAULTSERVER_Start(0, reinterpret_cast<VAULTSERVER_ServiceCallback>(&Host::Callback), &host,
                              &server, "127.0.0.1", nullptr), 0);
  const u16 port = ListenerPortForTesting(server);

  // Login refused, then the search.
  VAULTCLIENT_HANDLE link = nullptr;
  EXPECT_EQ(VAULTCLIENT_OpenServer("127.0.0.1", port, "operator", "wrong", &link), -12);
  VAULTCLIENT_RECORDFILEQUERY query{};
  std::strcpy(query.device, "cam");
  Found found;
  ASSERT_EQ(VAULTCLIENT_FindStart("127.0.0.1", port, "operator", "vault-pw-3", 0, &query,
                                  &Found::Callback, &found, &link), 0);
  int state = 0;
  // The answer may come after FindStart has returned, so the names are compared only once the
  // state has become 1.
  ASSERT_TRUE(Eventually([&] { return VAULTCLIENT_FindGetStatus(link, &state) == 0 && state == 1; }));
  EXPECT_EQ(found.names, std::vector<std::string>{recording});
  EXPECT_EQ(VAULTCLIENT_FindStop(link), 0);

  // Playback into a window, to the end.
  auto presenter = std::make_shared<testing::RecordingPresenter>();
  testing::RecordingWindow window(presenter);
  VAULTCLIENT_HANDLE play = nullptr;
  ASSERT_EQ(VAULTCLIENT_PlayByName("127.0.0.1", port, "operator", "vault-pw-3", recording.c_str(), 0,
                                   window.id(), &play), 0);
  // Set before the control call, so that no message of the playback is missed.
  VAULTCLIENT_PlaySetMsgHWnd(play, 0x0400 + 5, window.id());
  ASSERT_EQ(VAULTCLIENT_PlayControl(play, 1, 0, nullptr), 0);
  EXPECT_TRUE(Eventually([&] {
    for (const auto& m : window.poster().Messages())
      if (m.lparam == -1) return true;
    return false;
  }, 10000));
  EXPECT_TRUE(Eventually([&] { return presenter->PresentCount() > 0; }));
  EXPECT_EQ(presenter->LastFrame().width, 176);
  EXPECT_EQ(VAULTCLIENT_PlayClose(play), 0);

  // Download: complete, and what ffmpeg reads is what was recorded.
  VAULTCLIENT_HANDLE download = nullptr;
  const std::string local = dir.File("copy.asf");
  ASSERT_EQ(VAULTCLIENT_DownloadByName("127.0.0.1", port, "operator", "vault-pw-3", recording.c_str(),
                                       0, local.c_str(), 1, &download), 0);
  int progress = 0;
  // An error ends the wait as well as -1 does, so a failed download does not use up the whole
  // time; the two checks below tell which it was.
  EXPECT_TRUE(Eventually([&] {
    return VAULTCLIENT_DownloadGetProgress(download, &progress) != 0 || progress == -1;
  }, 10000));
  EXPECT_EQ(VAULTCLIENT_DownloadGetProgress(download, &progress), 0);
  EXPECT_EQ(progress, -1);
  EXPECT_EQ(VAULTCLIENT_DownloadStop(download), 0);
  const auto want = testing::FfmpegCopyMd5s(recording);
  // Checked before the comparison, since two empty lists would be equal if ffmpeg could read
  // neither file.
  ASSERT_EQ(want.size(), 30u);
  EXPECT_EQ(testing::FfmpegCopyMd5s(local), want);
  // The listener is stopped while host is still alive, as its callback holds a pointer to it.
  EXPECT_EQ(VAULTSERVER_Stop(server), 0);
}

}  // namespace
}  // namespace vx::vault
