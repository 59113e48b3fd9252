/*
 * Runs the player's main window: four video panes, each with an engine player, an information bar
 * and a WindowState under the same index. Buttons, sliders, panes and the engine report through
 * messages to WindowProc, which passes them to OnButton, SelectWindow or the layout code. Playback
 * commands go to the selected panes, while current_ names the pane that sound and the moving
 * slider follow. After a change, SelectWindow with by_user FALSE brings buttons, times and slider
 * back in line with the state. The controls exist from OnInitDialog to OnDestroy, so code outside
 * that span has to test for null.
 */
#include "player/main_dlg.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "player/app.h"
#include "player/snapshot.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "player/texts.h"
#include "popup_menu.h"
#include "recording/record_folders.h"
#include "skin_loaders.h"
#include "client_base/text.h"
#include "vx/ui/system.h"

namespace player {

using namespace vx::ui;

namespace {

constexpr vx::u32 kSkin = 157, kPlainFace = 176, kCaptionFace = 193, kSearchFace = 210;
constexpr vx::u32 kEdgeTop = 213, kEdgeBottom = 214, kWindowIcon = 128;
constexpr UINT kEnterCommand = 32771;  // in the accelerator table only: Enter does nothing
constexpr int kPositionSlider = 901, kVolumeSlider = 902;
const CRect kSkinWall(8, 25, 714, 603);

struct ButtonRow {
  int id, x, y;
  vx::u32 glyph;
  int tip;
};
// The 18 plain buttons, in the order they are made.
constexpr ButtonRow kPlainButtons[] = {
    {701, 5, 626, 153, 1},    {702, 33, 626, 163, 2},   {703, 61, 626, 167, 3},   {705, 89, 626, 154, 4},
    {801, 180, 626, 158, 5},  {802, 208, 626, 160, 6},  {803, 236, 626, 159, 7},  {804, 264, 626, 169, 8},
    {805, 292, 626, 151, 9},  {806, 320, 626, 152, 10}, {807, 348, 626, 155, 11}, {808, 374, 626, 156, 12},
    {810, 402, 626, 150, 14}, {811, 430, 626, 164, 15}, {851, 612, 626, 201, 20}, {852, 639, 626, 211, 31},
    {853, 666, 626, 212, 32}, {854, 693, 626, 220, 37},
};
// Indexed by pane. The ids have a gap, so pane 3 is 705 and cannot be found by adding to 701.
constexpr int kChannelButtons[4] = {701, 702, 703, 705};

const char16_t kStopText[] = u"\u3017";

bool KeyDownNow(int key) {
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  return key == VK_SHIFT ? bool(m & Qt::ShiftModifier) : key == VK_CONTROL ? bool(m & Qt::ControlModifier) : false;
}

// The bytes of a name the engine's fields hold before their terminator.
constexpr std::size_t kEngineNameBytes = 259;

// Names as the engine takes them: narrow, in the narrow-text code page, whole. A name over the
// engine's 259 bytes is handed on whole too, and the engine skips it: cut, it could name another
// file than the one chosen.
std::vector<std::string> EngineNames(const std::vector<std::u16string>& names) {
  std::vector<std::string> out;
  for (const std::u16string& n : names) {
    // Four bytes a UTF-16 unit hold the name in any narrow code page.
    std::string narrow = vx::ui::WideToMbcs(n, 0, 4 * n.size());
    if (!narrow.empty()) out.push_back(std::move(narrow));
  }
  return out;
}

// A name as the bars show it: one over the engine's 259 bytes is cut to them (on a character
// boundary); a name that fits, or has no narrow form, is shown as it is.
std::u16string ShownName(const std::u16string& name) {
  if (vx::ui::WideToMbcs(name, 0, 4 * name.size()).size() <= kEngineNameBytes) return name;
  return vx::ui::MbcsToWide(vx::ui::WideToMbcs(name, 0, kEngineNameBytes), 0, kEngineNameBytes + 1);
}

// Folds ASCII letters only: "Clip.JPG" gives ".jpg". Everything after the last dot is returned, so
// "a.b/clip" gives ".b/clip", which matches no picture type.
std::u16string LowerExtension(const std::u16string& name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return {};
  std::u16string e = name.substr(dot);
  for (char16_t& c : e)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return e;
}

}  // namespace

std::function<bool(int)> CVexaPlayerDlg::key_down = KeyDownNow;
std::function<vx::SystemTime()> CVexaPlayerDlg::clock = vx::LocalTimeNow;

std::u16string TimeText(vx::u32 seconds) {
  char text[32];
  // 3725 seconds give 01:02:05. Hours are not wrapped at 24; the largest value prints as
  // 1193046:28:15, well inside the buffer.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return vx::ui::MbcsToWide(std::string_view(text), 0, std::size_t(32));
}

void RegisterPlayerTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterVideoTemplates();
  DialogTemplate main;
  main.id = CVexaPlayerDlg::kTemplateId;
  main.name = "IDD_VEXAPLAYER_DIALOG";
  main.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  main.caption = u"Vexa Player";
  main.cx = 481, main.cy = 546;
  RegisterDialogTemplate(main);
  RegisterSearchTemplate();
  RegisterAccelerators({CVexaPlayerDlg::kTemplateId, main.name, {{FVIRTKEY, VK_RETURN, kEnterCommand}}});
}

// The comma expression registers the templates before the base class is given the id of one of
// them. Pane 0 starts out selected, so commands have a target from the beginning.
CVexaPlayerDlg::CVexaPlayerDlg() : CPlayerDialog((RegisterPlayerTemplates(), kTemplateId)) {
  state_[0].selected = TRUE;
}

CVexaPlayerDlg::~CVexaPlayerDlg() = default;

