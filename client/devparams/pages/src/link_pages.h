// The pages of a channel's alarm link record: video loss, and motion detection with its area,
// sensitivity and the channel's live picture under the grid of detection cells.
#pragma once

#include "channel_preview.h"
#include "grid_area.h"
#include "record_page.h"
#include "sliders.h"
#include "vx/ui/video_wnd.h"

namespace devparams {

// A channel's AlarmLinkRecord under its get and set codes, with the channel buttons.
class CLinkPage : public CRecordPage<AlarmLinkRecord> {
 public:
  CLinkPage(int template_id, int title_string, CVexaSetDlg& sheet, vx::u32 get, vx::u32 set,
            int apply_id);

  void Load() override;
  virtual void LoadChannel(int channel);
  void Apply() override;

  const AlarmLinkRecord& Record() const { return record_; }

 protected:
  void Select(int index) override { LoadChannel(index); }
  // The kinds 4 .. 6 hide TFTP and client end on the motion page only.
  virtual bool HidesTftpAndClient(const DeviceInfo&) const { return false; }

 private:
  vx::u32 get_, set_;
};

class CVexaSetVLostDlg : public CLinkPage {
 public:
  enum : int { kSet = 1159 };
  explicit CVexaSetVLostDlg(CVexaSetDlg& sheet);
};

class CVexaSetMotionDlg : public CLinkPage {
 public:
  enum : int {
    kPreview = 1008, kSlider = 402, kLow = 403, kHigh = 404, kClear = 1119, kSelectAll = 1229,
    kShowGrids = 1317, kApplyArea = 1264, kApplySchedule = 1273,
  };
  explicit CVexaSetMotionDlg(CVexaSetDlg& sheet);
  ~CVexaSetMotionDlg() override;

  BOOL OnInitDialog() override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnDestroy() override;
  void OnLButtonDown(UINT flags, vx::ui::CPoint point) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void EndWork() override { StopPreview(); }
  void LoadChannel(int channel) override;
  void ApplyArea();
  void StopPreview();

  vx::ui::CGridAreaDlg& Grid() { return grid_; }
  vx::ui::VideoWnd& Preview() { return preview_; }
  vx::ui::CNotifySlider& Slider() { return slider_; }
  bool PreviewOpen() const { return preview_run_.Running(); }
  const MotionAreaRecord& Area() const { return area_; }

 protected:
  void BindControls() override;
  bool HidesTftpAndClient(const DeviceInfo& info) const override;

 private:
  vx::ui::CGridAreaDlg grid_;
  vx::ui::VideoWnd preview_;
  vx::ui::CNotifySlider slider_;
  MotionAreaRecord area_{};
  bool area_settable_ = false;
  ChannelPreview preview_run_;
};

void RegisterLinkTemplates(const vx::ui::DialogTemplate& motion, const vx::ui::DialogTemplate& vlost);

}  // namespace devparams
