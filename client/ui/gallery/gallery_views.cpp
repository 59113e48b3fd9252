// The gallery's second page: the trees, the list view in a splitter, the page bar, the picture
// preview panel, the weekly schedule grid, and two live video panes (the player library drawing
// into the Qt presenter) under the grid area and the area frame.
#include "gallery_views.h"

#include <QFile>
#include <QPainter>
#include <QTimer>
#include <cstring>
#include <fstream>

#include "VexaPlayerSDK.h"
#include "area_frame.h"
#include "grid_area.h"
#include "page_bar.h"
#include "rt_dialog.h"
#include "schedule_grid.h"
#include "simple_controls.h"
#include "skin_loaders.h"
#include "ui_listview/my_list_view.h"
#include "ui_picture/picture_file_dlg.h"
#include "ui_splitter/rt_splitter.h"
#include "ui_trees/trees.h"
#include "vx/program_folder.h"
#include "vx/resource.h"
#include "vx/ui/video_wnd.h"

namespace vx::ui {
namespace {

constexpr u32 kMainBack = 132, kTreeBack = 321, kCameraIcon = 214, kDeviceIcon = 246, kGroupIcon = 215;
// Packs the four characters with the first in the lowest byte, which gives 0x49534948.
constexpr u32 kFourCC_H264 = u32('H') | (u32('I') << 8) | (u32('S') << 16) | (u32('I') << 24);

// Images 1-3 of a check tree's state list: unchecked, partly checked, checked.
QImage CheckStates() {
  // Four cells of 16 pixels. Cell 0 stays transparent because state 0 of a tree item means that it
  // has no state image; the boxes start at x 18, 34 and 50.
  QImage strip(64, 16, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  for (int i = 1; i < 4; ++i) {
    const QRect box(i * 16 + 2, 2, 12, 12);
    p.fillRect(box, Qt::white);
    p.setPen(QColor(128, 128, 128));
    // A rectangle drawn with a one pixel pen comes out one pixel wider and higher than its size,
    // so it is shrunk to keep the border on the 12 by 12 box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    if (i == 2) p.fillRect(box.adjusted(3, 3, -3, -3), QColor(128, 128, 128));
    if (i == 3) {
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(box.left() + 3, box.top() + 6, box.left() + 5, box.top() + 9);
      p.drawLine(box.left() + 5, box.top() + 9, box.left() + 9, box.top() + 3);
    }
  }
  return strip;
}

DialogTemplate PageTemplate(int id, const char* name, std::vector<DialogItem> items) {
  DialogTemplate t;
  t.id = id;
  t.name = name;
  t.style = WS_CHILD;
  t.cx = 120, t.cy = 80;
  t.items = std::move(items);
  return t;
}

// Takes over the base constructors, so a page can be made from a template id alone; that template
// must have been registered before.
class ViewsPage : public CParamPageDlg {
 public:
  using CParamPageDlg::CParamPageDlg;
  std::string GetTemplateName() const override { return GetTemplate()->name; }
};

// A row of the list: a log entry as the log review shows one.
struct Row {
  u16 hour, minute;
  std::u16string text;
  i32 channel;
  std::u16string user;
  i32 event;
};

Row Record(u16 hour, u16 minute, const char16_t* text, i32 channel, const char16_t* user, i32 event) {
  return Row{hour, minute, text, channel, user, event};
}

// Key: the column ascending, or the column + 100 descending (time, text, channel, user, event).
int CompareRows(const Row& a, const Row& b, int key) {
  // Key 102 means the channel, descending: the comparison runs as for key 2 and its sign is turned
  // at the end. Equal rows give 0 in both directions, and so does an unknown key, which leaves the
  // rows in the order they had.
  const bool descending = key >= 100;
  int r = 0;
  switch (descending ? key - 100 : key) {
    case 0: r = a.hour != b.hour ? (a.hour < b.hour ? -1 : 1) : a.minute != b.minute ? (a.minute < b.minute ? -1 : 1) : 0; break;
    case 1: r = CompareStringsInLocale(a.text, b.text); break;
    case 2: r = a.channel < b.channel ? -1 : a.channel > b.channel; break;
    case 3: r = CompareStringsInLocale(a.user, b.user); break;
    case 4: r = a.event < b.event ? -1 : a.event > b.event; break;
    default: return 0;
  }
  return descending ? -r : r;
}

// Turns each byte into one UTF-16 unit, which is right for ASCII text only.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The rows of the list, sorted at once (the gallery's stand-in for the log review).
class Records : public SortOwner {
 public:
  // Keeps the pointer and does not touch the list yet; the rows appear with the first Refill, once
  // the list has its columns.
  explicit Records(CMyListView* list) : list_(list) {
    records_ = {Record(9, 15, u"Login system", 0, u"admin", 100), Record(9, 16, u"Connect video ok", 1, u"admin", 7),
                Record(9, 16, u"Connect video ok", 2, u"admin", 7), Record(11, 2, u"Video motion alarm", 2, u"admin", 10),
                Record(12, 40, u"Video lost", 3, u"guard", 12), Record(13, 5, u"Disconnect Image", 1, u"guard", 8),
                Record(14, 30, u"Probe alarm", 4, u"guard", 11), Record(16, 45, u"Logout system", 0, u"guard", 101)};
  }
  void SortRowsAsync(int key) override {
    // The stable sort keeps equal rows in their present order, so one sort builds on the one
    // before. By time, the two 09:16 rows stay as they were, whether the key is 0 or 100.
    std::stable_sort(records_.begin(), records_.end(),
                     [&](const Row& a, const Row& b) { return CompareRows(a, b, key) < 0; });
    Refill();
  }
  // Rebuilds the list from the records, which are the real data; the list holds text copies. The
  // column numbers must follow the order in which ViewsWindow inserts the columns and the keys of
  // CompareRows.
  void Refill() {
    list_->DeleteAllItems();
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const Row& r = records_[i];
      char time[24];
      std::snprintf(time, sizeof time, "%02u:%02u:%02u", r.hour, r.minute, 0u);
      // The later columns go to the row number the list returns, not to the one asked for.
      const int row = list_->InsertItem(int(i), U(time));
      list_->SetItemText(row, 1, r.text);
      list_->SetItemText(row, 2, U(std::to_string(r.channel)));
      list_->SetItemText(row, 3, r.user);
      list_->SetItemText(row, 4, U(std::to_string(r.event)));
    }
  }

 private:
  CMyListView* list_;
  std::vector<Row> records_;
};

// A video pane fed by its own player from the clip, once; ready after the last picture.
class LivePane {
 public:
  BOOL Create(CWnd* parent, const CRect& rect, int id) {
    return video.CreateEx(0, u"VideoWnd", u"", WS_CHILD | WS_VISIBLE, rect, parent, id);
  }
  // Needs the window from Create, because the player draws into its handle. The units are not
  // copied: the caller's vector has to stay alive and unchanged while Feed is used. Returns false
  // when there are no units or the player cannot be made.
  bool Start(const std::vector<std::vector<u8>>& units) {
    units_ = &units;
    if (units.empty() || VEXAPLAYER_CreateInstance(video.GetSafeHwnd(), &player_) != 0) return false;
    VEXAPLAYER_OpenStream(player_);
    VEXAPLAYER_SetBuffer(player_, 1, 100);
    VEXA_AVFORMAT format{};
    format.video_fourcc = kFourCC_H264;
    // The picture size is fixed here and again in Feed, so the clip is expected to be 352 by 288.
    format.width = 352;
    format.height = 288;
    format.frame_rate = 25;
    VEXAPLAYER_SetAvFormat(player_, &format);
    VEXAPLAYER_Start(player_);
    return true;
  }
  // Feeds the next unit; false after the last.
  bool Feed() {
    // A pane whose player did not start counts as finished, so it cannot hold up the other one.
    if (!player_ || next_ >= units_->size()) return false;
    const auto& unit = (*units_)[next_];
    // Units 0, 10, 20 and so on are announced as key frames, so the clip must have been encoded
    // with a key frame every ten pictures. The time step is 40 ms, matching 25 pictures a second:
    // unit 10 is stamped 400.
    const bool key = next_ % 10 == 0;
    VEXAPLAYER_InputOneFrame(player_, key ? 1 : 0, unit.data(), int(unit.size()), nullptr, 0, 352, 288,
                             u32(next_ * 40), 0);
    ++next_;
    return true;
  }
  // Stays false when the player shows fewer pictures than it was fed, so the caller needs another
  // way to end its wait.
  bool Shown() const { return units_ && video.presenter() && video.presenter()->PresentCount() >= int(units_->size()); }
  // Undoes the start in reverse order. The body runs before the video member is destroyed, so the
  // window still exists while the player stops drawing.
  ~LivePane() {
    if (player_) {
      VEXAPLAYER_Stop(player_);
      VEXAPLAYER_CloseStream(player_);
      VEXAPLAYER_ReleaseInstance(player_);
    }
  }
  VideoWnd video;