CRTBitmapButton* CVexaPlayerDlg::Button(int id) const {
  for (const auto& b : slots_)
    if (b && b->GetDlgCtrlID() == id) return b.get();
  return nullptr;
}

// Takes the first free slot; when none is left the button is simply not made. The tip id is
// remembered so that ApplyLanguage can set the text again in another language.
void CVexaPlayerDlg::AddButton(int id, int x, int y, vx::u32 glyph, vx::u32 face, BOOL toggle, int tip) {
  auto slot = std::find(slots_.begin(), slots_.end(), nullptr);
  if (slot == slots_.end()) return;
  *slot = std::make_unique<CRTBitmapButton>();
  (*slot)->Create(x, y, id, glyph, this, face, toggle, 1.0, 1.0);
  AddToolText(*tips_, slot->get(), tip);
  button_tips_.push_back({id, tip});
}

BOOL CVexaPlayerDlg::OnInitDialog() {
  CPlayerDialog::OnInitDialog();
  ModifyStyle(WS_CAPTION, WS_MINIMIZEBOX);
  icon_ = LoadSkinIcon(kWindowIcon);
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  accelerators_ = LoadAccelerators(GetTemplateName());
  background_.SetFixedWall(kSkinWall);
  background_.SetFixedTitle(CRect(5, 4, 21, 20));
  background_.Attach(this, kSkin, -1, -1, TRUE);
  // Must exist before the first AddButton, which uses it without a test.
  tips_ = std::make_unique<CRTToolTip>();
  tips_->Create(this);
  for (const ButtonRow& b : kPlainButtons) AddButton(b.id, b.x, b.y, b.glyph, kPlainFace, FALSE, b.tip);
  AddButton(809, 458, 626, 165, kPlainFace, TRUE, 13);
  AddButton(813, 660, 1, 192, kCaptionFace, FALSE, 17);
  AddButton(812, 688, 1, 168, kCaptionFace, FALSE, 16);
  AddButton(1101, 715, 311, 209, kSearchFace, TRUE, 27);
  position_.Create(57, 605, kPositionSlider, 162, 161, this, 1.0, 1.0);
  AddToolText(*tips_, &position_, 18);
  volume_.Create(486, 632, kVolumeSlider, 198, 199, this, 1.0, 1.0);
  AddToolText(*tips_, &volume_, 19);
  volume_.minimum = 0;
  volume_.range = 100;
  time_label_.Create(10, 604, 166, this, RGB(255, 255, 255), 400, TRUE);
  length_label_.Create(668, 604, 166, this, RGB(255, 255, 255), 400, TRUE);
  for (int i = 0; i < 4; ++i) {
    video_[std::size_t(i)] = std::make_unique<CVideoWnd>(i, this, this);
    CVideoWnd& v = *video_[std::size_t(i)];
    // A pane that could not be created keeps its object but gets no bar, so later code tests panes
    // and bars separately.
    if (!v.Create(this)) continue;
    AddToolText(*tips_, &v, 33);
    bars_[std::size_t(i)] = std::make_unique<CVideoInfoBar>();
    bars_[std::size_t(i)]->Create(&v, UINT(100 + i));
    bars_[std::size_t(i)]->MoveWindow(0, 0, 10, 15);
    v.AttachInfoBar(bars_[std::size_t(i)].get());
  }
  LayoutVideoWindows(nullptr);
  SelectWindow(0, TRUE);
  static const char16_t kFilter[] =
      u"All Media Files(*.asf;*.vxr)\0*.asf;*.vxr\0All Picture Files(*.jpg;*.jpeg;*.bmp)\0*.jpg;*.jpeg;*.bmp\0"
      u"ASF File(*.asf)\0*.asf\0VEXA Files(*.vxr)\0*.vxr\0Jpeg Files(*.jpg;*.jpeg)\0*.jpg;*.jpeg\0"
      u"Bitmap Files(*.bmp)\0*.bmp\0";
  open_dialog_.SetOwner(this);
  open_dialog_.SetFlags(OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  // The text has zeros inside, so its length is passed. std::size counts the closing zero as well,
  // which gives the double zero that ends the list.
  open_dialog_.SetFilter(std::u16string(kFilter, std::size(kFilter)));
  SetTimer(kTimerInfoBars, 1000);
  container_.Create(this);
  container_.ShowWindow(SW_HIDE);
  container_.paint_frames = [this](CDC& dc) { PaintFrames(dc, &container_); };
  edge_top_.LoadFromResource(kEdgeTop, nullptr, &edge_top_h_);
  edge_bottom_.LoadFromResource(kEdgeBottom, nullptr, &edge_bottom_h_);
  initialised_ = TRUE;
  search_ = std::make_unique<CSearchFileDlg>();
  search_->Create(this);
  search_->ShowWindow(SW_HIDE);
  ShowSearchBar(search_bar_shown_);
  return TRUE;
}

void CVexaPlayerDlg::ApplyLanguage() {
  CPlayerDialog::ApplyLanguage();
  if (!initialised_) return;
  for (auto [id, tip] : button_tips_)
    if (CRTBitmapButton* b = Button(id)) AddToolText(*tips_, b, tip);
  AddToolText(*tips_, &position_, 18);
  AddToolText(*tips_, &volume_, 19);
  for (auto& v : video_)
    if (v) AddToolText(*tips_, v.get(), 33);
}

// Takes the windows down from the inside out: bars before the panes they sit in, and the container
// last because in full screen it is the panes' parent. The reset pointers make Button find nothing
// from then on.
void CVexaPlayerDlg::OnDestroy() {
  KillTimer(kTimerInfoBars);
  for (auto& b : slots_) {
    if (b) b->DestroyWindow();
    b.reset();
  }
  for (int i = 0; i < 4; ++i) {
    if (bars_[std::size_t(i)]) bars_[std::size_t(i)]->DestroyWindow();
    bars_[std::size_t(i)].reset();
    if (video_[std::size_t(i)]) video_[std::size_t(i)]->DestroyWindow();
    video_[std::size_t(i)].reset();
  }
  container_.DestroyWindow();
  CPlayerDialog::OnDestroy();
}

int CVexaPlayerDlg::IndexOf(const void* window) const {
  for (int i = 0; i < 4; ++i)
    if (video_[std::size_t(i)].get() == window) return i;
  return -1;
}

int CVexaPlayerDlg::IndexOfPlayer(uintptr_t player) const {
  for (int i = 0; i < 4; ++i)
    if (player && video_[std::size_t(i)] && uintptr_t(video_[std::size_t(i)]->Player()) == player) return i;
  return -1;
}

// Visits the panes that are selected and have a file open in the engine. A pane showing a picture
// is passed over, because its opened flag is FALSE.
template <typename F>
void CVexaPlayerDlg::ForEachActive(F f) {
  for (int i = 0; i < 4; ++i)
    if (state_[std::size_t(i)].selected && state_[std::size_t(i)].opened && video_[std::size_t(i)]) f(i);
}

// With by_user set, applies a click under the Shift and Control rules; without it, changes no
// selection and only brings the controls in line with the state. An index outside 0 to 3, such as
// the -1 from IndexOf, is ignored.
void CVexaPlayerDlg::SelectWindow(int index, BOOL by_user) {
  if (index < 0 || index > 3) return;
  if (by_user) {
    if (key_down(VK_SHIFT)) {
      for (auto& s : state_) s.selected = FALSE;
      // current_ stays as the anchor: with pane 1 current, Shift on pane 3 selects 1 to 3, and
      // Shift on pane 0 after that selects 0 and 1.
      for (int i = std::min(current_, index); i <= std::max(current_, index); ++i) state_[std::size_t(i)].selected = TRUE;
    } else if (key_down(VK_CONTROL)) {
      // Control toggles one pane, but the last selected pane cannot be switched off, so a click
      // never leaves the selection empty.
      int selected = 0;
      for (auto& s : state_) selected += s.selected ? 1 : 0;
      WindowState& s = state_[std::size_t(index)];
      if (!s.selected) s.selected = TRUE;
      else if (selected > 1) s.selected = FALSE;
    } else {
      for (auto& s : state_) s.selected = FALSE;
      state_[std::size_t(index)].selected = TRUE;
      // Sound moves only on a plain click. The old pane is silenced before the new one starts, and
      // current_ must still name the old one here.
      if (index != current_ && !sound_off_) {
        if (video_[std::size_t(current_)]) VEXAPLAYER_StopAudio(video_[std::size_t(current_)]->Player());
        if (video_[std::size_t(index)]) VEXAPLAYER_StartAudio(video_[std::size_t(index)]->Player());
      }
      current_ = index;
    }
  }
  for (int i = 0; i < 4; ++i)
    if (CRTBitmapButton* b = Button(kChannelButtons[i])) b->SetCheck(state_[std::size_t(i)].selected);
  RefreshLabels();
  // The loop button shows on when every selected pane loops. The ratio button shows on when no
  // selected pane has it off, except in single mode, where the current pane alone decides.
  BOOL all_loop = TRUE, any_ratio_off = FALSE;
  for (const WindowState& s : state_)
    if (s.selected) {
      all_loop &= s.loop;
      any_ratio_off |= !s.keep_ratio;
    }
  if (CRTBitmapButton* b = Button(810)) b->SetCheck(all_loop);
  if (CRTBitmapButton* b = Button(854))
    b->SetCheck(single_mode_ ? state_[std::size_t(current_)].keep_ratio : !any_ratio_off);
  if (!single_mode_) Invalidate(FALSE);
  int volume = -1;
  if (video_[std::size_t(current_)] && VEXAPLAYER_GetVolume(video_[std::size_t(current_)]->Player(), &volume) == 0 &&
      volume >= 0 && volume <= 10000)
    volume_.SetPos(vx::u32(volume / 100));
}

// Shows the smallest position and the smallest length among the selected panes, taken separately:
// 40 of 90 and 25 of 100 seconds show as 25 of 90. The starting value of all ones stands for no
// selection and turns into zeros.
void CVexaPlayerDlg::RefreshLabels() {
  vx::u32 position = 0xFFFFFFFFu, total = 0xFFFFFFFFu;
  for (const WindowState& s : state_)
    if (s.selected) {
      position = std::min(position, s.position);
      total = std::min(total, s.length);
    }
  if (position == 0xFFFFFFFFu) position = total = 0;
  time_text_ = player::TimeText(position);
  length_text_ = player::TimeText(total);
  time_label_.SetText(time_text_);
  length_label_.SetText(length_text_);
  UpdateButtons();
  position_.minimum = 0;
  position_.range = total;
  position_.SetPos(position);
}

// Works from the selected panes. Pause stays enabled while one of them is playing and not all are
// paused, so with one paused and one running a further press still reaches the other. With nothing
// selected these controls are disabled.
void CVexaPlayerDlg::UpdateButtons() {
  BOOL any_opened = FALSE, any_playing = FALSE, all_paused = TRUE;
  for (const WindowState& s : state_)
    if (s.selected) {
      any_opened |= s.opened;
      any_playing |= s.playing;
      all_paused &= s.paused;
    }
  for (int id : {802, 805, 806, 807, 808, 811})
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(any_opened);
  position_.EnableWindow(any_opened);
  if (CRTBitmapButton* b = Button(804)) b->EnableWindow(any_playing);
  if (CRTBitmapButton* b = Button(803)) b->EnableWindow(any_playing && !all_paused);
}

// Replaces what the selected panes hold. The first name decides for the whole list: a picture is
// loaded alone into each selected pane, anything else goes to the engine as one play list. An
// empty or over-long list returns before any pane is closed.
void CVexaPlayerDlg::OpenFiles(const std::vector<std::u16string>& names) {
  if (names.empty() || int(names.size()) > kMaxOpenNames) return;
  const std::vector<std::string> narrow = EngineNames(names);
  for (int i = 0; i < 4; ++i) {
    WindowState& s = state_[std::size_t(i)];
    if (!s.selected || !video_[std::size_t(i)]) continue;
    if (s.opened) {
      VEXAPLAYER_CloseFile(video_[std::size_t(i)]->Player());
      s.opened = FALSE;
    } else {
      picture_[std::size_t(i)].Release();
    }
    s.playing = FALSE;
    if (bars_[std::size_t(i)]) bars_[std::size_t(i)]->SetName(u"");
  }
  const std::u16string ext = LowerExtension(names.front());
  if (ext == u".jpg" || ext == u".jpeg" || ext == u".bmp") {
    for (int i = 0; i < 4; ++i) {
      WindowState& s = state_[std::size_t(i)];
      if (!s.selected || !video_[std::size_t(i)]) continue;
      int w = 0, h = 0;
      picture_[std::size_t(i)].Load(QString::fromStdU16String(names.front()).toStdString(), &w, &h);
      s.showing_picture = TRUE;
      char size[48];
      std::snprintf(size, sizeof size, "(%d * %d)", w, h);
      if (bars_[std::size_t(i)])
        bars_[std::size_t(i)]->SetName(GetFileNamePart(ShownName(names.front())) +
                                       vx::ui::MbcsToWide(std::string_view(size), 0, std::size_t(48)));
      PostMessage(WM_USER + 103, reinterpret_cast<WPARAM>(video_[std::size_t(i)].get()), 0);
    }
  } else {
    std::vector<const char*> list;
    // The list points into the strings of narrow, which must stay alive and unchanged until the
    // last OpenFile call.
    for (const std::string& n : narrow) list.push_back(n.c_str());
    for (int i = 0; i < 4; ++i) {
      WindowState& s = state_[std::size_t(i)];
      if (!s.selected || !video_[std::size_t(i)]) continue;
      VEXAPLAYER_HANDLE p = video_[std::size_t(i)]->Player();
      // Names without a narrow form were dropped, so the list can be empty; the pane then counts
      // as not opened and its length is 0.
      s.opened = !list.empty() && VEXAPLAYER_OpenFile(p, list.data(), int(list.size())) == 0;
      vx::u32 seconds = 0;
      s.length = s.opened && VEXAPLAYER_GetFileTime(p, &seconds) == 0 ? seconds : 0;
    }
    for (WindowState& s : state_) s.showing_picture = FALSE;
    // Playback starts in a second pass, after the files are open, so that no pane waits for
    // another's file to open once the first has started.
    for (int i = 0; i < 4; ++i) {
      WindowState& s = state_[std::size_t(i)];
      if (!s.selected || !s.opened) continue;
      CVideoWnd& v = *video_[std::size_t(i)];
      v.SetKeepAspect(s.keep_ratio);
      VEXAPLAYER_Start(v.Player());
      if (i == current_ && !sound_off_) VEXAPLAYER_StartAudio(v.Player());
      if (bars_[std::size_t(i)]) bars_[std::size_t(i)]->SetStatus(u"");
      s.paused = FALSE;
      s.playing = TRUE;
    }
  }
  SelectWindow(current_, FALSE);
}

// Files dropped on a selected pane go to the whole selection. Dropping on an unselected pane
// selects it first, by the same Shift and Control rules as a click.
void CVexaPlayerDlg::OnFilesDropped(const std::vector<std::u16string>& names, CVideoWnd* window) {
  const int i = IndexOf(window);
  if (i < 0) return;
  if (!state_[std::size_t(i)].selected) SelectWindow(i, TRUE);
  OpenFiles(names);
}

// Serves the stop button and the end notice from the engine. Clearing paused matters as well:
// otherwise the next play would resume instead of start. Without an open file the state alone is
// reset.
void CVexaPlayerDlg::StopAndRewind(int i) {
  WindowState& s = state_[std::size_t(i)];
  if (s.opened) {
    VEXAPLAYER_Stop(video_[std::size_t(i)]->Player());
    VEXAPLAYER_SeekSecond(video_[std::size_t(i)]->Player(), 0);
    if (bars_[std::size_t(i)]) bars_[std::size_t(i)]->SetStatus(kStopText);
  }
  s.position = 0;
  s.paused = s.playing = FALSE;
}

// Moves the active panes first and restarts them in a second pass, so they set off together. The
// engine is paused without touching the flags in state_, which is how the second pass knows what
// was running; paused or stopped panes stay still.
void CVexaPlayerDlg::Seek() {
  vx::u32 seconds = 0;
  position_.GetPos(&seconds);
  dragging_ = FALSE;
  ForEachActive([&](int i) {
    VEXAPLAYER_Pause(video_[std::size_t(i)]->Player());
    VEXAPLAYER_SeekSecond(video_[std::size_t(i)]->Player(), seconds);
  });
  ForEachActive([&](int i) {
    const WindowState& s = state_[std::size_t(i)];
    if (s.playing && !s.paused) VEXAPLAYER_Start(video_[std::size_t(i)]->Player());
  });
}

void CVexaPlayerDlg::SpeedMenu() {
  struct Speed {
    vx::u32 command;
    double speed;
    const char16_t* text;
    const char16_t* status;
  };
  // The factors are powers of two and exact in a double, so comparing with == below works. Normal
  // speed is not among them, and at that speed no entry is checked.
  static const Speed kSpeeds[] = {
      {32772, 2.0, u"2 X", u"X2"},       {32773, 4.0, u"4 X", u"X4"},         {32774, 8.0, u"8 X", u"X8"},
      {32775, 16.0, u"16 X", u"X16"},    {32776, 0.5, u"1/2 X", u"X1/2"},     {32777, 0.25, u"1/4 X", u"X1/4"},
      {32778, 0.125, u"1/8 X", u"X1/8"}, {32779, 0.0625, u"1/16 X", u"X1/16"},
  };
  // The common speed of the active windows, when they have one.
  double common = 0;
  bool same = true, any = false;
  ForEachActive([&](int i) {
    double speed = 0;
    VEXAPLAYER_GetSpeed(video_[std::size_t(i)]->Player(), &speed);
    if (any && speed != common) same = false;
    common = speed;
    any = true;
  });
  std::vector<MenuItem> items;
  for (int k = 0; k < 8; ++k) {
    if (k == 4) items.push_back({0, u"", true, {}});
    items.push_back(MenuItem::Command(kSpeeds[k].command, kSpeeds[k].text));
    if (any && same && kSpeeds[k].speed == common) items.back().checked = true;
  }
  const MenuItem popup = MenuItem::Popup(u"speed", items);
  const CPoint at = GetCursorPos();
  // The choice comes back as the return value; a dismissed menu gives 0, which matches no entry.
  const int chosen = TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, at.x, at.y, this);
  for (const Speed& s : kSpeeds)
    if (vx::u32(chosen) == s.command)
      for (int i = 0; i < 4; ++i)
        if (state_[std::size_t(i)].selected && video_[std::size_t(i)]) {
          VEXAPLAYER_SetSpeed(video_[std::size_t(i)]->Player(), s.speed);
          if (bars_[std::size_t(i)]) bars_[std::size_t(i)]->SetStatus(s.status);
        }
}

