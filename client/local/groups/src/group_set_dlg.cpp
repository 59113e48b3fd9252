/*
 * Lets an operator edit a tree of groups, servers and cameras and saves it on OK. The nodes live
 * in a ServerTree, and tree items only point at them. Edits go through GroupSetup; after one,
 * ShowTree rebuilds the items, while a rename just resets one item's text. ShowTree mutes
 * selection notifications, so code that needs the form and buttons to follow calls ShowNode
 * itself. Devices found by a LAN search arrive through a queue and a window message, fill a second
 * list, and are copied into the form, not into the tree.
 */
#include "group_set_dlg.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "client_base/lang_file.h"
#include "popup_menu.h"
#include "skin_loaders.h"

namespace local_groups {

using namespace vx::ui;
using devices::kKindChannel;
using devices::kKindGroup;
using devices::kKindServer;

namespace {

constexpr const char16_t* kTitle = u"VexaImageClient";
// The position here becomes the image index, and ShowTree uses a node's kind as that index, so the
// order has to follow the kind values.
constexpr u32 kImages[] = {215, 216, 214};  // group, server, camera
// Pairs of title text id and column width. The order has to match the sub-item numbers 0 to 5 that
// ListFound fills.
constexpr u32 kFoundColumns[][2] = {{248, 160}, {249, 100}, {250, 50}, {251, 50}, {269, 100}, {270, 100}};
// The server form's fields and their text limits.
constexpr int kLimits[][2] = {{CGroupSetDlg::kName, 17},     {CGroupSetDlg::kAddress, 31},
                              {CGroupSetDlg::kUser, 17},     {CGroupSetDlg::kPassword, 17},
                              {CGroupSetDlg::kPort, 5},      {CGroupSetDlg::kChannels, 2},
                              {CGroupSetDlg::kInputs, 2},    {CGroupSetDlg::kOutputs, 2}};
// The device type list: entry 0 the camera family, entry 1 the device family.
constexpr u32 kTypes[] = {kCameraFamily, kDeviceFamily};

// std::to_string yields only ASCII digits and a minus sign, so widening each char gives valid
// UTF-16.
std::u16string Number(long n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Reads the leading digits and stops at the first other character: "80x" gives 80, while "x80" and
// "" give -1. The -1 lets a caller tell an empty field from a typed 0.
int ToInt(const std::u16string& text) {
  long n = 0;
  bool any = false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return any ? int(n) : -1;
    // The cap is applied at each digit, so a long run of digits cannot overflow: the largest value
    // before the cap is 1000000 * 10 + 9.
    n = std::min(n * 10 + (c - u'0'), 1000000L);
    any = true;
  }
  return any ? int(n) : -1;
}

// A missing skin icon becomes a transparent one instead of being skipped. Skipping it would shift
// the indexes of the images added after it.
QImage Icon(u32 id) {
  QImage icon = LoadSkinIcon(id);
  if (icon.isNull()) icon = QImage(16, 16, QImage::Format_ARGB32), icon.fill(Qt::transparent);
  return icon.scaled(16, 16);
}

std::vector<ListColumn> FoundColumns() {
  std::vector<ListColumn> columns;
  for (const auto& [title, width] : kFoundColumns) columns.push_back({GetLangText(title), int(width)});
  return columns;
}

}  // namespace

// Registers both dialog layouts, and the found list's columns, under the ids that the dialog
// classes pass to their base class.
void RegisterGroupSetTemplates() {
  using D = CGroupSetDlg;
  const u32 kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  DialogTemplate t;
  t.id = D::kTemplateId;
  t.name = "IDD_GROUPSET_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Group Settings";
  t.cx = 470, t.cy = 286;
  t.items = {
      CONTROL(u"", D::kTree, u"SysTreeView32",
              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS |
                  TVS_LINESATROOT | TVS_SHOWSELALWAYS,
              6, 6, 140, 250),
      LTEXT(u"Notice:Please add one group at lease!!!", D::kNotice, 6, 260, 140, 20),
      LTEXT(u"Device Name", 1303, 154, 8, 60, 10),
      EDITTEXT(D::kName, 216, 6, 90, 13, kEdit),
      LTEXT(u"Device URL", D::kAddressLabel, 154, 24, 60, 10),
      EDITTEXT(D::kAddress, 216, 22, 90, 13, kEdit),
      LTEXT(u"Device Port", D::kPortLabel, 154, 40, 60, 10),
      EDITTEXT(D::kPort, 216, 38, 90, 13, kEdit | ES_NUMBER),
      LTEXT(u"CH Count", 1319, 154, 56, 60, 10),
      EDITTEXT(D::kChannels, 216, 54, 90, 13, kEdit | ES_NUMBER),
      LTEXT(u"DI Count", 1145, 154, 72, 60, 10),
      EDITTEXT(D::kInputs, 216, 70, 90, 13, kEdit | ES_NUMBER),
      LTEXT(u"DO Count", 1146, 154, 88, 60, 10),
      EDITTEXT(D::kOutputs, 216, 86, 90, 13, kEdit | ES_NUMBER),
      LTEXT(u"User Name", 1141, 314, 8, 60, 10),
      EDITTEXT(D::kUser, 376, 6, 88, 13, kEdit),
      LTEXT(u"Password", 1279, 314, 24, 60, 10),
      EDITTEXT(D::kPassword, 376, 22, 88, 13, kEdit | ES_PASSWORD),
      LTEXT(u"Device Type", 1551, 314, 40, 60, 10),
      CONTROL(u"", D::kType, u"ComboBox", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
              376, 38, 88, 60),
      AUTOCHECKBOX(u"Reverse connect to server", D::kReverse, 314, 56, 150, 10),
      AUTOCHECKBOX(u"Dial in from any address", D::kDialInAny, 326, 68, 138, 10),
      AUTOCHECKBOX(u"Connect via forwarding server", D::kViaRelay, 314, 80, 150, 10),
      PUSHBUTTON(u"Add", D::kAdd, 314, 100, 46, 14),
      PUSHBUTTON(u"Insert", D::kInsert, 366, 100, 46, 14),
      PUSHBUTTON(u"Modify", D::kModify, 418, 100, 46, 14),
      PUSHBUTTON(u"Search", D::kSearch, 154, 122, 50, 14),
      CONTROL(u"", D::kProgress, u"msctls_progress32", WS_CHILD | WS_VISIBLE | WS_BORDER, 210, 124, 254, 10),
      CONTROL(u"", D::kFound, u"SysListView32", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                  LVS_SINGLESEL | LVS_SHOWSELALWAYS,
              154, 140, 310, 116),
      PUSHBUTTON(u"Add", D::kTakeFound, 154, 262, 50, 14),
      DEFPUSHBUTTON(u"OK", IDOK, 358, 262, 50, 14),
      PUSHBUTTON(u"Cancel", IDCANCEL, 414, 262, 50, 14),
  };
  RegisterDialogTemplate(t);
  // Hands over the function itself; OnInitDialog calls the same one, so both take titles and
  // widths from the single table kFoundColumns.
  RegisterListColumns(D::kTemplateId, D::kFound, FoundColumns);

  using C = CGroupSetCameraDlg;
  DialogTemplate c;
  c.id = C::kTemplateId;
  c.name = "IDD_GROUPSET_CAMERA_DLG";
  c.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  c.caption = u"Camera Settings";
  c.cx = 190, c.cy = 118;
  c.items = {
      LTEXT(u"Camera Name", 1139, 8, 10, 70, 10),
      EDITTEXT(C::kName, 86, 8, 96, 13, kEdit),
      LTEXT(u"Channel", 1142, 8, 28, 70, 10),
      EDITTEXT(C::kChannel, 86, 26, 96, 13, WS_BORDER | ES_READONLY),
      LTEXT(u"Transport Protocol", 1147, 8, 46, 76, 10),
      CONTROL(u"", C::kTransport, u"ComboBox", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
              86, 44, 96, 60),
      AUTOCHECKBOX(u"Channel Prohibited", C::kProhibited, 8, 64, 100, 10),
      AUTOCHECKBOX(u"Connect Audio", C::kAudio, 8, 78, 100, 10),
      DEFPUSHBUTTON(u"OK", IDOK, 76, 98, 50, 14),
      PUSHBUTTON(u"Cancel", IDCANCEL, 132, 98, 50, 14),
  };
  RegisterDialogTemplate(c);
}

// ---- the tree -------------------------------------------------------------------------------

BOOL CGroupTreeCtrl::CanDragItem(HTREEITEM item) { return GroupSetup::CanDrag(NodeOf(*this, item)); }

BOOL CGroupTreeCtrl::CanAutoExpand(HTREEITEM item) {
  const Node* node = NodeOf(*this, item);
  const Node* dragged = NodeOf(*this, DraggedItem());
  return node && dragged && node->record.kind > dragged->record.kind;
}

BOOL CGroupTreeCtrl::CanDrop(HTREEITEM dragged, HTREEITEM target) {
  return GroupSetup::CanDrop(NodeOf(*this, dragged), NodeOf(*this, target));
}

// Gives the dragged and the target node to the drop callback and returns FALSE whether or not the
// model accepted the move. A successful drop rebuilds the tree, so the item handles passed in must
// not be used afterwards. The third argument, the place among siblings, is ignored.
BOOL CGroupTreeCtrl::OnDropItem(HTREEITEM dragged, HTREEITEM* parent, HTREEITEM*) {
  // The model moves the node and the dialog shows the tree anew; the tree copies nothing.
  if (drop) drop(NodeOf(*this, dragged), NodeOf(*this, *parent));
  return FALSE;
}

void CGroupTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // Read before the base class handles the press, because that may move the selection to the
  // pressed item. A first click would then look like a click on an item selected already.
  const HTREEITEM before = GetSelectedItem();
  CDragTreeCtrl::OnLButtonDown(flags, point);
  UINT where = 0;
  const HTREEITEM hit = HitTest(point, &where);
  // Remembered only when the press hit the label itself, not the icon, the button or the indent;
  // otherwise 0, which makes the release do nothing.
  pressed_selected_ = hit && hit == before && (where & TVHT_ONITEMLABEL) ? hit : 0;
}

