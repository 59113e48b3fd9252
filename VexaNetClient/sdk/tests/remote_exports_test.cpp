// Files on a device's disk through the exports, against the device simulator: the record
// search, disk format, downloads checked by ffmpeg and cmp, playback with its positions, codes,
// saving, throttle and the JPEG view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexaNetClient.h"
#include "library_testing.h"
#include "net_testing.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "stepped_clock.h"
#include "stream_test_support.h"
#include "vx/wait_probe.h"

namespace {

using vx::sim::JsonInt;
using vx::sim::JsonString;
using namespace std::chrono_literals;

// What the tests wait for (a search's end, a download's, the last frame of a playback) comes
// within this or the library has hung: the playback is paced by the wall clock and drops late
// pictures, so a loaded machine may take many times the play time.
constexpr int kStateWaitMs = 120000;

#define EXPORT(name) decltype(::name)* name = lib_.Get<decltype(::name)>(#name)

std::string Hex(const void* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t b = static_cast<const uint8_t*>(data)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> sums;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 2));
  return sums;
}

// Files the search callback reported.
struct Found {
  std::mutex mutex;
  std::vector<std::string> files;  // "Y-M-D H:M path"
  static void Callback(VEXANET_HANDLE, const VEXANET_FINDDATETIME* t, const VEXANET_FILEENTRY* e,
                       uintptr_t user) {
    auto* self = reinterpret_cast<Found*>(user);
    char text[160];
    std::snprintf(text, sizeof text, "%u-%u-%u %u:%02u %s", t->year, t->month, t->day, t->hour,
                  t->minute, e->path);
    std::lock_guard lock(self->mutex);
    self->files.push_back(text);
  }
};

// What the play callback was handed.
struct Played {
  std::mutex mutex;
  std::vector<VEXA_AVFORMAT> formats;
  std::vector<std::vector<uint8_t>> frames;  // video bytes
  std::vector<uint32_t> order;               // 1 format, 0 frame
  static void Callback(VEXANET_HANDLE, uint32_t type, const uint8_t* data, uint32_t length,
                       uintptr_t user) {
    auto* self = reinterpret_cast<Played*>(user);
    std::lock_guard lock(self->mutex);
    self->order.push_back(type);
    if (type == 1) {
      VEXA_AVFORMAT f;
      std::memcpy(&f, data, sizeof f);
      self->formats.push_back(f);
    } else {
      VEXANET_FRAMEHEAD head;
      std::memcpy(&head, data, sizeof head);
      self->frames.emplace_back(data + 16, data + 16 + head.video_length);
    }
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

class RemoteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
    ASSERT_TRUE(lib_.loaded()) << dlerror();
    ASSERT_EQ(0, VEXANET_OpenServer("devsim", "127.0.0.1", Port(), "admin", "secret", &server_, 0, 0));
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(0, VEXANET_CloseServer(server_));
    }
  }
  uint16_t Port() const { return static_cast<uint16_t>(sim_.Port()); }
  // One steering line (the simulator reads a line per order).
  void Files(std::string json) {
    for (char& c : json)
      if (c == '\n') c = ' ';
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\"," + json + "}"));
  }
  // A .vxr the simulator serves as name, made by vxrgen from args; gives its local path.
  std::string Serve(const std::string& name, const std::string& args) {
    std::string flat = name;
    for (char& c : flat)
      if (c == '/') c = '_';
    const std::string path = Temp(flat);
    EXPECT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py " + args + " --out " + path +
                              " > /dev/null").c_str()));
    served_ += std::string(served_.empty() ? "" : ",") + "\"" + name + "\":\"" + path + "\"";
    Files("\"files\":{" + served_ + "}");
    return path;
  }
  std::string H264(int repeat = 1, const std::string& more = "") {
    return "--clip " + ClipDir() + "/stream.h264 --repeat " + std::to_string(repeat) + " " + more;
  }
  int Search(int kind, VEXANET_FINDDATETIME from, VEXANET_FINDDATETIME to, Found& found,
             VEXANET_HANDLE* search) {
    return VEXANET_ServerFindFile(server_, 0, kind, 0, &from, &to, Found::Callback,
                                  reinterpret_cast<uintptr_t>(&found), search);
  }
  int WaitState(VEXANET_HANDLE search) {
    int state = 0;
    WaitUntil([&] {
      EXPECT_EQ(0, VEXANET_GetFindFileState(search, &state));
      return state != 0;
    }, kStateWaitMs);
    return state;
  }
  int WaitDownload(VEXANET_HANDLE d, std::vector<int>* seen = nullptr) {
    int percent = 0, result = 0;
    WaitUntil([&] {
      result = VEXANET_GetDownloadProgress(d, &percent);
      if (seen && (seen->empty() || seen->back() != percent)) seen->push_back(percent);
      return result != 0 || percent == -1;
    }, kStateWaitMs);
    return result != 0 ? result : percent;
  }
  // True once the playback has handed out its last frame (position -1).
  bool PlayedToTheEnd(VEXANET_HANDLE play) {
    return WaitUntil([&] {
      int pos = 0;
      VEXANET_ControlPlayFile(play, 14, 0, &pos);
      return pos == -1;
    }, kStateWaitMs);
  }

  vx::testing::ScaledWaits scale_{0.05};
  vx::sim::PySimulator sim_{"devsim.py"};
  vx::testing::LoadedLibrary lib_{VX_NET_SDK_PATH};
  EXPORT(VEXANET_OpenServer);
  EXPORT(VEXANET_CloseServer);
  EXPORT(VEXANET_ServerFindFile);
  EXPORT(VEXANET_ServerFindFileEx);
  EXPORT(VEXANET_GetFindFileState);
  EXPORT(VEXANET_CloseFindFile);
  EXPORT(VEXANET_FormatDisk);
  EXPORT(VEXANET_GetFormatProgress);
  EXPORT(VEXANET_CloseFormatHandle);
  EXPORT(VEXANET_DownloadByName);
  EXPORT(VEXANET_DownloadSetName);
  EXPORT(VEXANET_DownloadByNameEx);
  EXPORT(VEXANET_StopDownloadFile);
  EXPORT(VEXANET_GetDownloadProgress);
  EXPORT(VEXANET_GetDownloadInfo);
  EXPORT(VEXANET_DownloadJpgFile);
  EXPORT(VEXANET_DownloadJpgFileEx);
  EXPORT(VEXANET_StopDownloadJpgFile);
  EXPORT(VEXANET_GetDownloadJpgProgress);
  EXPORT(VEXANET_PlayFileByName);
  EXPORT(VEXANET_PlayFileByNameEx);
  EXPORT(VEXANET_PlayFileSetMsgHWnd);
  EXPORT(VEXANET_PlayFileSetName);
  EXPORT(VEXANET_ClosePlayFile);
  EXPORT(VEXANET_ControlPlayFile);
  EXPORT(VEXANET_PlaySaveFile);
  EXPORT(VEXANET_StopPlaySave);
  EXPORT(VEXANET_SetPlayCallback);
  EXPORT(VEXANET_PlayFileGetAVInfo);
  EXPORT(VEXANET_PlayJpgFile);
  EXPORT(VEXANET_ClosePlayJpgFile);
  EXPORT(VEXANET_GetJpgFileInfo);
  EXPORT(VEXANET_PlayCaptureImage);
  EXPORT(VEXANET_PlayFileAddDisplayWnd);
  EXPORT(VEXANET_PlayFileRemoveDisplayWnd);
  EXPORT(VEXANET_PlayFileSetDisplayRect);
  EXPORT(VEXANET_PlayFileRefreshWnd);
  EXPORT(VEXANET_PlayFileSetVerticalFlip);
  EXPORT(VEXANET_PlayFileGetVerticalFlip);
  EXPORT(VEXANET_PlayFileSetHorizontalMirror);
  EXPORT(VEXANET_PlayFileGetHorizontalMirror);
  EXPORT(VEXANET_PlayFileSetEnhance);
  EXPORT(VEXANET_PlayFileGetEnhance);
  EXPORT(VEXANET_OpenChannel);
  EXPORT(VEXANET_CloseChannel);
  EXPORT(VEXANET_StartView);
  EXPORT(VEXANET_StopView);
  EXPORT(VEXANET_SetDrawCallback);
  VEXANET_HANDLE server_ = nullptr;
  std::string served_;  // the simulator's file map
};