void CVexaPlayerDlg::OnButton(int id) {
  auto status = [&](int i, const char16_t* text) {
    if (bars_[std::size_t(i)]) bars_[std::size_t(i)]->SetStatus(text);
  };
  // Reads the pane without a null test, so callers check it first; ForEachActive has done that
  // already.
  auto player = [&](int i) { return video_[std::size_t(i)]->Player(); };
  switch (id) {
    case 701: SelectWindow(0, TRUE); break;
    case 702: SelectWindow(1, TRUE); break;
    case 703: SelectWindow(2, TRUE); break;
    case 705: SelectWindow(3, TRUE); break;
    case 801:
      // The dialog starts in the record tree (it may have appeared since the last time).
      open_dialog_.SetInitialFolder(vx::Utf8ToWide(recording::RecordTreeFolder()));
      if (open_dialog_.DoModal()) OpenFiles(open_dialog_.PathNames());
      break;
    case 802:
      for (int i = 0; i < 4; ++i) {
        WindowState& s = state_[std::size_t(i)];
        if (!s.selected || !video_[std::size_t(i)]) continue;
        if (s.paused) {
          VEXAPLAYER_Resume(player(i));
          s.paused = FALSE;
        } else if (s.opened) {
          VEXAPLAYER_Start(player(i));
        } else {
          continue;
        }
        status(i, u"");
        s.playing = TRUE;
      }
      SelectWindow(current_, FALSE);
      break;
    case 803:
      ForEachActive([&](int i) {
        VEXAPLAYER_Pause(player(i));
        status(i, u"| |");
        // playing stays TRUE during a pause; Seek and Redraw tell the two cases apart by this
        // flag.
        state_[std::size_t(i)].paused = TRUE;
      });
      SelectWindow(current_, FALSE);
      break;
    case 804:
      ForEachActive([&](int i) { StopAndRewind(i); });
      SelectWindow(current_, FALSE);
      break;
    case 805: ForEachActive([&](int i) { VEXAPLAYER_FastBack(player(i), 1000), status(i, u"<<"); }); break;
    case 806: SpeedMenu(); break;
    case 807: ForEachActive([&](int i) { VEXAPLAYER_FrameBack(player(i)), status(i, u"< |"); }); break;
    case 808: ForEachActive([&](int i) { VEXAPLAYER_FrameFront(player(i)), status(i, u"| >"); }); break;
    case 809: {
      // Switches the sound of the current pane. SelectWindow and OpenFiles look at this flag
      // before starting audio, so silence outlasts a change of pane or file.
      sound_off_ = !sound_off_;
      if (video_[std::size_t(current_)]) {
        if (sound_off_) VEXAPLAYER_StopAudio(player(current_));
        else VEXAPLAYER_StartAudio(player(current_));
      }
      if (CRTBitmapButton* b = Button(809)) b->SetCheck(sound_off_);
      break;
    }
    case 810: {
      CRTBitmapButton* b = Button(810);
      // Flips what the button shows, and after SelectWindow it shows on only when all selected
      // panes loop. A mixed selection is therefore switched on as a whole by the first press.
      const BOOL loop = b && b->GetCheck() ? FALSE : TRUE;
      if (b) b->SetCheck(loop);
      for (int i = 0; i < 4; ++i)
        if (state_[std::size_t(i)].selected && video_[std::size_t(i)]) {
          state_[std::size_t(i)].loop = loop;
          VEXAPLAYER_SetLoop(player(i), loop);
        }
      break;
    }
    case 811: {
      const vx::SystemTime now = clock();
      ForEachActive([&](int i) {
        VEXA_AVFORMAT format{};
        VEXAPLAYER_GetFileAVFormat(player(i), &format);
        std::vector<std::uint8_t> buffer(SnapshotBufferSize(format.width, format.height));
        // Goes in as the room available and comes back as the bytes used. A failure, or a size
        // above the room, skips this pane only, as the return leaves just the lambda.
        vx::u32 size = vx::u32(buffer.size());
        if (VEXAPLAYER_CaptureImage(player(i), 1, 75, buffer.data(), &size) != 0 || size > buffer.size()) return;
        const std::string name = MakeSnapshotFileName(i, now);
        if (!name.empty()) vx::WriteFileAtomic(name, buffer.data(), size);
      });
      break;
    }
    // Posted, so that the button's own message is finished before the window and the button go
    // away.
    case 812: PostMessage(WM_CLOSE); break;
    case 813: PostMessage(WM_SYSCOMMAND, SC_MINIMIZE); break;
    case 851: SetFullScreen(TRUE); break;
    case 852:
      info_bars_shown_ = !info_bars_shown_;
      for (int i = 0; i < 4; ++i) {
        if (!video_[std::size_t(i)] || !bars_[std::size_t(i)]) continue;
        if (!info_bars_shown_) bars_[std::size_t(i)]->ShowWindow(SW_HIDE);
        video_[std::size_t(i)]->AttachInfoBar(info_bars_shown_ ? bars_[std::size_t(i)].get() : nullptr);
      }
      break;
    case 853:
      for (auto& s : state_) s.selected = TRUE;
      for (int c : kChannelButtons)
        if (CRTBitmapButton* b = Button(c)) b->SetCheck(TRUE);
      SelectWindow(current_, FALSE);
      break;
    case 854: {
      // One selected pane with the ratio off is enough to turn it on for them all; a second press
      // then turns it off for all.
      BOOL any_off = FALSE;
      for (const WindowState& s : state_) any_off |= s.selected && !s.keep_ratio;
      if (CRTBitmapButton* b = Button(854)) b->SetCheck(any_off);
      for (int i = 0; i < 4; ++i)
        if (state_[std::size_t(i)].selected && video_[std::size_t(i)]) {
          state_[std::size_t(i)].keep_ratio = any_off;
          video_[std::size_t(i)]->SetKeepAspect(any_off);
        }
      break;
    }
    case kPositionSlider: Seek(); break;
    case 1101: ShowSearchBar(TRUE); break;
    default: break;
  }
}