void CGroupTreeCtrl::OnLButtonUp(UINT flags, CPoint point) {
  // Asked before the base class handles the release, since that may end the drag and the answer
  // would be lost.
  const bool dragged = IsDragging();
  CDragTreeCtrl::OnLButtonUp(flags, point);
  // Cleared on each release, so a remembered press cannot pair with a later, unrelated release.
  const HTREEITEM item = std::exchange(pressed_selected_, 0);
  if (!dragged && item && item == GetSelectedItem() && HitTest(point) == item && label_click) label_click(item);
}

// ---- the camera dialog ------------------------------------------------------------------------

CGroupSetCameraDlg::CGroupSetCameraDlg(GroupSetup& setup, Node& camera, CWnd* parent)
    : CRTDialog(kTemplateId, parent), setup_(setup), camera_(camera), form_(CameraFormOf(camera)) {}

void CGroupSetCameraDlg::BindControls() {
  Bind(kName, name_);
  Bind(kTransport, transport_);
}

BOOL CGroupSetCameraDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  name_.SetLimitText(17);
  name_.SetWindowText(form_.name);
  SetDlgItemText(kChannel, Number(form_.channel));
  for (const char16_t* text : {u"TCP", u"UDP", u"MULTICAST"}) transport_.AddString(text);
  // The index in the list is the transport value itself, so the order of the strings matters. A
  // value out of range is shown as the nearest entry: -1 as TCP, 7 as MULTICAST.
  transport_.SetCurSel(std::clamp(form_.transport, 0, 2));
  CheckDlgButton(kProhibited, form_.prohibited ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kAudio, form_.audio ? BST_CHECKED : BST_UNCHECKED);
  // A hidden box keeps its check mark, so OnOK still reads back the value the form came with.
  if (CWnd* audio = GetDlgItem(kAudio)) audio->ShowWindow(form_.audio_shown ? SW_SHOW : SW_HIDE);
  return TRUE;
}