 private:
  VEXAPLAYER_HANDLE player_ = nullptr;
  const std::vector<std::vector<u8>>* units_ = nullptr;
  std::size_t next_ = 0;
};

// The clip holds the units end to end, and the list gives their lengths in bytes as text. The
// lengths 1200 300 give bytes 0 to 1199 and then 1200 to 1499. A file that cannot be opened gives
// no units.
std::vector<std::vector<u8>> ReadUnits(const std::string& clip, const std::string& sizes) {
  std::vector<std::vector<u8>> units;
  std::ifstream data(clip, std::ios::binary), list(sizes);
  // Ends at the first word that is not a number, at zero, or at 16 MiB and more, so that a wrong
  // list does not ask for huge buffers.
  for (std::size_t size; list >> size && size > 0 && size < (1u << 24);) {
    std::vector<u8> unit(size);
    // A unit cut short by the end of the clip is dropped, and the units before it are kept.
    if (!data.read(reinterpret_cast<char*>(unit.data()), std::streamsize(size))) break;
    units.push_back(std::move(unit));
  }
  return units;
}

class ViewsWindow : public Window<QWidget> {
 public:
  // Builds the controls first and starts the players last. The callback has to be callable; it
  // runs once, from the event loop and not from in here, so the caller already holds the window
  // when it comes.
  ViewsWindow(const std::string& clip, const std::string& sizes, std::function<void()> ready)
      : ready_(std::move(ready)) {
    CreateEx(0, u"Gallery", u"Vexa toolkit gallery: views", WS_POPUP, CRect(0, 0, 1024, 768), nullptr, 0);
    background_.CreateSolidBrush(RGB(24, 28, 40));
    SetBackgroundBrush(&background_);

    // The device tree: skinned, its bars in the container.
    const CBitmap* tiles[4] = {CachedSkinBitmap(kTreeBack), nullptr, nullptr, nullptr};
    const int modes[4] = {0, 0, 0, 0};
    CRTTreeCtrl::SetSkinBitmaps(tiles, modes);
    icons_.Create(16, 16, ILC_COLOR32, 3, 0);
    // The order fixes the image numbers used in the tree below: 0 group, 1 device, 2 camera.
    for (u32 id : {kGroupIcon, kDeviceIcon, kCameraIcon}) {
      QImage icon = LoadSkinIcon(id);
      // A gray square takes the place of a missing icon, so the numbers of the later ones do not
      // shift.
      if (icon.isNull()) icon = QImage(16, 16, QImage::Format_ARGB32), icon.fill(Qt::gray);
      icons_.Add(icon.scaled(16, 16), CLR_NONE);
    }
    devices_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                    CRect(10, 10, 250, 560), this, 100);
    devices_.SetSkinned(true);
    devices_.SetImageList(&icons_, TVSIL_NORMAL);
    for (int g = 0; g < 3; ++g) {
      const HTREEITEM group = devices_.InsertItem(u"Site " + U(std::to_string(g + 1)), 0, 0);
      for (int d = 0; d < 3; ++d) {
        const HTREEITEM device = devices_.InsertItem(u"DVR 10.0." + U(std::to_string(g)) + u"." + U(std::to_string(d + 10)), 1, 1, group);
        for (int c = 0; c < 4; ++c) devices_.InsertItem(u"Camera " + U(std::to_string(c + 1)), 2, 2, device);
        // Expanded after its cameras are in, since an item without children has nothing to expand.
        // The devices of the third site stay closed, so the tree shows both states.
        if (g < 2) devices_.Expand(device, TVE_EXPAND);
      }
      devices_.Expand(group, TVE_EXPAND);
    }
    // Walks from the first site to its first device and selects the first camera there.
    devices_.SelectItem(devices_.GetChildItem(devices_.GetChildItem(devices_.GetRootItem())));