CRect CVexaPlayerDlg::VideoArea() const {
  CRect area;
  background_.GetScaledRect(&area, full_screen_);
  return area;
}

void CVexaPlayerDlg::SetFullScreen(BOOL on) {
  // VideoArea reads this flag, so it has to change before the layout is computed.
  full_screen_ = on;
  LayoutVideoWindows(nullptr);
}

// Moves the panes between dialog and container if full screen has changed, then places them.
// in_container_ records where they are now, so repeated calls do not change parents again. refresh
// may be null.
void CVexaPlayerDlg::LayoutVideoWindows(CVideoWnd* refresh) {
  CRect area = VideoArea();
  if (!full_screen_ && in_container_) {
    for (auto& v : video_)
      if (v) v->SetParent(this);
    container_.ShowWindow(SW_HIDE);
    in_container_ = FALSE;
  } else if (full_screen_ && !in_container_) {
    container_.MoveWindow(area);
    container_.ShowWindow(SW_SHOW);
    for (auto& v : video_)
      if (v) v->SetParent(&container_);
    in_container_ = TRUE;
  }
  if (single_mode_) {
    area.DeflateRect(2, 2);
    for (int i = 0; i < 4; ++i) {
      if (!video_[std::size_t(i)]) continue;
      if (i == current_) {
        video_[std::size_t(i)]->MoveWindow(area);
        video_[std::size_t(i)]->ShowWindow(SW_SHOW);
      } else {
        video_[std::size_t(i)]->ShowWindow(SW_HIDE);
      }
    }
  } else {
    const int n = 2;
    // A grid of two by two with gaps of 2 pixels around and between. For an area of 706 by 578 a
    // cell is 350 by 286, and pane 3, in column 1 and row 1, starts 354 to the right of and 290
    // below the area's corner.
    const double cell_w = double(area.Width() - 2 * (n + 1)) / n, cell_h = double(area.Height() - 2 * (n + 1)) / n;
    area.left += 2;
    area.top += 2;
    for (int i = 0; i < 4; ++i) {
      if (!video_[std::size_t(i)]) continue;
      const int col = i % n, row = i / n;
      const int x = area.left + int(col * cell_w + 2 * col + 0.5), y = area.top + int(row * cell_h + 2 * row + 0.5);
      video_[std::size_t(i)]->MoveWindow(x, y, int(cell_w + 0.5), int(cell_h + 0.5));
      video_[std::size_t(i)]->ShowWindow(SW_SHOW);
    }
  }
  if (refresh) PostMessage(WM_USER + 103, reinterpret_cast<WPARAM>(refresh), 0);
  Invalidate(FALSE);
  if (in_container_) container_.Invalidate(FALSE);
}