// Works on a copy of form_, which carries along the values this dialog does not edit, such as the
// channel. ModifyCamera returns 0 on success or a text id; on a refusal the message is shown and
// the dialog stays open with what was typed.
void CGroupSetCameraDlg::OnOK() {
  CameraForm form = form_;
  form.name = name_.GetWindowText();
  // Without a selection GetCurSel gives -1, which becomes 0, the TCP entry.
  form.transport = std::max(0, transport_.GetCurSel());
  form.prohibited = IsDlgButtonChecked(kProhibited) == BST_CHECKED;
  form.audio = IsDlgButtonChecked(kAudio) == BST_CHECKED;
  if (const int message = setup_.ModifyCamera(&camera_, form)) {
    ShowMessageBox(this, GetLangText(u32(message)), kTitle, MB_OK);
    name_.SetFocus();
    return;
  }
  CRTDialog::OnOK();
}

// ---- the group setup dialog ---------------------------------------------------------------------

CGroupSetDlg::CGroupSetDlg(devices::ClientStores& stores, SearchLibraries libraries, const char* select_id,
                           CWnd* parent)
    : CRTDialog(kTemplateId, parent), stores_(stores), libraries_(libraries),
      select_id_(select_id ? std::string(select_id, devices::kIdSize) : std::string()) {
  // Runs when the operator drops an item. setup_ exists only from OnInitDialog on, so the callback
  // must not be called earlier. ShowTree finds the moved node by its address and selects it again.
  tree_ctrl_.drop = [this](Node* dragged, Node* target) {
    if (!setup_->Drop(dragged, target)) return false;
    ShowTree(dragged);
    return true;
  };
  // A group's label edits in place, as the tree's label editing would.
  tree_ctrl_.label_click = [this](HTREEITEM item) {
    Node* node = CGroupTreeCtrl::NodeOf(tree_ctrl_, item);
    if (node && node->record.kind == kKindGroup) BeginGroupRename(node);
  };
}

