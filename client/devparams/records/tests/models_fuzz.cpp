// Each model's load from any bytes and any copied length.
#include <cstring>
#include <vector>

#include "devparams/maintenance_model.h"
#include "devparams/network_model.h"
#include "devparams/user_model.h"
#include "devparams/wifi_model.h"
#include "devparams/system_model.h"

using namespace devparams;

extern "C" int LLVMFuzzerTestOneInput(const vx::u8* data, std::size_t size) {
  if (size < 2) return 0;
  const int copied = int(data[0]) * 2 - 8;  // also below zero and past the record
  const int which = data[1] % 7;
  data += 2;
  size -= 2;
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
      NtpView v = LoadNtp(r, copied, {1, 13, 25});
      (void)PlanTimeApply(&r, TimeChoice::kKeep, v.zone_selection, 13, v.server, u"s", {});
      break;
    }
    case 3: {
      NetworkBlock b;
      PppoeRecord p;
      take(b);
      take(p);
      NetworkModel m;
      m.Load(b, copied, p, copied);
      NetworkForm f = m.Shown();
      if (m.Validate(f, true) == NetCheck::kValid) (void)m.Plan(f);
      break;
    }
    case 4: {
      WifiRecord r;
      take(r);
      const WifiView v = LoadWifi(r);
      WifiEdit e;
      e.key_format = v.key_format;
      e.key = WepKey(r, v.key_format, v.default_key) + u"0";
      (void)StoreWifi(r, v, e);
      break;
    }
    case 5: {
      DeviceUserTable t;
      take(t);
      UserTableModel m;
      m.Load(t, copied);
      (void)m.Notes();
      UserEdit e{m.Entry(3).name.text, u"p", u"p"};
      if (m.Check(3, e) == UserCheck::kValid) (void)m.Store(3, e);
      break;
    }
    default: {
      std::vector<char> item(data, data + size);
      item.push_back(0);
      VEXANET_UPGRADEPROGRESS p{};
      if (size >= 4) std::memcpy(&p.phase, data, 4);
      if (size >= 8) std::memcpy(&p.total_percent, data + 4, 4);
      p.item = size % 2 ? item.data() : nullptr;
      (void)ViewOf(CopyReport(p));
      break;
    }
  }
  return 0;
}
