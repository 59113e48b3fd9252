// The map window's commands and which of them each place enables.
#pragma once

#include <set>

namespace elec_map {

enum Command : int {
  kCmdBack = 32820,
  kCmdForward = 32804,
  kCmdSelectMode = 32815,
  kCmdZoomInMode = 32809,
  kCmdZoomBox = 32840,
  kCmdZoomOutMode = 32810,
  kCmdAddScene = 32832,
  kCmdAddSubScene = 32833,
  kCmdDeleteScene = 32838,
  kCmdChangePicture = 32801,
  kCmdAddCameras = 32835,
  kCmdAddProbes = 32796,
  kCmdAddAnnunciators = 32836,
  kCmdDeleteDevice = 32837,
  kCmdEditName = 32839,
  kCmdMapSettings = 32802,
  kCmdHistoryFirst = 31700,  // + the history position, from the drop-down lists
};

// The entry kinds; -1 for the root item or no selection.
inline constexpr int kKindNone = -1, kKindScene = 0, kKindServer = 1, kKindCamera = 2,
                     kKindAlarmInput = 3, kKindAlarmOutput = 4;

using CommandSet = std::set<int>;

// The tool bar's enabled buttons for the selected entry's kind (the zoom box counts as 32840).
// Add Sub-scene follows the menu's rule: enabled with a scene or the root selected, in edit
// mode.
CommandSet ToolBarEnabled(int kind, bool edit_mode);
// The tool bar buttons the rule above switches; the others keep their state.
const CommandSet& ToolBarSwitched();

// The map menu's enabled items: on a tree item (edit mode only), on an icon (edit mode only),
// and on the canvas outside the icons (edit mode only; scene_shown when a scene is shown).
CommandSet TreeMenuEnabled(int kind);
CommandSet IconMenuEnabled(int kind);
CommandSet CanvasMenuEnabled(bool scene_shown);

// Label editing: scenes, alarm inputs and alarm outputs, in edit mode; cameras keep their
// channel's name.
bool CanEditLabel(int kind, bool edit_mode);

}  // namespace elec_map