// The window is destroyed here and not left to the base destructor: by then the members would be
// gone and the OnDestroy of this class would no longer be called.
CGroupSetDlg::~CGroupSetDlg() {
  if (IsCreated()) DestroyWindow();
}

void CGroupSetDlg::BindControls() {
  Bind(kTree, tree_ctrl_);
  Bind(kName, name_);
  Bind(kAddress, address_);
  Bind(kPort, port_);
  Bind(kChannels, channels_);
  Bind(kInputs, inputs_);
  Bind(kOutputs, outputs_);
  Bind(kUser, user_);
  Bind(kPassword, password_);
  Bind(kType, type_);
  Bind(kFound, found_ctrl_);
  Bind(kProgress, progress_);
  Bind(kNotice, notice_);
}

// Prepares the controls first, then shows the loaded tree. The type entries must be in place
// before ShowForm selects one of them, and the image list before items refer to it.
BOOL CGroupSetDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  setup_ = std::make_unique<GroupSetup>(tree_, stores_, GetLangText(195), GetLangText(194));
  images_ = std::make_unique<CImageList>();
  images_->Create(16, 16, ILC_COLOR32, 3, 0);
  for (u32 id : kImages) images_->Add(Icon(id), CLR_NONE);
  // The tree control does not own the image list, so images_ keeps it alive as a member.
  tree_ctrl_.SetImageList(images_.get(), TVSIL_NORMAL);
  devices::ServerTreeOptions options;
  options.include_disabled = true;
  // The constructor copied kIdSize bytes from the caller's pointer, so that buffer must be at
  // least that long. An empty string means no id was given.
  options.select_id = select_id_.empty() ? nullptr : select_id_.data();
  devices::LoadServerTree(stores_, tree_, options);
  for (const auto& [id, limit] : kLimits)
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(id))) edit->SetLimitText(limit);
  // The two entries must stand in the order of kTypes, because ShowForm and ReadForm translate
  // between type and list index by position.
  type_.AddString(GetLangText(274));
  type_.AddString(GetLangText(275));
  // ShowNode fills the form only for a server, so this gives the fields their start values when a
  // group or nothing is selected.
  ShowForm(ServerForm{});
  found_ctrl_.SetExtendedStyle(found_ctrl_.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  found_ctrl_.SetColumns(FoundColumns());
  notice_.SetTextColor(RGB(255, 0, 0));
  ShowTree(tree_.selected);
  // Needed because ShowTree suppresses the selection notification that would otherwise update the
  // buttons and the form.
  ShowNode(Selected());
  // From here on the searches' finds are posted to this window (what an older one left
  // waiting is dropped under the queue's lock).
  FoundDeviceQueue::Instance().SetDialog(GetSafeHwnd());
  return TRUE;
}

// Detaches from the queue first, so that no further finds are posted to a window being torn down.
// An open label edit is dropped without its text while the tree still exists.
void CGroupSetDlg::OnDestroy() {
  FoundDeviceQueue::Instance().SetDialog(0);
  KillTimer(kSearchTimer);
  EndLabelEdit(false);
  CRTDialog::OnDestroy();
}

// Searches the items depth first and compares node addresses. Handles are looked up each time and
// not stored, since ShowTree replaces them all. Null, or a node without an item, gives 0.
HTREEITEM CGroupSetDlg::ItemOf(const Node* node) const {
  struct Finder {
    const CTreeCtrl& tree;
    const Node* node;
    HTREEITEM In(HTREEITEM first) const {
      for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
        if (CGroupTreeCtrl::NodeOf(tree, item) == node) return item;
        if (const HTREEITEM found = In(tree.GetChildItem(item))) return found;
      }
      return 0;
    }
  };
  return node ? Finder{tree_ctrl_, node}.In(tree_ctrl_.GetRootItem()) : 0;
}

// Deletes all items and builds them anew from the model, expanded, with the given node selected if
// it is found. Items hold raw node pointers, so after a node is removed from the model this must
// run before any item data is read.
void CGroupSetDlg::ShowTree(const Node* select) {
  // Deleting and selecting items sends selection changes. While this is set WindowProc ignores
  // them, so ShowNode is not run on a half-built tree or on a node just deleted.
  showing_ = true;
  tree_ctrl_.DeleteAllItems();
  HTREEITEM chosen = 0;
  struct Filler {
    CGroupTreeCtrl& tree;
    const Node* select;
    HTREEITEM& chosen;
    void Add(const Node& node, HTREEITEM parent) {
      // The kind picks the image; a kind above 2 is drawn with the last one instead of an index
      // the list does not have.
      const int image = std::clamp(int(node.record.kind), 0, 2);
      const HTREEITEM item = tree.InsertItem(node.text, image, image, parent);
      tree.SetItemData(item, reinterpret_cast<LPARAM>(&node));
      if (&node == select) chosen = item;
      for (const auto& child : node.children) Add(*child, item);
      // Expanding comes after the children are inserted, because an item without children cannot
      // be expanded.
      if (!node.children.empty()) tree.Expand(item, TVE_EXPAND);
    }
  } filler{tree_ctrl_, select, chosen};
  for (const auto& root : tree_.Roots()) filler.Add(*root, TVI_ROOT);
  if (chosen) {
    tree_ctrl_.SelectItem(chosen);
    tree_ctrl_.EnsureVisible(chosen);
  }
  showing_ = false;
}

