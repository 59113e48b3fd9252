// Each model's load from any bytes and any copied length.
#include <cstring>
#include <memory>
#include <vector>

#include "devparams/alarm_model.h"
#include "devparams/disk_model.h"
#include "devparams/maintenance_model.h"
#include "devparams/network_model.h"
#include "devparams/overlay_model.h"
#include "devparams/system_model.h"
#include "devparams/terminal_model.h"
#include "devparams/user_model.h"
#include "devparams/video_model.h"
#include "devparams/wifi_model.h"

using namespace devparams;

// Turns one fuzz input into a call of one model. The first byte becomes the reported length, the
// second picks the model, and the remaining bytes fill that model's records. Most branches then
// feed the loaded view into the matching store, so damaged values travel the whole way through.
// Results are discarded: a run looks for crashes and sanitizer reports, not for right answers.
extern "C" int LLVMFuzzerTestOneInput(const vx::u8* data, std::size_t size) {
  if (size < 2) return 0;
  // A byte of 0 gives -8, 4 gives 0 and 255 gives 502.
  const int copied = int(data[0]) * 2 - 8;  // also below zero and past the record
  // The values 3 and 16 have no case of their own and share the default branch.
  const int which = data[1] % 17;
  data += 2;
  size -= 2;
  // Zeroing first keeps a run repeatable when the input is shorter than the record. Every call
  // copies from the start of the same data, so two records taken in one branch begin with the same
  // bytes.
  auto take = [&](auto& record) {
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, data, std::min(size, sizeof record));
  };
  switch (which) {
    case 0: {
      DeviceBlock b;
      take(b);
      DeviceBlockModel m;
      m.Load(b, copied);
      (void)m.Store(m.name.text + u"x", m.language);
      break;
    }
    case 1: {
      DeviceTimeRecord r;
      take(r);
      (void)LoadDeviceTime(r, copied);
      break;
    }
    case 2: {
      NtpRecord r;
      take(r);
      // With three zone codes, the record's own code can easily match none, which sends an
      // unmatched selection on to the plan.
      NtpView v = LoadNtp(r, copied, {1, 13, 25});
      (void)PlanTimeApply(&r, TimeChoice::kKeep, v.zone_selection, 13, v.server, u"s", {});
      break;
    }
    case 4: {
      AlarmLinkRecord r;
      take(r);
      std::vector<Note> notes;
      (void)StoreLink(r, LoadLink(r, notes), copied);
      break;
    }
    case 5: {
      MotionAreaRecord r;
      take(r);
      std::vector<Note> notes;
      (void)StoreMotionArea(r, LoadMotionArea(r, notes));
      break;
    }
    case 6: {
      ProbeAlarmRecord r;
      take(r);
      std::vector<Note> notes;
      const ProbeView v = LoadProbe(r, notes);
      std::array<u8, 4> presets{};
      // A preset that yields no byte goes on as 0, so the store runs for every input.
      for (std::size_t i = 0; i < 4; ++i) presets[i] = PresetByte(v.preset_on[i], v.presets[i]).value_or(0);
      (void)StoreProbe(r, v, presets, v.name.text + u"\u4e2d", copied);
      break;
    }
    case 7: {
      AlarmOutputRecord r;
      take(r);
      std::vector<Note> notes;
      const OutputView v = LoadOutput(r, notes);
      (void)StoreOutput(r, v.table, v.name, v.name.text + u"x");
      break;
    }
    case 8: {
      SnapScheduleRecord r;
      take(r);
      std::vector<Note> notes;
      SnapView v = LoadSnapSchedule(r, notes);
      v.interval = SpinStep(Spin::kSnapInterval, v.interval, copied & 1);
      (void)StoreSnapSchedule(r, v);
      (void)CountNotice(int(r.interval_seconds), int(r.destination), copied);
      break;
    }
    case 9: {
      RecordOptionRecord r;
      take(r);
      (void)StoreRecordOption(r, copied & 1);
      break;
    }
    case 10: {
      NetworkBlock b;
      PppoeRecord p;
      take(b);
      take(p);
      NetworkModel m;
      m.Load(b, copied, p, copied);
      NetworkForm f = m.Shown();
      // Plan is reached only with a form that Validate accepts, the order a caller has to keep.
      if (m.Validate(f, true) == NetCheck::kValid) (void)m.Plan(f);
      break;
    }
    case 11: {
      WifiRecord r;
      take(r);
      const WifiView v = LoadWifi(r);
      WifiEdit e;
      e.key_format = v.key_format;
      // The added character makes the key differ from the stored one, so the store sees an edit.
      e.key = WepKey(r, v.key_format, v.default_key) + u"0";
      (void)StoreWifi(r, v, e);
      break;
    }
    case 12: {
      DeviceUserTable t;
      take(t);
      UserTableModel m;
      m.Load(t, copied);
      (void)m.Notes();
      UserEdit e{m.Entry(3).name.text, u"p", u"p"};
      if (m.Check(3, e) == UserCheck::kValid) (void)m.Store(3, e);
      break;
    }
    case 13: {
      StorageInfoRecord r;
      take(r);
      if (const auto n = DiskButtons(r))
        for (int d = -1; d <= *n; ++d) (void)DiskRows(r, d);
      (void)PartitionRequest(copied, r.disk_count, r.disks[0].partition_count);
      break;
    }
    case 14: {
      auto list = std::make_unique<PtzProtocolList>();
      take(*list);
      // The length passed spans -128 to 8032, from below zero to well past eighty names of 32
      // bytes.
      const auto names = ProtocolNames(*list, copied * 16);
      PtzChannelRecord ptz{};
      // front() and back() are undefined on an empty vector, and a short length can leave no
      // names.
      if (!names.empty()) {
        // A name as long as the field is copied without a terminator, so the lookup below also
        // meets an unterminated protocol.
        std::memcpy(ptz.protocol, names.back().data(), std::min(names.back().size(), sizeof ptz.protocol));
        (void)StorePtz(ptz, names.front(), 1, 2);
      }
      (void)ProtocolIndex(names, ptz);
      SerialPortRecord serial;
      take(serial);
      (void)StoreSerial(LoadSerial(serial));
      break;
    }
    case 15: {
      const LogoFile f = CheckLogoFile(std::vector<vx::u8>(data, data + size));
      OsdRecord osd;
      take(osd);
      const OsdView v = LoadOsd(osd);
      (void)StoreOsd(osd, v, v.title.text + u"x");
      VideoEncodeRecord encode;
      take(encode);
      // The remainder keeps the sign of copied, so -8 gives -1 and negative kinds are tried too.
      // Load and store get the same kind, because the selected size is an index into this list.
      const auto sizes = PictureSizes(copied % 7, copied & 1);
      const EncodeView e = LoadEncode(encode, sizes, copied % 7);
      (void)StoreEncode(encode, {e.mode, e.size, e.key_interval, e.frame_rate, e.max_bitrate, e.quality}, sizes,
                        copied & 1, copied % 7);
      (void)f;
      break;
    }
    default: {
      std::vector<char> item(data, data + size);
      // The input has no terminator of its own, and item is passed as a bare pointer.
      item.push_back(0);
      VEXANET_UPGRADEPROGRESS p{};
      if (size >= 4) std::memcpy(&p.phase, data, 4);
      if (size >= 8) std::memcpy(&p.total_percent, data + 4, 4);
      // An odd size passes the text and an even one a null pointer, so CopyReport meets both.
      p.item = size % 2 ? item.data() : nullptr;
      (void)ViewOf(CopyReport(p));
      break;
    }
  }
  return 0;
}