void CVexaPlayerDlg::PaintFrames(CDC& dc, CWnd* on) {
  // A 2-pixel pen along the rectangle: a band on each side, centred on the edge.
  auto frame = [&](const CRect& r, COLORREF c) {
    dc.FillSolidRect(CRect(r.left - 1, r.top - 1, r.right + 1, r.top + 1), c);
    dc.FillSolidRect(CRect(r.left - 1, r.bottom - 2, r.right + 1, r.bottom), c);
    dc.FillSolidRect(CRect(r.left - 1, r.top - 1, r.left + 1, r.bottom), c);
    dc.FillSolidRect(CRect(r.right - 2, r.top - 1, r.right, r.bottom), c);
  };
  // Two passes, because neighbouring frames overlap in the narrow gap: the red ones are drawn last
  // and so stay whole.
  for (const bool selected_pass : {false, true}) {
    for (int i = 0; i < 4; ++i) {
      CVideoWnd* v = video_[std::size_t(i)].get();
      if (!v || !v->IsWindowVisible() || (selected_pass && !state_[std::size_t(i)].selected)) continue;
      CRect r;
      v->GetWindowRect(&r);
      on->ScreenToClient(&r);
      r.InflateRect(1, 1);
      frame(r, selected_pass ? RGB(255, 0, 0) : RGB(128, 128, 255));
    }
  }
}

