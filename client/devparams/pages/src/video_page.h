// The audio and video page: per channel the camera name, the encoding, audio and its input, the
// channel's live picture, and two panels in one area below it: the picture adjustment (four
// sliders that send while they move, paced, and the device's defaults) and the sensor (flip,
// mirror and mains frequency, each change sent at once).
#pragma once

#include "alarm_page.h"
#include "channel_preview.h"
#include "devparams/slider_sends.h"
#include "devparams/video_model.h"
#include "sliders.h"
#include "vx/ui/video_wnd.h"

namespace devparams {

// A panel of the page: bound to the page's device and channel, told the sheet's notice.
class CVideoPanel : public vx::ui::CRTDialog {
 public:
  CVideoPanel(int template_id, CVexaSetDlg& sheet) : CRTDialog(template_id), sheet_(sheet) {}
  void SetDevice(std::weak_ptr<devices::CDevice> device) { device_ = std::move(device); }
  // Stores the channel; a visible panel loads it.
  void SetChannel(int channel);
  virtual void Load() = 0;
  int Channel() const { return channel_; }

 protected:
  std::shared_ptr<devices::CDevice> Device() const { return device_.lock(); }
  // A set; a success sets the sheet's unsaved notice (modifies). A failure is told once, not
  // at every step of a drag: again only after a set went through or the panel loaded.
  bool Send(vx::u32 code, const void* data, int size, bool modifies = true);
  CVexaSetDlg& sheet_;
  int channel_ = -1;
  bool failure_told_ = false;

 private:
  std::weak_ptr<devices::CDevice> device_;
};

class CVexaSetVParamDlg : public CVideoPanel {
 public:
  enum : int { kTemplate = 427, kFirstSlider = 1070, kFirstNumber = 1108, kDefault = 1063 };
  explicit CVexaSetVParamDlg(CVexaSetDlg& sheet);
  std::string GetTemplateName() const override { return "IDD_VEXASET_VPARAM_DLG"; }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void Load() override;
  // The four sliders' values to the device.
  void Apply();
  void OnDefault();

  vx::ui::CNotifySlider& Slider(int i) { return sliders_[std::size_t(i)]; }
  const PictureParamRecord& Record() const { return record_; }
  // The clock the sends are paced by (the system's unless a test gives its own).
  static void SetClock(vx::Clock* clock);

 protected:
  void BindControls() override;

 private:
  void Show(const PictureValues& values);
  std::array<vx::ui::CNotifySlider, 4> sliders_;
  PictureParamRecord record_{};
  SliderSends sends_;
};

class CVexaSetVCmosDlg : public CVideoPanel {
 public:
  enum : int { kTemplate = 428, kFlip = 484, kMirror = 485, kFrequency = 486 };
  explicit CVexaSetVCmosDlg(CVexaSetDlg& sheet) : CVideoPanel(kTemplate, sheet) {}
  std::string GetTemplateName() const override { return "IDD_VEXASET_VCMOS_DLG"; }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void Load() override;
};

class CVexaSetVideoDlg : public CAlarmPage {
 public:
  enum : int {
    kNameLabel = 356, kName = 357, kApplyName = 359, kRateMode = 1112, kSize = 1059,
    kKeyInterval = 1065, kFrameRate = 1066, kMaxBitrate = 1067, kQuality = 1068,
    kApplyEncoding = 1062, kAudio = 1074, kLineIn = 1405, kMicrophone = 1404, kApplyAudio = 1063,
    kPreview = 1123, kImageSettings = 554, kCmosSettings = 555, kPanelArea = 561,
  };
  explicit CVexaSetVideoDlg(CVexaSetDlg& sheet);
  ~CVexaSetVideoDlg() override;

  BOOL OnInitDialog() override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnDestroy() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void EndWork() override { StopPreview(); }
  void LoadChannel(int channel);
  void ApplyEncoding();
  void ApplyAudio();
  void ApplyName();
  void StopPreview() { preview_run_.Stop(); }

  bool PreviewOpen() const { return preview_run_.Running(); }
  vx::ui::VideoWnd& Preview() { return preview_; }
  CVexaSetVParamDlg& PicturePanel() { return picture_; }
  CVexaSetVCmosDlg& SensorPanel() { return sensor_; }
  const VideoEncodeRecord& Encode() const { return encode_; }

 protected:
  void BindControls() override;
  void Select(int index) override { LoadChannel(index); }

 private:
  void FillRateModes();
  void ShowEncode(const EncodeView& view);
  void FollowRateMode();
  void ShowPanel(int check);

  vx::ui::VideoWnd preview_;
  CVexaSetVParamDlg picture_;
  CVexaSetVCmosDlg sensor_;
  ChannelPreview preview_run_;
  DeviceInfo info_{};
  bool ntsc_ = false;
  std::vector<SizeItem> sizes_;
  ChannelNameRecord name_{};
  FieldText shown_name_;
  VideoEncodeRecord encode_{};
  AudioEncodeRecord audio_{};
  u32 audio_input_ = 0;
  bool name_settable_ = false, encode_settable_ = false, audio_settable_ = false;
};

void RegisterVideoTemplates(const vx::ui::DialogTemplate& base);

}  // namespace devparams
