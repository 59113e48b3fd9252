// Installation A of the record service tests: a program folder with record disks D and E, two
// operator accounts (two with the right to connect video, one of them a CJK name, one without) and the record service
// listening on loopback; recordings of device "cam" written into the record tree by the
// engine's .asf writer from the simulators' H.264 clip, each listed in its folder's Index.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "devices/record_service_host.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "command_output.h"
#include "h264_units.h"
#include "net_testing.h"
#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "stream_clips.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/fourcc.h"
#include "vx/time.h"

namespace devices::testing {

inline vx::SystemTime Day(int y, int m, int d, int h = 0, int mi = 0) {
  vx::SystemTime t{};
  t.wYear = vx::u16(y), t.wMonth = vx::u16(m), t.wDay = vx::u16(d);
  t.wHour = vx::u16(h), t.wMinute = vx::u16(mi);
  return t;
}

class RecordServiceFixture : public ::testing::Test {
 protected:
  static constexpr int kChannel = 2;  // 0-based: folder CH_03
  static constexpr int kClipFrames = 50, kClipWidth = 352, kClipHeight = 288;
  static constexpr const char16_t* kCjkUser = u"\u503c\u73ed\u5458";  // three CJK characters

  void SetUp() override {
    folder_ = home_.Path() + "/";
    setenv("VEXA_HOME", folder_.c_str(), 1);
    for (const char* d : {"D", "E", "outside"}) std::filesystem::create_directories(folder_ + d);
    std::ofstream(folder_ + "RecordDisks.ini")
        << "[Disks]\nD=" << folder_ << "D\nE=" << folder_ << "E\n";
    stores_ = std::make_unique<ClientStores>(folder_, std::make_shared<SecretBox>(SecretKey{7}),
                                             clock_);
    stores_->SetLogSink([](const std::string&) {});
    std::vector<UserRecord> users = {User(u"viewer", u"look", true), User(u"guest", u"in", false),
                                     User(kCjkUser, u"pw", true)};
    ASSERT_TRUE(stores_->WriteUsers(users));
    host_ = std::make_unique<RecordServiceHost>(*stores_, [this] {
      std::lock_guard lock(disks_mutex_);
      return disks_;
    });
    // A free port: the service listens on what it is given.
    port_ = vx::testing::OnReservedPort([&](u16 p) { return host_->Start({true, "127.0.0.1", p}) == 0; });
    ASSERT_TRUE(host_->Running());
  }
  void TearDown() override {
    host_.reset();
    unsetenv("VEXA_HOME");
  }

  UserRecord User(const char16_t* name, const char16_t* password, bool connect_video) {
    UserRecord u{};
    SetFieldText(u.user, 18, name);
    EXPECT_TRUE(stores_->SetPassword(u, password));
    u.level = 0;
    if (connect_video) u.rights[1] = 0x01;  // right 8
    u.encoding = 1;
    return u;
  }
  void SelectDisks(const std::string& disks) {
    std::lock_guard lock(disks_mutex_);
    disks_ = disks;
  }

  static std::string Clip() { return vx::sim::ClipDir() + "/stream.h264"; }

  // The record folder of "cam" on a disk for a day.
  static std::string Folder(char letter, const vx::SystemTime& at) {
    return recording::RecordDisks::ChannelFolder(letter, at, u"cam", kChannel,
                                                 recording::FolderKind::kRecord);
  }
  static std::string NameAt(const vx::SystemTime& at, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "%02u_%02u_00%s", at.wHour, at.wMinute, ext);
    return name;
  }
  // Lists an existing file of the folder in its Index, starting at.
  static void List(const std::string& path, const vx::SystemTime& at, u32 bytes) {
    EXPECT_TRUE(recording::WriteRecordIndex(u"cam", path, kChannel, at, 1000, bytes,
                                            (kClipFrames - 1) * 40, recording::kKindSchedule));
  }

  // The clip (its first frames) recorded by the engine's .asf writer on a disk at that time;
  // gives its path.
  // Recordings around 2009-03-02 for a search from 03-01 10:30 to 03-03 08:00: four inside it
  // (drive E then D on the first day) and one just outside at each end.
  struct ThreeDays {
    std::string e1, d1, d2, e3;
  };
  ThreeDays RecordThreeDays() {
    ThreeDays days;
    days.e1 = Record('E', Day(2009, 3, 1, 11, 0));
    days.d1 = Record('D', Day(2009, 3, 1, 12, 0));
    Record('D', Day(2009, 3, 1, 9, 0));  // before the start time
    days.d2 = Record('D', Day(2009, 3, 2, 23, 0));
    days.e3 = Record('E', Day(2009, 3, 3, 7, 59));
    Record('E', Day(2009, 3, 3, 8, 1));  // after the end time
    return days;
  }
  std::string Record(char letter, const vx::SystemTime& at, u32 frames = kClipFrames) {
    const std::string dir = Folder(letter, at);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + NameAt(at, ".asf");
    static const std::string es = [] {
      std::ifstream in(Clip(), std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    vx::AvFormat f{};
    f.video_fourcc = vx::MakeFourCC('H', '2', '6', '4');
    f.width = kClipWidth;
    f.height = kClipHeight;
    std::unique_ptr<vx::CMediaFile> w(vx::CreateMediaFile(vx::MediaFileKind::kAsf, nullptr));
    w->SetStreams(&f);
    EXPECT_EQ(w->OpenWrite(1, path.c_str(), nullptr), 0) << path;
    u32 i = 0;
    const auto* bytes = reinterpret_cast<const vx::u8*>(es.data());
    for (const auto& u : vx::h264_units::SplitAtDelimiters(bytes, es.size())) {
      if (i == frames) break;
      w->WriteFrame(bytes + u.begin, u32(u.end - u.begin), nullptr, 0, 1000 + 40 * i++, u.key,
                    kClipWidth, kClipHeight);
    }
    w->CloseWrite();
    List(path, at, u32(es.size()));
    return path;
  }
  // The first picture of the Motion JPEG clip as a snapshot of "cam" on a disk, its file time
  // at (local); gives its path.
  std::string Snapshot(char letter, const vx::SystemTime& at) {
    const std::string dir = recording::RecordDisks::ChannelFolder(
        letter, at, u"cam", kChannel, recording::FolderKind::kSnapshot);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + NameAt(at, ".jpg");
    int status = 1;
    vx::testing::CommandOutput("ffmpeg -nostdin -v error -y -f mjpeg -i '" + vx::sim::ClipDir() +
                                   "/stream.mjpeg' -frames:v 1 -c copy -f image2 '" + path +
                                   "' 2>&1",
                               &status);
    EXPECT_EQ(status, 0);
    const timespec times[2] = {{vx::UnixFromLocalTime(at), 0}, {vx::UnixFromLocalTime(at), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }
  // A listed file of the record folder that is no recording: a symbolic link to target, or a
  // file of that name with 20000 bytes.
  std::string Listed(char letter, const vx::SystemTime& at, const std::string& name,
                     const std::string& target = {}) {
    const std::string dir = Folder(letter, at);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    if (target.empty())
      std::ofstream(path) << std::string(20000, 'x');
    else
      std::filesystem::create_symlink(target, path);
    List(path, at, 20000);
    return path;
  }

  vx::testing::TempFolder home_;
  std::string folder_;
  std::mutex disks_mutex_;  // the service's threads read the selection
  std::string disks_ = "DE";
  vx::VirtualClock clock_{1000};
  std::unique_ptr<ClientStores> stores_;
  std::unique_ptr<RecordServiceHost> host_;
  u16 port_ = 0;
};

}  // namespace devices::testing