// Repaints a pane whose content is standing still: a loaded picture, or an open file that is
// paused or stopped. A running video is left to its next frame.
void CVexaPlayerDlg::Redraw(int i) {
  CVideoWnd* v = video_[std::size_t(i)].get();
  const WindowState& s = state_[std::size_t(i)];
  if (!v) return;
  if (s.showing_picture) {
    if (picture_[std::size_t(i)].IsLoaded()) v->VideoArea().SetPicture(picture_[std::size_t(i)].image());
    return;
  }
  if (s.opened && (s.paused || !s.playing)) VEXAPLAYER_RefreshWnd(v->Player(), 0, nullptr);
}

void CVexaPlayerDlg::ShowSearchBar(BOOL show) {
  if (!search_) return;
  CRect bar;
  search_->GetClientRect(&bar);
  const int w = bar.Width(), h = bar.Height();
  CRect window;
  GetWindowRect(&window);
  // A change of state alters the width by w - 7, so the bar covers the last 7 pixels of the old
  // client area: a bar of 200 adds 193. Visibility is tested beside the flag because on the first
  // call the flag may be set while the bar is still hidden.
  const int grow = (show == search_bar_shown_ && search_->IsWindowVisible() == show) ? 0 : show ? w - 7 : -(w - 7);
  const BOOL first = !search_->IsWindowVisible() && show && grow == 0;
  const int delta = first ? w - 7 : grow;
  window.right += delta;
  MoveWindow(window);
  CRect client;
  GetClientRect(&client);
  if (show) {
    search_->MoveWindow(client.right - w, edge_top_h_, w, h);
    search_->ShowWindow(SW_SHOW);
  } else {
    search_->ShowWindow(SW_HIDE);
  }
  if (CRTBitmapButton* b = Button(1101)) b->ShowWindow(show ? SW_HIDE : SW_SHOW);
  for (int id : {812, 813})
    if (CRTBitmapButton* b = Button(id)) {
      CRect r;
      b->GetWindowRect(&r);
      ScreenToClient(&r);
      b->SetPosition(r.left + delta, r.top);
    }
  search_bar_shown_ = show;
  Invalidate(TRUE);
}

