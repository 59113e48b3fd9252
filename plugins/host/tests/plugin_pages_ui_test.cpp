// The plug-ins' About pages and box as a host with a window system shows them: the filters' pages
// read through their modules and shown in a property frame, the audio codec driver's box over
// its owner window. The modules link no toolkit; the pictures are kept for the Xvfb check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "grab_window.h"
#include "host/acm_caller.h"
#include "host/graph.h"
#include "process_events_until.h"
#include "vx/code_page.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/controls.h"
#include "vx/ui/property_frame.h"
#include "plugin_fixtures.h"

namespace {

using namespace shim;
using vx::ui::CDialog;
using vx::ui::CPropertyFrame;
using vx::ui::DialogTemplate;
using vx::ui::PropertyPageView;
namespace fx = plugin_fixtures;

// The page record as the window layer's template; a WORD id of 0xFFFF is the static's -1.
PropertyPageView ViewOf(const host::PageRecord& r) {
  PropertyPageView v{r.title, {}};
  DialogTemplate& t = v.dialog;
  t.id = r.dialog_id;
  t.style = r.style;
  t.font = r.font;
  t.point_size = r.point_size;
  t.cx = r.cx;
  t.cy = r.cy;
  for (const host::PageRecord::Item& i : r.items)
    t.items.push_back(vx::ui::CONTROL(i.text, i.id == 0xFFFF ? -1 : i.id, i.class_name, i.style, i.x, i.y, i.cx, i.cy));
  return v;
}

std::vector<std::u16string> StaticTexts(vx::ui::CWnd& w) {
  std::vector<std::u16string> texts;
  for (vx::ui::CWnd* c : w.GetChildren())
    if (dynamic_cast<vx::ui::CStatic*>(c)) texts.push_back(c->GetWindowText());
  return texts;
}

struct PageCase {
  const char* grab;
  const char* module;
  Guid filter, page;
  std::u16string frame_caption, product, note;
};

// The filter's one property page, read through its module as a host reads it.
void ReadTheOnePage(const PageCase& c, host::PageRecord* page) {
  host::FilterModule module(c.module);
  ASSERT_TRUE(module.loaded());
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, module.CreateFilter(c.filter, &filter));
  std::vector<host::PageRecord> pages;
  ASSERT_EQ(S_OK, host::ReadPropertyPages(module, filter, &pages));
  filter->Release();
  ASSERT_EQ(1u, pages.size());
  *page = pages[0];
}

class FilterAboutPage : public testing::TestWithParam<PageCase> {};

TEST_P(FilterAboutPage, GrabShowsDialog101WithItsTextsInAFrame) {
  const PageCase& c = GetParam();
  host::PageRecord page;
  ASSERT_NO_FATAL_FAILURE(ReadTheOnePage(c, &page));
  EXPECT_EQ(c.page, page.clsid);
  EXPECT_EQ(101, page.dialog_id);
  EXPECT_EQ(u"About", page.title);
  ASSERT_EQ(2u, page.items.size());
  EXPECT_EQ(c.product, page.items[0].text);
  EXPECT_EQ(c.note, page.items[1].text);
  for (const auto& item : page.items) EXPECT_EQ(u"Static", item.class_name);

  const PropertyPageView view = ViewOf(page);
  for (const vx::ui::TextMisfit& m : vx::ui::FindTextMisfits(view.dialog))
    ADD_FAILURE() << vx::WideToUtf8(m.text) << " needs " << m.needed << " pixels, has " << m.room;

  CPropertyFrame frame(c.frame_caption, {view});
  bool shown = false;
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    shown = true;
    EXPECT_EQ(c.frame_caption, d.GetWindowText());
    auto* tab = dynamic_cast<vx::ui::CTabCtrl*>(d.GetDlgItem(CPropertyFrame::kTabId));
    EXPECT_NE(nullptr, tab);
    if (tab) {
      EXPECT_EQ(1, tab->GetItemCount());
      EXPECT_EQ(u"About", tab->GetItemText(0));
    }
    EXPECT_EQ((std::vector<std::u16string>{c.product, c.note}), StaticTexts(d));
    for (int id : {vx::ui::IDOK, vx::ui::IDCANCEL, int(CPropertyFrame::kApplyId)})
      EXPECT_NE(nullptr, d.GetDlgItem(id)) << id;
    // Nothing to apply: the page has no settings.
    EXPECT_FALSE(d.GetDlgItem(CPropertyFrame::kApplyId)->IsWindowEnabled());
    vx::ui::testing::GrabWindow(d.GetWidget(), c.grab);
    return vx::ui::IDOK;
  });
  EXPECT_EQ(vx::ui::IDOK, frame.DoModal());
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(shown);
}