// --- search ---

TEST_F(RemoteFiles, SearchAsksEveryMonthOfTheRangeWithItsOwnYear) {
  Found found;
  VEXANET_HANDLE search = nullptr;
  ASSERT_EQ(0, Search(0, {2009, 12, 5, 0, 0}, {2010, 12, 31, 23, 59}, found, &search));
  EXPECT_EQ(1, WaitState(search));
  const auto queries = sim_.LogWith({"\"event\":\"day_map_query\""});
  ASSERT_EQ(13u, queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    EXPECT_EQ(i == 0 ? 2009 : 2010, JsonInt(queries[i], "year"));
    EXPECT_EQ(i == 0 ? 12 : int(i), JsonInt(queries[i], "month"));
    EXPECT_EQ(0x4E88, JsonInt(queries[i], "type"));
  }
  EXPECT_EQ(0, VEXANET_CloseFindFile(search));
  // To before from: nothing made, nothing asked.
  VEXANET_HANDLE none = nullptr;
  EXPECT_EQ(-2, Search(0, {2010, 1, 5, 10, 30}, {2010, 1, 5, 10, 29}, found, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(13u, sim_.LogWith({"\"event\":\"day_map_query\""}).size());
}

TEST_F(RemoteFiles, SearchKeepsTheRangeToTheMinuteAndSkipsOverfullLists) {
  Files(R"("recordings":[
    {"date":[2010,1,4],"kind":3,"path":"ch01/23-00-00.vxr"},
    {"date":[2010,1,5],"kind":3,"path":"ch01/10-29-59.vxr"},
    {"date":[2010,1,5],"kind":3,"path":"ch01/10-30-00.vxr"},
    {"date":[2010,1,5],"kind":3,"path":"ch01/14-05-33.vxr"},
    {"date":[2010,1,6],"kind":3,"path":"ch01/00-00-10.vxr"},
    {"date":[2010,1,6],"kind":3,"path":"ch01/08-00-00.vxr"},
    {"channel":1,"date":[2010,1,5],"path":"ch02/11-00-00.vxr"}])");
  Found all;
  VEXANET_HANDLE search = nullptr;
  ASSERT_EQ(0, Search(0, {2010, 1, 5, 10, 30}, {2010, 1, 6, 0, 0}, all, &search));
  EXPECT_EQ(1, WaitState(search));
  EXPECT_EQ(all.files, (std::vector<std::string>{"2010-1-5 10:30 ch01/10-30-00.vxr",
                                                 "2010-1-5 14:05 ch01/14-05-33.vxr",
                                                 "2010-1-6 0:00 ch01/00-00-10.vxr"}));
  auto queries = sim_.LogWith({"\"event\":\"file_query\""});
  ASSERT_EQ(2u, queries.size());  // the flagged 4th lies before the from day
  EXPECT_EQ(5, JsonInt(queries[0], "day"));
  EXPECT_EQ(0, VEXANET_CloseFindFile(search));

  // Another kind asks hour by hour, only the hours of the range.
  Found hours;
  ASSERT_EQ(0, Search(3, {2010, 1, 5, 10, 30}, {2010, 1, 5, 12, 59}, hours, &search));
  EXPECT_EQ(1, WaitState(search));
  EXPECT_EQ(hours.files, (std::vector<std::string>{"2010-1-5 10:30 ch01/10-30-00.vxr"}));
  queries = sim_.LogWith({"\"event\":\"file_query\"", "\"type\":20110"});
  ASSERT_EQ(3u, queries.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(10 + i, JsonInt(queries[i], "hour"));
    EXPECT_EQ(3, JsonInt(queries[i], "kind"));
  }
  EXPECT_EQ(0, VEXANET_CloseFindFile(search));

  // A list claiming 3601 files reports nothing for that day; the search goes on.
  Files(R"("count_override":{"2010-1-5":3601})");
  Found skipped;
  ASSERT_EQ(0, Search(0, {2010, 1, 5, 0, 0}, {2010, 1, 6, 23, 59}, skipped, &search));
  EXPECT_EQ(1, WaitState(search));
  EXPECT_EQ(skipped.files, (std::vector<std::string>{"2010-1-6 0:00 ch01/00-00-10.vxr",
                                                     "2010-1-6 8:00 ch01/08-00-00.vxr"}));
  EXPECT_EQ(0, VEXANET_CloseFindFile(search));
}

TEST_F(RemoteFiles, SearchFailuresAndACloseMidQuery) {
  // A refused day map ends with its code; by host name the login comes first.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_result":{"20104":1}})"));
  Found found;
  VEXANET_FINDDATETIME from{2010, 1, 1, 0, 0}, to{2010, 1, 31, 23, 59};
  VEXANET_HANDLE search = nullptr;
  ASSERT_EQ(0, VEXANET_ServerFindFileEx("127.0.0.1", Port(), "admin", "secret", 0, 0, 0, &from, &to,
                                        Found::Callback, reinterpret_cast<uintptr_t>(&found), &search));
  EXPECT_EQ(-1, WaitState(search));
  EXPECT_EQ(0, VEXANET_CloseFindFile(search));
  ASSERT_EQ(0, VEXANET_ServerFindFileEx("127.0.0.1", Port(), "admin", "wrong", 0, 0, 0, &from, &to,
                                        Found::Callback, reinterpret_cast<uintptr_t>(&found), &search));
  EXPECT_EQ(-12, WaitState(search));
  EXPECT_EQ(0, VEXANET_CloseFindFile(search));
  // The device takes its time: a close returns at once.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_result":{},"param_delay_ms":{"20104":30000}})"));
  ASSERT_EQ(0, Search(0, from, to, found, &search));
  ASSERT_GE(sim_.WaitForLog({"\"event\":\"day_map_query\""}, 1, kStateWaitMs).size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, VEXANET_CloseFindFile(search));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  int state = 0;
  EXPECT_EQ(-3, VEXANET_GetFindFileState(search, &state));
}

// --- disks ---

TEST_F(RemoteFiles, FormatChecksTheDiskTableFirst) {
  Files(R"("disk_table":{"count":1,"flags":[[0,0]]})");
  struct Case {
    uint32_t disk, partition;
    int result;
  } cases[] = {{1, 0, -15}, {0, 2, -15}, {0, 1, -15}, {0, 0, 0}};
  for (const Case& c : cases) {
    const uint32_t request[3] = {c.disk, c.partition, 0xABCD};
    VEXANET_HANDLE format = nullptr;
    EXPECT_EQ(c.result, VEXANET_FormatDisk(server_, request, &format)) << c.disk << c.partition;
    if (c.result == 0) {
      uint8_t progress[8] = {};
      EXPECT_EQ(0, VEXANET_GetFormatProgress(format, progress));
      EXPECT_EQ("0a00000001000000", Hex(progress, 8));
      EXPECT_EQ(0, VEXANET_CloseFormatHandle(format));
    }
  }
  auto sets = sim_.LogWith({"\"event\":\"param_set\"", "\"type\":20207,"});
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ("0000000000000000cdab0000", JsonString(sets[0], "data"));
  // A ninth disk is refused even when the table counts nine.
  Files(R"("disk_table":{"count":9,"flags":[[0,0]]})");
  const uint32_t ninth[3] = {8, 0, 0};
  VEXANET_HANDLE format = nullptr;
  EXPECT_EQ(-15, VEXANET_FormatDisk(server_, ninth, &format));
  // A failed table read: its code, and nothing sent after it.
  const uint32_t good[3] = {0, 0, 0};
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_result":{"20107":1}})"));
  EXPECT_EQ(-1, VEXANET_FormatDisk(server_, good, &format));
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_result":{},"param_silent":[20107]})"));
  EXPECT_EQ(-10, VEXANET_FormatDisk(server_, good, &format));
  EXPECT_EQ(1u, sim_.LogWith({"\"event\":\"param_set\"", "\"type\":20207,"}).size());
}