    // A check tree and the log list side by side in the splitter.
    splitter_.CreateStatic(this, 1, 2, WS_VISIBLE, 101);
    splitter_.MoveWindow(260, 10, 500, 240);
    states_.Create(16, 16, ILC_COLOR32, 4, 0);
    states_.Add(CheckStates(), CLR_NONE);
    checks_.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 160, 240), &splitter_, 0);
    checks_.SetImageList(&states_, TVSIL_STATE);
    const HTREEITEM all = checks_.InsertItem(u"All cameras");
    checks_.SetItemState(all, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    for (int c = 0; c < 5; ++c) {
      const HTREEITEM item = checks_.InsertItem(u"Camera " + U(std::to_string(c + 1)), all);
      checks_.SetItemState(item, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    }
    checks_.ExpandAll();
    const HTREEITEM second = checks_.GetNextSiblingItem(checks_.GetChildItem(all));
    // The second child is Camera 2, and state 3 is the cell with the tick.
    checks_.SetCheckState(second, INDEXTOSTATEIMAGEMASK(3), TVIS_STATEIMAGEMASK, TRUE);
    list_.Create(CRect(0, 0, 330, 240), &splitter_, 0);
    const std::pair<const char16_t*, int> columns[] = {{u"Time", 64}, {u"Text", 120}, {u"Ch", 34}, {u"User", 56}, {u"Event", 46}};
    // An index past the last column appends, so 99 puts the columns in the order of the table.
    // Their widths add up to 320, within the 330 of the list.
    for (const auto& [name, width] : columns) list_.InsertColumn(99, name, LVCFMT_LEFT, width);
    // The owner has to be set before the sort, which the list passes on to it.
    list_.SetOwner(&records_);
    records_.Refill();
    list_.SetSortImage(0, FALSE);
    list_.SortByCurrentColumn();
    splitter_.SetPane(0, 0, &checks_);
    splitter_.SetPane(0, 1, &list_);
    splitter_.setSizes({160, 330});

    // The page bar with three pages.
    RegisterDialogTemplate(PageTemplate(9101, "IDD_VIEWS_NETWORK", {LTEXT(u"Port:", 1, 7, 7, 40, 8), EDITTEXT(2, 50, 5, 50, 12)}));
    RegisterDialogTemplate(PageTemplate(9102, "IDD_VIEWS_VIDEO", {AUTOCHECKBOX(u"Motion detection", 3, 7, 7, 100, 10)}));
    RegisterDialogTemplate(PageTemplate(9103, "IDD_VIEWS_ALARM", {AUTOCHECKBOX(u"Alarm output", 4, 7, 7, 100, 10)}));
    for (int i = 0; i < 3; ++i) pages_.push_back(std::make_unique<ViewsPage>(9101 + i));
    page_bar_.Create(u"", WS_CHILD | WS_VISIBLE, CRect(770, 10, 1014, 250), this, 102);
    page_bar_.AddPage(u"Network", pages_[0].get());
    page_bar_.AddPage(u"Video", pages_[1].get());
    page_bar_.AddPage(u"Alarm", pages_[2].get());
    page_bar_.SelectPage(1);

    // The picture preview panel, showing a picture of the skin.
    preview_.Create(this);
    preview_.MoveWindow(790, 262, 224, 300);
    preview_.ShowWindow(SW_SHOW);
    std::string picture = vx::ProgramFolder();
    if (!picture.empty() && picture.back() != '/') picture += '/';
    picture += "gallery_picture.jpg";
    // The panel is given a file name, so the picture is first written out from the resources. The
    // stream is a temporary that closes at the end of the statement, before ShowFile gets the
    // name.
    if (const vx::ResourceEntry* jpeg = vx::FindResource("IMAGE", kMainBack))
      std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data), std::streamsize(jpeg->size));
    preview_.ShowFile(U(picture));