const PageCase kPages[] = {
        PageCase{"video_filter_about", VX_VIDEO_FILTER_PATH,
                 {0x69736968, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
                 {0x546463FE, 0x7D01, 0x4FF1, {0x85, 0xF5, 0x5A, 0x8E, 0x1B, 0x78, 0x77, 0x1F}},
                 u"Hisi H264 Video Decoder Properties", u"Hisi H264 Video Decoder",
                 u"Note:This decoder filter is designed for hisi video codec,and it can only decode video data "
                 u"coded with hisi codec,please do not use it to decode other video or audio data."},
        PageCase{"audio_filter_about", VX_AUDIO_FILTER_PATH,
                 {0x00000064, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
                 {0xFE209A7B, 0x2EA7, 0x4C8D, {0x9A, 0x16, 0x5A, 0x98, 0x3E, 0x79, 0x6B, 0x6D}},
                 u"G Serials Audio Decoder Properties", u"G7xx Serial Audio Decoder",
                 u"Note:This decoder filter is designed for G7xx audio codec,and it can only decode audio data "
                 u"coded with G7xx codec,please do not use it to decode other video or audio data."}};

INSTANTIATE_TEST_SUITE_P(Filters, FilterAboutPage, testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.grab); });

// Two pages in one frame: a click on the second tab shows its controls in place of the first's.
TEST(PropertyFrame, ATabShowsItsPageAlone) {
  std::vector<PropertyPageView> views;
  for (const PageCase& c : kPages) {
    host::PageRecord page;
    ASSERT_NO_FATAL_FAILURE(ReadTheOnePage(c, &page));
    views.push_back(ViewOf(page));
  }
  views[1].title = u"Second";
  CPropertyFrame frame(u"Two pages", views);
  CDialog::SetModalHook([&](CDialog&) -> intptr_t {
    auto visible = [&](int page) {
      std::vector<bool> v;
      for (vx::ui::CWnd* c : frame.PageControls(page)) v.push_back(c->IsWindowVisible());
      return v;
    };
    EXPECT_EQ((std::vector<bool>{true, true}), visible(0));
    EXPECT_EQ((std::vector<bool>{false, false}), visible(1));
    auto* tab = dynamic_cast<vx::ui::CTabCtrl*>(frame.GetDlgItem(CPropertyFrame::kTabId));
    vx::ui::CRect second;
    EXPECT_TRUE(tab && tab->GetItemRect(1, &second));
    if (tab) tab->OnLButtonDown(0, second.CenterPoint());
    EXPECT_EQ((std::vector<bool>{false, false}), visible(0));
    EXPECT_EQ((std::vector<bool>{true, true}), visible(1));
    return vx::ui::IDCANCEL;
  });
  EXPECT_EQ(vx::ui::IDCANCEL, frame.DoModal());
  CDialog::SetModalHook(nullptr);
}

// An owner window for the driver's box.
DialogTemplate OwnerTemplate() {
  DialogTemplate t;
  t.style = vx::ui::WS_POPUP | vx::ui::WS_CAPTION | vx::ui::WS_VISIBLE;
  t.caption = u"ACM host";
  t.cx = 200;
  t.cy = 100;
  return t;
}
struct Owner : CDialog {
  Owner() : CDialog(OwnerTemplate()) { EXPECT_TRUE(Create()); }
  ~Owner() override { DestroyWindow(); }
};

TEST(AudioCodecAbout, AsksAndIsToldABoxExists) {
  host::IcmDriver module(VX_AUDIO_CODEC_PATH);
  host::AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  EXPECT_EQ(MMSYSERR_NOERROR, driver.Send(ACMDM_DRIVER_ABOUT, ACMDM_ABOUT_QUERY, 0));
}

TEST(AudioCodecAbout, GrabShowsItsBoxOverTheOwner) {
  host::IcmDriver module(VX_AUDIO_CODEC_PATH);
  host::AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  Owner owner;
  // The real box: seen once it is up, grabbed, then answered as a user would.
  std::u16string text, caption;
  bool parented = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    watch.stop();
    text = box->text().toStdU16String();
    caption = box->windowTitle().toStdU16String();
    parented = box->parentWidget() == owner.GetWidget();
    vx::ui::testing::GrabWindow(box, "audio_codec_about");
    box->accept();
  });
  watch.start(10);
  EXPECT_EQ(MMSYSERR_NOERROR, driver.Send(ACMDM_DRIVER_ABOUT, LPARAM(owner.GetSafeHwnd()), 0));
  EXPECT_EQ(u"Very special audio codec", text);
  EXPECT_EQ(u"About", caption);
  EXPECT_TRUE(parented);
}

TEST(AudioCodecAbout, RefusesAnOwnerThatIsNoWindow) {
  host::IcmDriver module(VX_AUDIO_CODEC_PATH);
  host::AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  LPARAM id = 0;
  {
    Owner closed;
    id = LPARAM(closed.GetSafeHwnd());
  }
  int boxes = 0;
  CDialog::SetMessageBoxHook([&](const std::u16string&, const std::u16string&, vx::ui::UINT) { return ++boxes, 1; });
  EXPECT_EQ(MMSYSERR_INVALHANDLE, driver.Send(ACMDM_DRIVER_ABOUT, id, 0));
  EXPECT_EQ(0, boxes);
  // No owner is a box of its own.
  EXPECT_EQ(MMSYSERR_NOERROR, driver.Send(ACMDM_DRIVER_ABOUT, 0, 0));
  EXPECT_EQ(1, boxes);
  CDialog::SetMessageBoxHook(nullptr);
}

}  // namespace