// --- downloads ---

// The record callback of the cutting download: a new file at every key frame after the first.
struct Cutter {
  std::string base;
  int files = 0;
  VEXANET_RECORDINFO last{};
  static int Callback(VEXANET_HANDLE, VEXANET_RECORDINFO* info, const VEXANET_FRAMEHEAD*,
                      uintptr_t user) {
    auto* self = reinterpret_cast<Cutter*>(user);
    self->last = *info;
    if (self->files++ == 0) return 0;
    info->new_file = 1;
    std::snprintf(info->file_name, sizeof info->file_name, "%s_%d", self->base.c_str(), self->files);
    return 0;
  }
};

TEST_F(RemoteFiles, ADownloadedRecordingHoldsTheSourceFrames) {
  Serve("ch01/14-05-33.vxr", H264());
  const std::string out = Temp("dl");
  VEXANET_HANDLE d = nullptr;
  ASSERT_EQ(0, VEXANET_DownloadByName(server_, "ch01/14-05-33.vxr", out.c_str(), 0, 1, nullptr, 0, &d));
  EXPECT_EQ(-1, WaitDownload(d));
  // Another name on the handle: that file, into the same local file; a missing one fails.
  Serve("ch01/15-00-00.vxr", H264(2));
  ASSERT_EQ(0, VEXANET_DownloadSetName(d, "ch01/15-00-00.vxr"));
  EXPECT_EQ(-1, WaitDownload(d));
  EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
  const auto clip = Lines(ClipDir() + "/stream.h264.framemd5");
  auto twice = clip;
  twice.insert(twice.end(), clip.begin(), clip.end());
  EXPECT_EQ(twice, FrameMd5(out + ".asf"));
  ASSERT_EQ(0, VEXANET_DownloadByName(server_, "ch01/14-05-33.vxr", out.c_str(), 0, 1, nullptr, 0, &d));
  EXPECT_EQ(-1, WaitDownload(d));
  EXPECT_NE(0, VEXANET_DownloadSetName(d, "ch01/none.vxr"));
  EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
  EXPECT_EQ(clip, FrameMd5(out + ".asf"));  // the file of the last transfer stays
  std::remove((out + ".asf").c_str());
  // Type 3 makes no connection.
  const std::size_t connected = sim_.LogWith({"\"event\":\"connected\""}).size();
  EXPECT_EQ(-2, VEXANET_DownloadByName(server_, "ch01/14-05-33.vxr", out.c_str(), 0, 3, nullptr, 0, &d));
  EXPECT_EQ(-2, VEXANET_DownloadByNameEx("127.0.0.1", Port(), "admin", "secret", "ch01/14-05-33.vxr",
                                         out.c_str(), 0, 3, nullptr, 0, &d));
  EXPECT_EQ(connected, sim_.LogWith({"\"event\":\"connected\""}).size());
}