// Sets the buttons by what is selected: a group allows Add only, a node with a server allows Add,
// Modify and Insert, and no node allows none of them.
void CGroupSetDlg::ShowNode(Node* node) {
  Node* server = GroupSetup::ServerOf(node);
  const bool group = node && node->record.kind == kKindGroup;
  auto enable = [this](int id, bool on) {
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(on);
  };
  enable(kAdd, group || server);
  enable(kModify, server != nullptr);
  enable(kInsert, server != nullptr);
  // For a group the form keeps its contents, so values typed or taken from the found list can
  // still be added to the group chosen next.
  if (server) ShowForm(FormOf(*server, stores_));
  if (!group) ApplyCheckRules();
}

// Sets values only. Which controls are usable follows from ApplyCheckRules, so callers run that
// afterwards.
void CGroupSetDlg::ShowForm(const ServerForm& f) {
  name_.SetWindowText(f.name);
  address_.SetWindowText(f.address);
  port_.SetWindowText(Number(f.port));
  channels_.SetWindowText(Number(f.channels));
  inputs_.SetWindowText(Number(f.inputs));
  outputs_.SetWindowText(Number(f.outputs));
  user_.SetWindowText(f.user);
  password_.SetWindowText(f.password);
  // An unknown type selects the last entry.
  const auto* at = std::find(std::begin(kTypes), std::end(kTypes), f.type);
  // For a type that is not in kTypes this picks index 1, and ReadForm then returns kDeviceFamily,
  // not the original type.
  type_.SetCurSel(at == std::end(kTypes) ? int(std::size(kTypes)) - 1 : int(at - std::begin(kTypes)));
  CheckDlgButton(kReverse, f.reverse_connect ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kViaRelay, f.via_relay ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kDialInAny, f.dial_in_any ? BST_CHECKED : BST_UNCHECKED);
}

ServerForm CGroupSetDlg::ReadForm() const {
  ServerForm f;
  f.name = name_.GetWindowText();
  f.address = address_.GetWindowText();
  // An empty port or channel count stays -1 and goes on to the model's checks, whereas empty input
  // and output counts are taken as 0.
  f.port = ToInt(port_.GetWindowText());
  f.channels = ToInt(channels_.GetWindowText());
  f.inputs = std::max(0, ToInt(inputs_.GetWindowText()));
  f.outputs = std::max(0, ToInt(outputs_.GetWindowText()));
  f.user = user_.GetWindowText();
  f.password = password_.GetWindowText();
  const int type = type_.GetCurSel();
  // No selection, -1, falls back to the last type, the same choice ShowForm makes for an unknown
  // one.
  f.type = kTypes[type >= 0 && type < int(std::size(kTypes)) ? type : int(std::size(kTypes)) - 1];
  f.reverse_connect = IsDlgButtonChecked(kReverse) == BST_CHECKED;
  f.via_relay = IsDlgButtonChecked(kViaRelay) == BST_CHECKED;
  f.dial_in_any = IsDlgButtonChecked(kDialInAny) == BST_CHECKED;
  return f;
}

// Keeps reverse connection and forwarding server exclusive, with reverse winning. If both are
// checked, the forwarding box is cleared and disabled and dial-in becomes available. With
// forwarding alone, the reverse box is disabled until forwarding is unchecked. With neither, both
// can be chosen.
void CGroupSetDlg::ApplyCheckRules() {
  const bool reverse = IsDlgButtonChecked(kReverse) == BST_CHECKED;
  // Read before any box is changed, so it can be out of date once reverse has cleared the box;
  // that is why it is tested below together with !reverse.
  const bool relay = IsDlgButtonChecked(kViaRelay) == BST_CHECKED;
  // Read-only instead of disabled: the text stays in the field and ReadForm still returns it.
  address_.setReadOnly(reverse);
  port_.setReadOnly(reverse);
  for (int id : {int(kAddressLabel), int(kPortLabel)})
    if (CWnd* label = GetDlgItem(id)) label->EnableWindow(!reverse);
  if (reverse) CheckDlgButton(kViaRelay, BST_UNCHECKED);
  if (CWnd* c = GetDlgItem(kViaRelay)) c->EnableWindow(!reverse);
  if (relay && !reverse) CheckDlgButton(kReverse, BST_UNCHECKED);
  if (CWnd* c = GetDlgItem(kReverse)) c->EnableWindow(!(relay && !reverse));
  // Dialling in from any address is a setting of the reverse connection only.
  if (!reverse) CheckDlgButton(kDialInAny, BST_UNCHECKED);
  if (CWnd* c = GetDlgItem(kDialInAny)) c->EnableWindow(reverse);
}