    // Two live panes: the grid area over the first, the area frame over the second.
    for (int i = 0; i < 2; ++i) panes_[i].Create(this, CRect(260 + i * 262, 262, 260 + i * 262 + 252, 262 + 206), 110 + i);
    grid_.Create(&panes_[0].video);
    grid_.SetGridSize(11, 9);
    std::vector<u8> mask(11 * 9, 0);  // one byte a cell
    // Cells are stored row by row, 11 to a row: rows 2 to 5 and columns 3 to 7 set 20 of the 99
    // cells, the first at 2 * 11 + 3 = 25. The grid size is set first because it fixes what an
    // index means.
    for (int row = 2; row < 6; ++row)
      for (int column = 3; column < 8; ++column) mask[std::size_t(row * 11 + column)] = 1;
    grid_.SetCellMask(mask.data(), int(mask.size()));
    grid_.ShowWindow(SW_SHOW);
    frame_.Create(&panes_[1].video);
    frame_.SetBounds(CRect(0, 0, 252, 206));
    frame_.SetDeviceFrameSize(720, 576);
    // Given in coordinates of the 720 by 576 frame set above, not in pixels of the 252 by 206
    // pane.
    frame_.SetDeviceRect(CRect(200, 120, 520, 420));
    frame_.ShowWindow(SW_SHOW);