TEST_F(RemoteFiles, DownloadFourCCsProgressAndFailures) {
  Serve("mp4v.vxr", H264(1, "--fourcc MP4V"));
  Serve("mjpg.vxr", "--clip " + ClipDir() + "/stream.mjpeg");
  for (const char* name : {"mp4v.vxr", "mjpg.vxr"}) {
    const std::string out = Temp(name);
    VEXANET_HANDLE d = nullptr;
    ASSERT_EQ(0, VEXANET_DownloadByNameEx("127.0.0.1", Port(), "admin", "secret", name,
                                          out.c_str(), 0, 2, nullptr, 0, &d));
    EXPECT_EQ(-1, WaitDownload(d));
    EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
    const auto file = ReadAll(Temp(name));  // the .vxr writer keeps the name's extension
    ASSERT_GE(file.size(), 140u);
    EXPECT_EQ(std::string(name) == "mp4v.vxr" ? "HISI" : "MJPG",
              std::string(reinterpret_cast<const char*>(file.data()) + 36, 4));
    std::remove(Temp(name).c_str());
  }
  // Slow replies: the progress rises from 0 to -1 through the percents between.
  Serve("slow.vxr", H264(2));
  Files(R"("reply_delay_ms":3)");
  VEXANET_HANDLE d = nullptr;
  const std::string out = Temp("slow");
  ASSERT_EQ(0, VEXANET_DownloadByName(server_, "slow.vxr", out.c_str(), 0, 1, nullptr, 0, &d));
  std::vector<int> seen;
  EXPECT_EQ(-1, WaitDownload(d, &seen));
  ASSERT_GE(seen.size(), 3u);
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_LT(seen[i], 100);
  }
  EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
  // A transfer that breaks off, and a local file that cannot be made: -1, below 100.
  Files(R"("reply_delay_ms":0,"file_fault":"close_mid","fault_at":3)");
  ASSERT_EQ(0, VEXANET_DownloadByName(server_, "slow.vxr", out.c_str(), 0, 1, nullptr, 0, &d));
  int percent = -5;
  WaitUntil([&] { return VEXANET_GetDownloadProgress(d, &percent) != 0; }, kStateWaitMs);
  EXPECT_EQ(-1, VEXANET_GetDownloadProgress(d, &percent));
  EXPECT_GE(percent, 0);
  EXPECT_LT(percent, 100);
  EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
  Files(R"("file_fault":null)");
  ASSERT_EQ(0, VEXANET_DownloadByName(server_, "slow.vxr", "/nonexistent/dir/x", 0, 1, nullptr, 0, &d));
  EXPECT_EQ(-1, WaitDownload(d));
  EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
  std::remove((out + ".asf").c_str());
}

TEST_F(RemoteFiles, ARecordCallbackCutsTheDownloadAtKeyFrames) {
  Serve("cut.vxr", H264(2));  // key frames at 0, 25, 50, 75
  Cutter cutter;
  cutter.base = Temp("cut");
  VEXANET_HANDLE d = nullptr;
  ASSERT_EQ(0, VEXANET_DownloadByName(server_, "cut.vxr", cutter.base.c_str(), 0, 1,
                                      Cutter::Callback, reinterpret_cast<uintptr_t>(&cutter), &d));
  EXPECT_EQ(-1, WaitDownload(d));
  VEXANET_RECORDINFO info;
  ASSERT_EQ(0, VEXANET_GetDownloadInfo(d, &info));
  EXPECT_STREQ(info.file_name, (cutter.base + "_4").c_str());
  EXPECT_EQ(1000u, info.first_timestamp);    // kept across the switches
  EXPECT_EQ(99u * 40, info.duration);         // to the last frame
  EXPECT_EQ(0, VEXANET_StopDownloadFile(d));
  EXPECT_EQ(4, cutter.files);
  const auto clip = Lines(ClipDir() + "/stream.h264.framemd5");
  const std::vector<std::string> first(clip.begin(), clip.begin() + 25), second(clip.begin() + 25, clip.end());
  EXPECT_EQ(first, FrameMd5(cutter.base + ".asf"));
  EXPECT_EQ(second, FrameMd5(cutter.base + "_2.asf"));
  EXPECT_EQ(first, FrameMd5(cutter.base + "_3.asf"));
  EXPECT_EQ(second, FrameMd5(cutter.base + "_4.asf"));
  // Bytes since the last switch: the frames of the last key-frame interval.
  EXPECT_GT(info.bytes_written, 0u);
  EXPECT_LT(info.bytes_written, ReadAll(Temp("cut.vxr")).size() / 3);
  for (const char* s : {"", "_2", "_3", "_4"}) std::remove((cutter.base + s + ".asf").c_str());
}