// Shows the message first and moves the focus after the box has closed. A check without one of the
// four listed fields leaves the focus alone.
void CGroupSetDlg::ShowCheck(const Check& check) {
  Tell(u32(check.message));
  CEdit* field = check.field == Field::kName       ? &name_
                 : check.field == Field::kAddress  ? &address_
                 : check.field == Field::kPort     ? &port_
                 : check.field == Field::kChannels ? &channels_
                                                   : nullptr;
  if (field) field->SetFocus();
}

// Hands the form to the model as a change, an addition or an insertion. On a refusal neither tree
// nor form is refreshed, so what was typed remains for correction.
void CGroupSetDlg::OnServerButton(int id) {
  Node* selected = Selected();
  const ServerForm form = ReadForm();
  Check check;
  Node* shown = nullptr;
  if (id == kModify) {
    // The selected node may be one that belongs to a server, so the server itself is looked up and
    // shown.
    if (setup_->ModifyServer(selected, form, &check)) shown = GroupSetup::ServerOf(selected);
  } else {
    shown = setup_->AddServer(selected, form, id == kInsert, &check);
  }
  if (check.message) return ShowCheck(check);
  if (!shown) return;
  ShowTree(shown);
  ShowNode(shown);
}

int CGroupSetDlg::Ask(u32 message) { return ShowMessageBox(this, GetLangText(message), kTitle, MB_YESNO); }
void CGroupSetDlg::Tell(u32 message) { ShowMessageBox(this, GetLangText(message), kTitle, MB_OK); }

MenuItem CGroupSetDlg::GroupMenu(const Node* node) const {
  using M = MenuItem;
  MenuItem menu = M::Popup(u"group", {
      M::Command(kCmdAddGroup, u"add group"),
      M::Command(kCmdInsertGroup, u"insert group"),
      M::Command(kCmdDeleteGroup, u"delete group"),
      M::Command(kCmdRenameGroup, u"change group name"),
      M::Separator(),
      M::Command(kCmdDeleteDevice, u"delete device"),
      M::Command(kCmdSetupCamera, u"set up camera"),
  });
  // TranslateMenu works on a list of top-level items, so the popup is wrapped in one and taken out
  // again afterwards.
  std::vector<MenuItem> top{menu};
  TranslateMenu(top, "IDR_GROUP_MENU", "");
  menu = top[0];
  // With no node the kind is a value that none of the cases compares equal to. All commands are
  // then grayed except "add group", which is allowed on empty space.
  const u32 kind = node ? node->record.kind : 0xFFFFFFFFu;
  for (MenuItem& item : menu.items) {
    switch (item.id) {
      case kCmdAddGroup: item.grayed = node && kind != kKindGroup; break;
      case kCmdInsertGroup: case kCmdDeleteGroup: case kCmdRenameGroup: item.grayed = kind != kKindGroup; break;
      case kCmdDeleteDevice: item.grayed = kind != kKindServer; break;
      case kCmdSetupCamera: item.grayed = kind != kKindChannel; break;
      default: break;
    }
  }
  return menu;
}

// The cursor position is in screen coordinates, which the menu needs, while the hit test needs the
// tree's own; hence the two points. A click beside the items gives a null node.
void CGroupSetDlg::ShowGroupMenu() {
  const CPoint at = GetCursorPos();
  CPoint client = at;
  tree_ctrl_.ScreenToClient(&client);
  const HTREEITEM hit = tree_ctrl_.HitTest(client);
  // Selecting the item first makes the form and buttons follow the node the menu is about. It also
  // ends an open label edit, which changes only text, so the hit item stays valid.
  if (hit) tree_ctrl_.SelectItem(hit);
  Node* node = CGroupTreeCtrl::NodeOf(tree_ctrl_, hit);
  const MenuItem menu = GroupMenu(node);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message; 0
  // means the menu was dismissed.
  const int command = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this);
  if (command > 0) RunMenuCommand(u32(command), node);
}