void CVexaPlayerDlg::OnSize(UINT type, int cx, int cy) {
  CPlayerDialog::OnSize(type, cx, cy);
  if (!initialised_) return;
  CRgn region;
  // The region leaves out its right and bottom edge, so one pixel is added to keep the last column
  // and row.
  region.CreateRoundRectRgn(0, 0, cx + 1, cy + 1, 5, 5);
  SetWindowRgn(&region, TRUE);
}

void CVexaPlayerDlg::OnPaint(CDC& dc) {
  if (IsIconic()) {
    CRect client;
    GetClientRect(&client);
    if (!icon_.isNull())
      dc.DrawIcon((client.Width() - icon_.width() + 1) / 2, (client.Height() - icon_.height() + 1) / 2, icon_.width(),
                  icon_.height(), icon_);
    return;
  }
  background_.Draw(&dc, FALSE, 0, 0);
  background_.DrawTitle(&dc);
  if (search_bar_shown_ && search_) {
    CRect client;
    GetClientRect(&client);
    const int w = 200, left = client.right - w;
    edge_top_.Render(&dc, left, 0, w, edge_top_h_, 0, 0, edge_top_.Width(), edge_top_.Height());
    CRect bar;
    search_->GetClientRect(&bar);
    edge_bottom_.Render(&dc, left, edge_top_h_ + bar.Height(), w, edge_bottom_h_, 0, 0, edge_bottom_.Width(),
                        edge_bottom_.Height());
  }
  // In full screen the panes belong to the container, whose paint_frames draws the frames instead.
  if (!in_container_) PaintFrames(dc, this);
}

void CVexaPlayerDlg::OnTimer(uintptr_t id) {
  if (id != kTimerInfoBars) return CPlayerDialog::OnTimer(id);
  for (int i = 0; i < 4; ++i) {
    if (!state_[std::size_t(i)].playing || !video_[std::size_t(i)] || !bars_[std::size_t(i)]) continue;
    char name[260] = {};
    vx::u32 offset = 0;
    // Asked again on each tick, because the engine may have moved on to another file of the list.
    // A failed query keeps the name already shown.
    if (VEXAPLAYER_GetCurFile(video_[std::size_t(i)]->Player(), name, &offset) != 0) continue;
    VEXA_AVFORMAT f{};
    VEXAPLAYER_GetFileAVFormat(video_[std::size_t(i)]->Player(), &f);
    char size[48];
    std::snprintf(size, sizeof size, "  (%u*%u)", f.width, f.height);
    // The length is limited to 259 so that a name filling the buffer without a terminator is not
    // read past its end.
    const std::u16string wide = vx::ui::MbcsToWide(std::string_view(name, strnlen(name, 259)), 0, std::size_t(260));
    bars_[std::size_t(i)]->SetName(GetFileNamePart(wide) + vx::ui::MbcsToWide(std::string_view(size), 0, std::size_t(48)));
  }
}