TEST_F(RemoteFiles, JpegDownloadsAreWholeOrNothing) {
  const std::string picture = Temp("pic.jpg");
  ASSERT_EQ(0, std::system(("convert -size 160x120 plasma:fractal -seed 7 " + picture).c_str()));
  Files("\"files\":{\"ch01/12-00-00.jpg\":\"" + picture + "\"}");
  const std::string out = Temp("copy.jpg");
  VEXANET_HANDLE d = nullptr;
  ASSERT_EQ(0, VEXANET_DownloadJpgFile(server_, "ch01/12-00-00.jpg", out.c_str(), &d));
  int percent = 0;
  WaitUntil([&] { return VEXANET_GetDownloadJpgProgress(d, &percent) != 0 || percent == -1; },
            kStateWaitMs);
  EXPECT_EQ(-1, percent);
  EXPECT_EQ(0, VEXANET_StopDownloadJpgFile(d));
  EXPECT_EQ(0, std::system(("cmp -s " + picture + " " + out).c_str()));
  std::remove(out.c_str());
  // A file that cannot be made, and a transfer cut short: -1, no file.
  const struct {
    const char* fault;
    std::string path;
  } failures[] = {{"null", "/nonexistent/dir/x.jpg"}, {"\"close_mid\"", out}};
  for (const auto& f : failures) {
    Files(std::string("\"file_fault\":") + f.fault + ",\"fault_at\":1");
    ASSERT_EQ(0, VEXANET_DownloadJpgFileEx("127.0.0.1", Port(), "admin", "secret",
                                           "ch01/12-00-00.jpg", f.path.c_str(), &d));
    int result = 0;
    WaitUntil([&] { return (result = VEXANET_GetDownloadJpgProgress(d, &percent)) != 0; },
              kStateWaitMs);
    EXPECT_EQ(-1, result) << f.fault;
    EXPECT_LT(percent, 100);
    EXPECT_NE(-1, percent);
    EXPECT_EQ(0, VEXANET_StopDownloadJpgFile(d));
    EXPECT_NE(0, access(f.path.c_str(), F_OK)) << f.fault;
  }
  std::remove(picture.c_str());
}

// --- playback ---

TEST_F(RemoteFiles, PlaybackPostsEachSecondOnceThenTheEnd) {
  Serve("ch01/08-00-00.vxr", H264(3));  // 150 frames, 5960 ms
  vx::testing::RecordingWindow window;
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "ch01/08-00-00.vxr", 0, 0, &play));
  ASSERT_EQ(0, VEXANET_PlayFileSetMsgHWnd(play, 0x4F0, window.id()));
  Played played;
  ASSERT_EQ(0, VEXANET_SetPlayCallback(play, Played::Callback, reinterpret_cast<uintptr_t>(&played)));
  int out = 0;
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 15, 0, &out));
  EXPECT_EQ(5, out);
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
  ASSERT_TRUE(window.poster().WaitForCount(6, kStateWaitMs));
  std::vector<intptr_t> seconds;
  for (const auto& m : window.poster().Messages()) {
    EXPECT_EQ(0x4F0u, m.message);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(play), m.wparam);
    seconds.push_back(m.lparam);
  }
  EXPECT_EQ(seconds, (std::vector<intptr_t>{1, 2, 3, 4, 5, -1}));
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 14, 0, &out));
  EXPECT_EQ(-1, out);
  // The format first, then every frame once, as the clip has them.
  EXPECT_EQ(150u, played.count());
  EXPECT_EQ(1u, played.formats.size());
  EXPECT_EQ(1u, played.order.front());
  EXPECT_EQ(352u, played.formats[0].width);
  // Codes.
  struct Code {
    int code, value, result;
  } codes[] = {{5, 2, 0}, {6, 2, 0}, {6, 0, -2}, {8, 0, 0}, {7, 0, 0}, {3, 0, -1}, {4, 0, -1},
               {11, 300, 0}, {16, 0, -2}, {0, 0, -2}};
  for (const Code& c : codes) EXPECT_EQ(c.result, VEXANET_ControlPlayFile(play, c.code, c.value, &out)) << c.code;
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 12, 0, &out));
  EXPECT_EQ(300, out);
  EXPECT_EQ(-2, VEXANET_ControlPlayFile(play, 12, 0, nullptr));
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
  EXPECT_EQ(-3, VEXANET_ClosePlayFile(play));
}

// The end messages (lParam -1) a window was posted.
std::vector<vx::testing::PostedMessage> EndMessages(vx::testing::RecordingWindow& window) {
  std::vector<vx::testing::PostedMessage> ends;
  for (const auto& m : window.poster().Messages())
    if (m.lparam == -1) ends.push_back(m);
  return ends;
}

bool EndPosted(vx::testing::RecordingWindow& window, std::size_t count) {
  return WaitUntil([&] { return EndMessages(window).size() >= count; }, kStateWaitMs);
}

// Counts, while it lives, the waits of a playback's play thread at the top of its loop, where it
// is held until it may go on (paused): the library's wait probe names them.
class PlayGateWaits {
 public:
  explicit PlayGateWaits(VEXANET_HANDLE play) {
    const auto owner = reinterpret_cast<std::uintptr_t>(play);
    vx::SetWaitProbeForTesting([this, owner](const char* wait, std::uintptr_t who) {
      if (who == owner && std::strcmp(wait, "play gate") == 0) ++count_;
    });
  }
  ~PlayGateWaits() { vx::SetWaitProbeForTesting({}); }
  PlayGateWaits(const PlayGateWaits&) = delete;
  PlayGateWaits& operator=(const PlayGateWaits&) = delete;
  int count() const { return count_; }

 private:
  std::atomic<int> count_{0};
};