void CGroupSetDlg::RunMenuCommand(u32 command, Node* node) {
  // A command the node does not allow is grayed in the menu, and refused here as well.
  for (const MenuItem& item : GroupMenu(node).items)
    if (item.id == command && item.grayed) return;
  switch (command) {
    case kCmdAddGroup:
    case kCmdInsertGroup: {
      // "Add group" passes null even when a group was clicked; only "insert group" passes the
      // clicked one.
      Node* group = setup_->AddGroup(command == kCmdInsertGroup ? node : nullptr);
      ShowTree(group);
      ShowNode(group);
      // Comes last because the edit is placed over the new group's item, which exists only after
      // ShowTree.
      BeginGroupRename(group);
      break;
    }
    case kCmdDeleteGroup:
    case kCmdDeleteDevice:
      if (Ask(command == kCmdDeleteGroup ? 191 : 189) != IDYES) return;
      setup_->Delete(node);
      // The deleted node is not touched again; the next selection comes from the model's own
      // selected node.
      ShowTree(tree_.selected);
      ShowNode(Selected());
      break;
    case kCmdRenameGroup: BeginGroupRename(node); break;
    case kCmdSetupCamera: ShowCameraDialog(node); break;
    default: break;
  }
}

// Drops any edit already open, then places a new one over the group's label. A null group is fine,
// since ItemOf gives 0 for it and the test ends before the group is read.
void CGroupSetDlg::BeginGroupRename(Node* group) {
  EndLabelEdit(false);
  const HTREEITEM item = ItemOf(group);
  CRect rect;
  // TRUE asks for the rectangle of the text alone. The call fails for an item that is not visible,
  // and then no edit opens.
  if (!item || group->record.kind != kKindGroup || !tree_ctrl_.GetItemRect(item, &rect, TRUE)) return;
  // The in-place edit lies over the item's text, a little wider for typing.
  rect.right = std::max(rect.right, rect.left + 120);
  label_edit_ = std::make_unique<CEdit>();
  // The tree is the parent, so the item's rectangle can be used as it is, in the tree's client
  // coordinates.
  if (!label_edit_->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect, &tree_ctrl_, kLabelEdit)) {
    label_edit_.reset();
    return;
  }
  label_edit_->SetLimitText(17);
  label_edit_->SetWindowText(group->text);
  label_edit_->SetSel(0, -1);
  label_edit_->SetFocus();
  label_group_ = group;
}

void CGroupSetDlg::EndLabelEdit(bool keep) {
  if (!label_edit_) return;
  // The member is emptied before the window is destroyed or a message is shown. Both can send
  // messages that lead back here, and the nested call then finds nothing to end.
  std::unique_ptr<CEdit> edit = std::move(label_edit_);
  Node* group = label_group_;
  label_group_ = nullptr;
  // The text has to be fetched while the edit window still exists.
  const std::u16string text = edit->GetWindowText();
  edit->DestroyWindow();
  if (keep) EndGroupRename(group, text);
}

void CGroupSetDlg::EndGroupRename(Node* group, const std::u16string& text) {
  if (!group || group->record.kind != kKindGroup) return;
  // On a refusal the message is shown and the item keeps its old text. On success the item takes
  // the model's text, not the typed string.
  if (const int message = setup_->RenameGroup(group, text)) return Tell(u32(message));
  // Only the item's text changes: this may run inside the tree's own selection change.
  if (const HTREEITEM item = ItemOf(group)) tree_ctrl_.SetItemText(item, group->text);
}

BOOL CGroupSetDlg::PreTranslateMessage(MSG* msg) {
  // Enter ends the label edit with its text, Escape without; neither closes the dialog then.
  if (label_edit_ && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    EndLabelEdit(msg->wParam == VK_RETURN);
    return TRUE;
  }
  return CRTDialog::PreTranslateMessage(msg);
}

// Double clicks arrive here for any selected node, so other kinds and null are turned away. The
// camera dialog has already changed the model when it returns IDOK; only the tree is left to
// refresh.
void CGroupSetDlg::ShowCameraDialog(Node* camera) {
  if (!camera || camera->record.kind != kKindChannel) return;
  CGroupSetCameraDlg dialog(*setup_, *camera, this);
  if (dialog.DoModal() == IDOK) ShowTree(camera);
}

// ---- the LAN search -------------------------------------------------------------------------------