    // The weekly schedule grid.
    schedule_.Create(u"", WS_CHILD | WS_VISIBLE, CRect(10, 574, 780, 758), this, 103);
    schedule_.InitLayout();
    // Three words a day, one bit for each quarter of an hour. The second word starts at bit 32,
    // and 32 * 15 minutes is 08:00; the low 8 bits of the third end with bit 71, the quarter that
    // begins at 17:45. Days 0 and 6 stay empty.
    u32 words[21] = {};
    for (int day = 1; day <= 5; ++day) words[day * 3 + 1] = 0xFFFFFFFFu, words[day * 3 + 2] = 0xFFu;  // 08:00 to 17:45
    schedule_.SetSchedule(words);

    units_ = ReadUnits(clip, sizes);
    bool started = !units_.empty();
    // Start stands before the && so that the second pane is started even when the first has
    // failed; the same order in the feeder makes both panes take a unit on each tick.
    for (auto& pane : panes_) started = pane.Start(units_) && started;
    if (!started) {
      // Without a running clip the page still reports ready, so a caller waiting for it is not
      // stuck.
      QTimer::singleShot(0, [this] { ready_(); });
      return;
    }
    // The widget owns the timer and is also the context of the connection, so no tick arrives
    // after it is gone.
    feeder_ = new QTimer(GetWidget());
    QObject::connect(feeder_, &QTimer::timeout, GetWidget(), [this] {
      bool more = false;
      for (auto& pane : panes_) more = pane.Feed() || more;
      if (more) return;
      // Fed: ready once both panes showed the last picture, or when the pictures stop coming.
      const int count = panes_[0].video.presenter()->PresentCount() + panes_[1].video.presenter()->PresentCount();
      // Counts ticks without a new picture. More than 25 ticks of 40 ms is a little over a second,
      // after which the wait ends even if pictures are missing.
      idle_ticks_ = count == last_count_ ? idle_ticks_ + 1 : 0;
      last_count_ = count;
      if ((panes_[0].Shown() && panes_[1].Shown()) || idle_ticks_ > 25) {
        std::fprintf(stderr, "views: %d pictures shown\n", count);
        feeder_->stop();
        QTimer::singleShot(300, GetWidget(), [this] { ready_(); });
      }
    });
    feeder_->start(40);
  }

 private:
  std::function<void()> ready_;
  CBrush background_;
  CImageList icons_, states_;
  CRTTreeCtrl devices_;
  CRTSplitterWnd splitter_;
  CCheckTreeCtrl checks_;
  CMyListView list_;
  // Takes the address of the list, which is therefore declared above it.
  Records records_{&list_};
  CPageBar page_bar_;
  std::vector<std::unique_ptr<ViewsPage>> pages_;  // its children: they go first
  CPicturePreviewDlg preview_;
  // Declared before the grid and the frame that lie over the panes, so those are destroyed first.
  LivePane panes_[2];
  CGridAreaDlg grid_;
  CAreaFrameDlg frame_;
  CScheduleGrid schedule_;
  // The panes point into this vector once started, so it must not be changed afterwards.
  std::vector<std::vector<u8>> units_;
  QTimer* feeder_ = nullptr;
  int last_count_ = -1, idle_ticks_ = 0;
};

}  // namespace

// The window comes back created but not shown. The caller shows it and must run an event loop,
// since both the feeding and the ready call depend on timers.
std::unique_ptr<CWnd> MakeViewsGallery(const std::string& clip, const std::string& sizes,
                                       std::function<void()> ready) {
  return std::make_unique<ViewsWindow>(clip, sizes, std::move(ready));
}

}  // namespace vx::ui