// The end message waits for the player's last picture: while paused it does not come, a seek
// plays to a second end, a stop before the last picture posts none.
TEST_F(RemoteFiles, TheEndFollowsTheLastPictureThroughPauseSeekAndStop) {
  Serve("end.vxr", H264());  // 50 frames
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "end.vxr", 1, window.id(), &play));
  ASSERT_EQ(0, VEXANET_PlayFileSetMsgHWnd(play, 0x7EC, window.id()));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 5, 2, nullptr));
  const auto data_ended = [&] { return PlayedToTheEnd(play); };
  // Pictures past the 10th wait until the test has acted: the data ends (the player never
  // holds more than 40 frames, so it is not held back) with about 40 frames still to show.
  presenter->HoldFrom(10);
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
  ASSERT_TRUE(data_ended());
  ASSERT_TRUE(presenter->WaitHeld(kStateWaitMs));
  {
    PlayGateWaits gate(play);
    ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 3, 0, nullptr));
    presenter->Release();
    EXPECT_LT(presenter->PresentCount(), 50);
    // Paused, the play thread comes to wait at the top of its loop; the end would be posted by
    // that thread only past there, once it had shown the pictures it holds.
    ASSERT_TRUE(WaitUntil([&] { return gate.count() > 0; }, kStateWaitMs));
    EXPECT_TRUE(EndMessages(window).empty());
  }
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 4, 0, nullptr));
  ASSERT_TRUE(EndPosted(window, 1));
  // After the last picture: nothing shows after the end message. A loaded machine may make the
  // player drop late pictures, by design, but never while 25 or fewer wait.
  const int first = EndMessages(window)[0].presents;
  EXPECT_EQ(first, presenter->PresentCount());
  EXPECT_GT(first, 25);
  EXPECT_LE(first, 50);
  // A seek after the end plays the file again, to its own end message.
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 13, 0, nullptr));
  ASSERT_TRUE(EndPosted(window, 2));
  const int second = EndMessages(window)[1].presents;
  EXPECT_EQ(second, presenter->PresentCount());
  EXPECT_GT(second - first, 25);
  EXPECT_LE(second - first, 50);
  // Stopped once the data has ended, before the last picture: no end message. Held as above
  // (a stop would wait for the held picture), then paused, so the stop comes first.
  presenter->HoldFrom(second + 10);
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 13, 0, nullptr));
  ASSERT_TRUE(data_ended());
  ASSERT_TRUE(presenter->WaitHeld(kStateWaitMs));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 3, 0, nullptr));
  presenter->Release();
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 2, 0, nullptr));
  EXPECT_LT(presenter->PresentCount(), second + 50);
  // The stop deletes the player and the close ends the rest: no end message can come later.
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
  EXPECT_EQ(2u, EndMessages(window).size());
}

// The play callback stops and starts a live view whose draw callback asks this playback's
// position: the playback's callbacks run outside its lock, so neither thread waits for the other.
struct TurnsAView {
  VEXANET_HANDLE channel = nullptr;
  decltype(VEXANET_StopView)* stop = nullptr;
  decltype(VEXANET_StartView)* start = nullptr;
  std::atomic<int> frames{0}, failures{0};
  static void Callback(VEXANET_HANDLE, uint32_t type, const uint8_t*, uint32_t, uintptr_t user) {
    auto* self = reinterpret_cast<TurnsAView*>(user);
    // Every 10th frame, so the new view draws in between.
    if (type != 0 || ++self->frames % 10 != 0) return;
    if (self->stop(self->channel) != 0 || self->start(self->channel) != 0) ++self->failures;
  }
};
struct AsksPosition {
  VEXANET_HANDLE play = nullptr;
  decltype(VEXANET_ControlPlayFile)* control = nullptr;
  std::atomic<int> draws{0};
  static void Draw(const VEXA_CANVAS*, const VEXA_PICTURE_SIZE*, uintptr_t user) {
    auto* self = reinterpret_cast<AsksPosition*>(user);
    // A slow draw, so the view's stop comes while one is under way.
    std::this_thread::sleep_for(20ms);
    int pos = 0;
    self->control(self->play, 14, 0, &pos);
    ++self->draws;
  }
};

TEST_F(RemoteFiles, ThePlayCallbackStopsAViewWhoseDrawAsksThePlayback) {
  Serve("turn.vxr", H264(3));  // 150 frames
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"stream\",\"clip\":\"" + ClipDir() +
                         "/stream422.mjpeg\",\"codec\":1,\"width\":320,\"height\":240," +
                         "\"pace_ms\":40,\"start_delay_ms\":0,\"repeat\":500}"));
  vx::testing::RecordingWindow live_window(std::make_shared<vx::testing::RecordingPresenter>());
  vx::testing::RecordingWindow play_window(std::make_shared<vx::testing::RecordingPresenter>());
  VEXANET_CHANNELREQUEST r{};
  r.size = 28;
  r.window = live_window.id();
  r.view = 1;
  r.buffer_count = 3;
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, VEXANET_OpenChannel(server_, 1, &r, &channel));
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "turn.vxr", 1, play_window.id(), &play));
  AsksPosition asks;
  asks.play = play;
  asks.control = VEXANET_ControlPlayFile;
  ASSERT_EQ(0, VEXANET_SetDrawCallback(channel, &AsksPosition::Draw,
                                       reinterpret_cast<uintptr_t>(&asks), nullptr));
  ASSERT_TRUE(WaitUntil([&] { return asks.draws > 0; }, kStateWaitMs));
  TurnsAView turns;
  turns.channel = channel;
  turns.stop = VEXANET_StopView;
  turns.start = VEXANET_StartView;
  ASSERT_EQ(0, VEXANET_SetPlayCallback(play, TurnsAView::Callback,
                                       reinterpret_cast<uintptr_t>(&turns)));
  WithinOrAbort("a play callback stopping a view that asks the playback", 2 * kStateWaitMs, [&] {
    EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 5, 2, nullptr));
    EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
    EXPECT_TRUE(PlayedToTheEnd(play));
    EXPECT_EQ(0, VEXANET_SetPlayCallback(play, nullptr, 0));
    EXPECT_EQ(0, VEXANET_SetDrawCallback(channel, nullptr, 0, nullptr));
    EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
    EXPECT_EQ(0, VEXANET_CloseChannel(channel));
  });
  EXPECT_EQ(150, turns.frames.load());
  EXPECT_EQ(0, turns.failures.load());
}

