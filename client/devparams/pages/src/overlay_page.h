// The video overlay page: per channel the on-screen display (time, bit rate, title), one cover
// area placed with a frame over the channel's live picture, and a logo taken from a bitmap
// file, previewed, and sent only when the client's bitmap reader takes it.
#pragma once

#include "alarm_page.h"
#include "area_frame.h"
#include "channel_preview.h"
#include "devparams/overlay_model.h"
#include "simple_controls.h"
#include <QImage>

#include "vx/ui/video_wnd.h"

namespace devparams {

// The logo's preview: the bitmap scaled by min(174 / width, 120 / height, 1), never enlarged,
// its frame sized to the drawn picture at its place; without a picture the template's frame.
class CLogoPreview : public vx::ui::CStatic {
 public:
  static constexpr int kMaxWidth = 174, kMaxHeight = 120;
  void SetPicture(QImage picture);
  const QImage& Picture() const { return picture_; }
  void OnPaint(vx::ui::CDC& dc) override;

 private:
  QImage picture_;
  vx::ui::CRect empty_;  // the template's frame, in the parent's coordinates
  bool placed_ = false;
};

class CVexaSetVProcDlg : public CAlarmPage {
 public:
  enum : int {
    kTime = 1077, kTimeFormat = 1079, kTimeX = 1081, kTimeY = 1080, kTimeColour = 392,
    kBitrate = 1078, kBitrateX = 1083, kBitrateY = 1082, kBitrateColour = 393,
    kTitle = 1296, kTitleText = 1085, kTitleXLabel = 1525, kTitleX = 1089, kTitleYLabel = 1526,
    kTitleY = 1088, kTitleColour = 394, kApplyOsd = 1100, kOsdNote = 1459,
    kLogo = 1102, kLogoX = 1105, kLogoY = 1106, kLogoFile = 1103, kBrowse = 1104,
    kLogoPreview = 1107, kLogoSize = 1356, kLogoNote = 502, kLogoMax = 1358, kApplyLogo = 1101,
    kCover = 1121, kApplyCover = 1122, kCoverNote = 1360, kPreview = 1123,
  };
  explicit CVexaSetVProcDlg(CVexaSetDlg& sheet);
  ~CVexaSetVProcDlg() override;

  BOOL OnInitDialog() override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnDestroy() override;
  void OnLButtonDown(UINT flags, vx::ui::CPoint point) override;
  void OnRButtonDown(UINT flags, vx::ui::CPoint point) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void EndWork() override { StopPreview(); }
  void LoadChannel(int channel);
  void ApplyOsd();
  void ApplyCover();
  void ApplyLogo();
  // The file's bitmap as the logo to send, previewed; a file that is not one is refused.
  void LoadLogoFile(const std::u16string& path);
  void StopPreview() { preview_run_.Stop(); }

  bool PreviewOpen() const { return preview_run_.Running(); }
  vx::ui::CAreaFrameDlg& Frame() { return frame_; }
  vx::ui::CMyCrComboBox& Colours(int i) { return colours_[std::size_t(i)]; }
  bool LogoTooLarge() const { return logo_.check == LogoFileCheck::kTooLarge; }
  const LogoFile& Logo() const { return logo_; }
  const CLogoPreview& LogoPreview() const { return logo_preview_; }
  // The colour the logo's size label is drawn in.
  COLORREF SizeLabelColour() const { return size_label_.GetTextColor(); }

 protected:
  void BindControls() override;
  void Select(int index) override { LoadChannel(index); }

 private:
  void FollowChecks();
  void PictureSize(devices::CDevice& device, u32& width, u32& height) const;
  void Refuse(u32 text, int focus);

  vx::ui::VideoWnd preview_;
  vx::ui::CAreaFrameDlg frame_;
  std::array<vx::ui::CMyCrComboBox, 3> colours_;
  ChannelPreview preview_run_;
  DeviceInfo info_{};
  OsdRecord osd_{};
  OsdView osd_view_;
  LogoRecord logo_head_{};
  CoverAreaRecord cover_{};
  bool osd_settable_ = false, logo_settable_ = false, cover_settable_ = false;
  LogoFile logo_;
  std::u16string logo_path_;
  vx::ui::CClearStatic size_label_, osd_note_, logo_note_;
  CLogoPreview logo_preview_;
};

void RegisterOverlayTemplate(const vx::ui::DialogTemplate& base);

}  // namespace devparams