void CGroupSetDlg::StartSearch() {
  // Disabled until the search ends, so a second one cannot replace search_ while it runs.
  if (CWnd* search = GetDlgItem(kSearch)) search->EnableWindow(FALSE);
  // Both lists are cleared together, because a row's index in the control is also its index in
  // found_.
  found_.Clear();
  found_ctrl_.DeleteAllItems();
  search_ = std::make_unique<LanSearch>(libraries_, search_interval_);
  search_->Start();
  progress_.SetPos(search_->Progress());
  // If Start did not leave the search running, no timer is set and OnTimer could never enable the
  // button again, so it is done here.
  if (search_->Running()) {
    SetTimer(kSearchTimer, LanSearch::kTickMs);
  } else if (CWnd* search = GetDlgItem(kSearch)) {
    search->EnableWindow(TRUE);
  }
}

// Each tick advances the search and the progress bar. The position is set before the end is
// handled, so the bar also shows the last step. A missing search counts as finished.
void CGroupSetDlg::OnTimer(uintptr_t id) {
  if (id != kSearchTimer) return CRTDialog::OnTimer(id);
  const bool done = !search_ || search_->Tick();
  if (search_) progress_.SetPos(search_->Progress());
  if (!done) return;
  KillTimer(kSearchTimer);
  if (CWnd* search = GetDlgItem(kSearch)) search->EnableWindow(TRUE);
}

void CGroupSetDlg::ListFound() {
  // Entries are taken one at a time under the queue's lock; rows are made outside it.
  while (auto entry = FoundDeviceQueue::Instance().Take()) {
    // An entry the list does not accept gets no row; otherwise the control and found_ would no
    // longer match index by index.
    if (!found_.Add(*entry)) continue;
    const FoundRow& row = found_.Rows().back();
    // Appended at the end, where found_ put it too. TakeFound depends on this equal order, so the
    // control must not be sorted on its own.
    const int item = found_ctrl_.InsertItem(found_ctrl_.GetItemCount(), row.name);
    found_ctrl_.SetItemText(item, 1, row.address);
    found_ctrl_.SetItemText(item, 2, row.port);
    found_ctrl_.SetItemText(item, 3, row.channels);
    found_ctrl_.SetItemText(item, 4, row.mask);
    found_ctrl_.SetItemText(item, 5, row.gateway);
  }
}

void CGroupSetDlg::TakeFound() {
  const int item = found_ctrl_.GetSelectedItem();
  if (item < 0 || std::size_t(item) >= found_.Rows().size()) return;
  const devices::ServerRecord& r = found_.Rows()[std::size_t(item)].record;
  // Starts from the form as it stands, so user name, password, input and output counts and check
  // boxes survive; only what the found device reports is replaced.
  ServerForm f = ReadForm();
  f.type = r.device_kind;
  // The sizes 18 and 32 are one more than the limits of 17 and 31 that kLimits sets for these two
  // fields.
  f.name = devices::FieldText(r.name, 18);
  f.address = devices::FieldText(r.address, 32);
  f.port = r.port;
  f.channels = r.channel;
  ShowForm(f);
  ApplyCheckRules();
}

// ---- commands and notifications -------------------------------------------------------------

void CGroupSetDlg::OnOK() {
  // A rename still being typed has to reach the model before Modified is asked, or it would be
  // missing from what is saved.
  EndLabelEdit(true);
  // A failed write is not reported: the tree the operator sees is the one the main window reloads.
  if (Modified()) devices::SaveServerGroup(stores_, tree_);
  CRTDialog::OnOK();
}

// Cancel passes here as well and ends a label edit with its text, but that changes only the tree
// in memory, since OnOK is what writes it to the stores.
BOOL CGroupSetDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  // Any other control the operator uses ends a label edit with its text.
  if (id != kLabelEdit) EndLabelEdit(true);
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (id) {
      case kAdd: case kInsert: case kModify: OnServerButton(id); return TRUE;
      case kReverse: case kViaRelay: ApplyCheckRules(); return TRUE;
      case kSearch: StartSearch(); return TRUE;
      case kTakeFound: TakeFound(); return TRUE;
      default: break;
    }
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

LRESULT CGroupSetDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // ListFound empties the whole queue, so one message may serve several finds, and later ones may
  // have nothing left to take.
  if (message == FoundDeviceQueue::kMsgFound) {
    ListFound();
    return 0;
  }
  if (message == WM_NOTIFY && lparam) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->idFrom == std::uintptr_t(kTree)) {
      // Only the operator's own selection changes count. The label edit is closed first, so its
      // text goes to the group it was opened for.
      if (hdr->code == TVN_SELCHANGED && !showing_) {
        EndLabelEdit(true);
        ShowNode(Selected());
      }
      if (hdr->code == NM_RCLICK) ShowGroupMenu();
      if (hdr->code == NM_DBLCLK) ShowCameraDialog(Selected());
    } else if (hdr->idFrom == std::uintptr_t(kFound) && hdr->code == NM_DBLCLK) {
      TakeFound();
      return 0;
    }
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

}  // namespace local_groups