TEST_F(RemoteFiles, AnotherFormatRebuildsThePlayerAndTellsTheCallback) {
  Serve("a.vxr", H264());
  Serve("b.vxr", "--clip " + ClipDir() + "/stream.mjpeg");
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "a.vxr", 1, window.id(), &play));
  ASSERT_EQ(0, VEXANET_PlayFileSetMsgHWnd(play, 0x7EC, window.id()));
  Played played;
  ASSERT_EQ(0, VEXANET_SetPlayCallback(play, Played::Callback, reinterpret_cast<uintptr_t>(&played)));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 5, 8, nullptr));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
  EXPECT_TRUE(PlayedToTheEnd(play));
  EXPECT_EQ(50u, played.count());
  // The end message comes once the player has shown the pictures, to the last one. At eight
  // times the speed a loaded machine is late and the player drops pictures, by design, but
  // never while 25 frames or fewer wait: never one of the last 26.
  ASSERT_TRUE(EndPosted(window, 1));
  const int shown = EndMessages(window).front().presents;
  EXPECT_EQ(shown, presenter->PresentCount());
  EXPECT_GT(shown, 25);
  EXPECT_LE(shown, 50);
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 2, 0, nullptr));
  ASSERT_EQ(0, VEXANET_PlayFileSetName(play, "b.vxr"));
  VEXA_AVFORMAT f;
  ASSERT_EQ(0, VEXANET_PlayFileGetAVInfo(play, &f));
  EXPECT_EQ(0, std::memcmp(&f.video_fourcc, "MJPG", 4));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
  EXPECT_TRUE(WaitUntil([&] { return played.count() >= 70; }, kStateWaitMs));
  {
    // Not held over the close, which waits for a callback that may want it.
    std::lock_guard lock(played.mutex);
    EXPECT_EQ(2u, played.formats.size());
    if (played.formats.size() == 2) {
      EXPECT_EQ(320u, played.formats[1].width);
      EXPECT_EQ(240u, played.formats[1].height);
    }
    EXPECT_EQ(70u, played.frames.size());
  }
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
}

TEST_F(RemoteFiles, APlayerHoldingOver40FramesStopsTheRequests) {
  Serve("long.vxr", H264(3));
  vx::testing::RecordingWindow window(std::make_shared<vx::testing::RecordingPresenter>());
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByNameEx("127.0.0.1", Port(), "admin", "secret", "long.vxr", 1,
                                        window.id(), &play));
  Played played;
  ASSERT_EQ(0, VEXANET_SetPlayCallback(play, Played::Callback, reinterpret_cast<uintptr_t>(&played)));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 3, 0, nullptr));  // paused: nothing is taken
  // The throttle's 100 ms waits run out only when the test steps them. From here to the close
  // nothing returns early: the receive thread may be waiting on this clock.
  vx::testing::SteppedClock throttle;
  vx::SetDesignedClockForTesting(&throttle);
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
  // Held back: over 40 frames taken, the receive thread waits in the throttle, and through a
  // second of its waits asks for no block. A read would come between two of those waits (the
  // block handed over, the next asked for, its reply taken), and the device logs each read
  // before it answers.
  const auto held_back = [&] { return throttle.WaitSleeper(kStateWaitMs) == vx::DesignedWait(100); };
  bool waiting = held_back();
  EXPECT_TRUE(waiting);
  const std::size_t reads = sim_.LogWith({"\"event\":\"file_read\""}).size();
  const std::size_t held = played.count();
  int waits = 0;
  for (; waiting && waits < 10; ++waits) {
    throttle.Step();
    waiting = held_back();
  }
  EXPECT_TRUE(waiting) << "not held back after step " << waits;
  EXPECT_EQ(reads, sim_.LogWith({"\"event\":\"file_read\""}).size());
  EXPECT_EQ(held, played.count());
  EXPECT_GT(held, 40u);
  EXPECT_LT(held, 60u);
  // The real clock again, then the wait under way runs out.
  vx::SetDesignedClockForTesting(nullptr);
  throttle.Step();
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 5, 16, nullptr));
  EXPECT_EQ(0, VEXANET_ControlPlayFile(play, 4, 0, nullptr));
  EXPECT_TRUE(PlayedToTheEnd(play));
  EXPECT_EQ(150u, played.count());
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
}

// The saving's record callback: refuses at once, or starts a new file at the second key frame.
struct Saver {
  bool refuse = false;
  std::string next;
  int calls = 0;
  static int Callback(VEXANET_HANDLE, VEXANET_RECORDINFO* info, const VEXANET_FRAMEHEAD*,
                      uintptr_t user) {
    auto* self = reinterpret_cast<Saver*>(user);
    if (self->refuse) return 1;
    if (++self->calls == 2) {
      info->new_file = 1;
      std::snprintf(info->file_name, sizeof info->file_name, "%s", self->next.c_str());
    }
    return 0;
  }
};

TEST_F(RemoteFiles, SavingWhilePlayingKeepsTheFrames) {
  Serve("save.vxr", H264());
  const auto clip = Lines(ClipDir() + "/stream.h264.framemd5");
  struct Case {
    bool callback, refuse;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    VEXANET_HANDLE play = nullptr;
    ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "save.vxr", 0, 0, &play));
    Saver saver;
    saver.refuse = c.refuse;
    saver.next = Temp("saved_next");
    const std::string path = Temp("saved");
    ASSERT_EQ(0, VEXANET_PlaySaveFile(play, 1, path.c_str(), c.callback ? Saver::Callback : nullptr,
                                      reinterpret_cast<uintptr_t>(&saver)));
    ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
    EXPECT_TRUE(PlayedToTheEnd(play));
    EXPECT_EQ(0, VEXANET_StopPlaySave(play));
    EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
    if (!c.callback) {
      EXPECT_EQ(clip, FrameMd5(path + ".asf"));
    } else if (c.refuse) {
      EXPECT_TRUE(FrameMd5(path + ".asf").empty());
    } else {
      EXPECT_EQ(std::vector<std::string>(clip.begin(), clip.begin() + 25), FrameMd5(path + ".asf"));
      EXPECT_EQ(std::vector<std::string>(clip.begin() + 25, clip.end()), FrameMd5(saver.next + ".asf"));
    }
    std::remove((path + ".asf").c_str());
    std::remove((saver.next + ".asf").c_str());
  }
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "save.vxr", 0, 0, &play));
  EXPECT_EQ(-4, VEXANET_PlaySaveFile(play, 3, Temp("x").c_str(), nullptr, 0));
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
}