void CVexaPlayerDlg::OnMoving(UINT edge, CRect* rect) {
  CPlayerDialog::OnMoving(edge, rect);
  // Kept for WM_WINDOWPOSCHANGING, which puts this top back into a pure move; until the first drag
  // it is empty and changes nothing.
  if (rect) moving_top_ = rect->top;
}

BOOL CVexaPlayerDlg::PreTranslateMessage(MSG* msg) {
  // The table is tried first, so Enter is used up here before the base class can act on it.
  if (TranslateAccelerator(this, accelerators_, msg)) return TRUE;
  return CPlayerDialog::PreTranslateMessage(msg);
}

LRESULT CVexaPlayerDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kBitmapButtonUp: OnButton(int(wparam)); return 0;
    case kBitmapButtonDown:
      if (wparam == kPositionSlider) {
        vx::u32 v = 0;
        time_label_.SetText(player::TimeText(position_.GetPos(&v)));
        // From here until Seek, position notices from the engine leave the slider and the time
        // label alone.
        dragging_ = TRUE;
      }
      return 0;
    case WM_USER + 1003:
      // While the slider moves only the label follows; the seek waits for the release. Volume is
      // applied at once, and the limit of 100 keeps the engine value within 10000.
      if (wparam == kPositionSlider) {
        vx::u32 v = 0;
        time_label_.SetText(player::TimeText(position_.GetPos(&v)));
      } else if (wparam == kVolumeSlider) {
        vx::u32 v = 0;
        volume_.GetPos(&v);
        if (v <= 100)
          for (int i = 0; i < 4; ++i)
            if (state_[std::size_t(i)].selected && video_[std::size_t(i)])
              VEXAPLAYER_SetVolume(video_[std::size_t(i)]->Player(), int(v * 100));
      }
      return 0;
    case kBitmapButtonRightDown:
    case kBitmapButtonRightUp: return 0;
    case kPaneDblClk: {
      const int i = IndexOf(reinterpret_cast<void*>(wparam));
      if (i < 0) return 0;
      single_mode_ = !single_mode_;
      LayoutVideoWindows(video_[std::size_t(i)].get());
      return 0;
    }
    case kPaneClick: SelectWindow(IndexOf(reinterpret_cast<void*>(wparam)), TRUE); return 0;
    case kPaneRClick:
      if (wparam) PostMessage(kPaneClick, wparam, 0);
      SetFullScreen(!full_screen_);
      return 0;
    case kPaneWantsPicture: {
      // From a pane: wParam its index; from this window: the video window.
      int i = IndexOf(reinterpret_cast<void*>(wparam));
      // No window lies at an address below 4, so a small value is read as an index.
      if (i < 0 && wparam < 4) i = int(wparam);
      if (i >= 0) Redraw(i);
      return 0;
    }
    case kPlayerNotice: {
      // Without a player in wParam, lParam points to a size record. Otherwise lParam is the
      // position in seconds or an end mark.
      if (wparam == 0) {
        const auto* record = reinterpret_cast<const VEXA_SIZE_RECORD*>(lparam);
        const int i = record ? IndexOfPlayer(record->player) : -1;
        if (i >= 0) video_[std::size_t(i)]->SetKeepAspect(state_[std::size_t(i)].keep_ratio);
        return 0;
      }
      const int i = IndexOfPlayer(uintptr_t(wparam));
      if (i < 0) return 0;
      // The end mark is accepted both as a full-width -1 and as 32 bits of ones, which differ
      // where LPARAM has 64 bits.
      if (lparam == -1 || vx::u32(lparam) == 0xFFFFFFFFu) {
        // An end reached during a drag is ignored for the current pane: resetting playing would
        // stop Seek from starting it again at the chosen place.
        if (i == current_ && dragging_) return 0;
        StopAndRewind(i);
        SelectWindow(current_, FALSE);
        return 0;
      }
      WindowState& s = state_[std::size_t(i)];
      s.position = vx::u32(lparam);
      // A recording another process is still writing grows while it plays.
      if (vx::u32 seconds = 0; s.position > s.length &&
                               VEXAPLAYER_GetFileTime(video_[std::size_t(i)]->Player(), &seconds) == 0 &&
                               seconds > s.length) {
        s.length = seconds;
        if (s.selected && !dragging_) RefreshLabels();
      }
      if (i == current_ && !dragging_) {
        time_text_ = player::TimeText(vx::u32(lparam));
        time_label_.SetText(time_text_);
        position_.SetPos(vx::u32(lparam));
      }
      return 0;
    }
    case kPaneEscape:
      if (full_screen_) SetFullScreen(FALSE);
      return 0;
    case CSearchFileDlg::kHideBar: ShowSearchBar(FALSE); return 0;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(icon_.isNull() ? nullptr : &icon_);
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<vx::ui::WINDOWPOS*>(lparam);
      if (pos && pos->flags == vx::ui::SWP_NOSIZE && moving_top_) pos->y = *moving_top_;
      return CPlayerDialog::WindowProc(message, wparam, lparam);
    }
    case WM_NCHITTEST: {
      CPoint p(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      ScreenToClient(&p);
      // The same square that OnInitDialog gives the background as title place; change both
      // together. Elsewhere the window answers as caption, so it can be dragged by any free part.
      if (CRect(5, 4, 21, 20).PtInRect(p)) return 3;  // the system menu's place
      return HTCAPTION;
    }
    default: return CPlayerDialog::WindowProc(message, wparam, lparam);
  }
}

}  // namespace player