TEST_F(RemoteFiles, AJpegPictureIsShownStretchedOverTheWindow) {
  const std::string picture = Temp("red.jpg");
  ASSERT_EQ(0, std::system(("convert -size 64x48 xc:#ff0000 -quality 95 " + picture).c_str()));
  Files("\"files\":{\"red.jpg\":\"" + picture + "\"}");
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  VEXANET_HANDLE jpg = nullptr;
  ASSERT_EQ(0, VEXANET_PlayJpgFile(server_, "red.jpg", window.id(), &jpg));
  int width = 0, height = 0;
  // Each call waits the scaled 3 s; a loaded machine may need several.
  int info = -1;
  for (int i = 0; i < 100 && info != 0; ++i) info = VEXANET_GetJpgFileInfo(jpg, &width, &height);
  ASSERT_EQ(0, info);
  EXPECT_EQ(64, width);
  EXPECT_EQ(48, height);
  const auto frame = presenter->LastFrame();
  EXPECT_EQ(vx::SurfaceKind::kRgb32, frame.kind);
  EXPECT_EQ(704, frame.width);
  EXPECT_EQ(576, frame.height);
  EXPECT_EQ((vx::ScreenRect{0, 0, 704, 576}), frame.dest);
  for (int at : {0, 352 * 4 + 288 * 704 * 4, (704 * 576 - 1) * 4}) {
    EXPECT_LT(frame.bytes[at], 8);       // blue
    EXPECT_LT(frame.bytes[at + 1], 8);   // green
    EXPECT_GT(frame.bytes[at + 2], 247); // red
  }
  EXPECT_EQ(0, VEXANET_ClosePlayJpgFile(jpg));
  // A picture that never comes: -1 after the (scaled) 30 steps.
  Files(R"("hold_reads":true)");
  ASSERT_EQ(0, VEXANET_PlayJpgFile(server_, "red.jpg", window.id(), &jpg));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, VEXANET_GetJpgFileInfo(jpg, nullptr, nullptr));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(0, VEXANET_ClosePlayJpgFile(jpg));
  Files(R"("release":true)");
  std::remove(picture.c_str());
}

TEST_F(RemoteFiles, PlaybackCapturesItsPictureAndKeepsTheDisplaySettings) {
  Serve("a.vxr", H264());
  // Without a player: no picture, no added windows; the settings are kept.
  VEXANET_HANDLE bare = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "a.vxr", 0, 0, &bare));
  VEXAPLAYER_DISPLAY none = nullptr;
  EXPECT_EQ(-1, VEXANET_PlayCaptureImage(bare, 1, 80, Temp("none.jpg").c_str()));
  EXPECT_EQ(-1, VEXANET_PlayFileAddDisplayWnd(bare, 1, &none));
  int on = 0;
  EXPECT_EQ(0, VEXANET_PlayFileSetVerticalFlip(bare, 1, nullptr));
  EXPECT_EQ(0, VEXANET_PlayFileGetVerticalFlip(bare, &on, nullptr));
  EXPECT_EQ(1, on);
  EXPECT_EQ(0, VEXANET_PlayFileSetEnhance(bare, 1));
  EXPECT_EQ(0, VEXANET_PlayFileGetEnhance(bare, &on));
  EXPECT_EQ(1, on);
  EXPECT_EQ(0, VEXANET_ClosePlayFile(bare));

  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter),
      second(std::make_shared<vx::testing::RecordingPresenter>());
  VEXANET_HANDLE play = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileByName(server_, "a.vxr", 1, window.id(), &play));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 1, 0, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return presenter->PresentCount() > 0; }, kStateWaitMs));
  ASSERT_EQ(0, VEXANET_ControlPlayFile(play, 3, 0, nullptr));
  VEXA_AVFORMAT f;
  ASSERT_EQ(0, VEXANET_PlayFileGetAVInfo(play, &f));
  // The shown picture as JPEG and BMP, at the file's size (ImageMagick reads both).
  const struct {
    int type;
    const char* name;
  } captures[] = {{1, "capture.jpg"}, {0, "capture.bmp"}};
  for (const auto& c : captures) {
    SCOPED_TRACE(c.name);
    const std::string path = Temp(c.name);
    ASSERT_EQ(0, VEXANET_PlayCaptureImage(play, c.type, 90, path.c_str()));
    const std::string size = vx::testing::CommandOutput("identify -format %wx%h " + path);
    EXPECT_EQ(std::to_string(f.width) + "x" + std::to_string(f.height), size);
    std::remove(path.c_str());
  }
  EXPECT_EQ(-18, VEXANET_PlayCaptureImage(play, 1, 90, "/nonexistent/dir/x.jpg"));
  // A second window shows the stream until it is removed; the rectangle and mirror apply.
  VEXAPLAYER_DISPLAY added = nullptr;
  ASSERT_EQ(0, VEXANET_PlayFileAddDisplayWnd(play, second.id(), &added));
  EXPECT_NE(nullptr, added);
  VEXA_RECT rect{0, 0, 64, 48};
  EXPECT_EQ(0, VEXANET_PlayFileSetDisplayRect(play, 1, &rect, added));
  EXPECT_EQ(0, VEXANET_PlayFileSetHorizontalMirror(play, 1, added));
  EXPECT_EQ(0, VEXANET_PlayFileGetHorizontalMirror(play, &on, added));
  EXPECT_EQ(1, on);
  EXPECT_EQ(0, VEXANET_PlayFileRefreshWnd(play, added));
  EXPECT_EQ(0, VEXANET_PlayFileRemoveDisplayWnd(play, added));
  EXPECT_EQ(-1, VEXANET_PlayFileRemoveDisplayWnd(play, added));
  EXPECT_EQ(0, VEXANET_ClosePlayFile(play));
}

}  // namespace
