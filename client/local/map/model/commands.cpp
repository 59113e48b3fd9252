/*
 * Answers which commands the tool bar and the three menus offer, as sets built from the selected
 * entry's kind. Nothing is remembered between calls, so a caller asks again when the selection or
 * the edit mode changes. Only the tool bar and label editing take the edit mode into account; the
 * menu functions are not told of it.
 */
#include "elec_map/commands.h"

namespace elec_map {

// Holds each command ToolBarEnabled can return except kCmdMapSettings, which is on in every state.
// A command newly made conditional there belongs in this set too.
const CommandSet& ToolBarSwitched() {
  static const CommandSet switched = {kCmdSelectMode, kCmdZoomInMode, kCmdZoomOutMode,
                                      kCmdZoomBox, kCmdAddSubScene, kCmdDeleteScene,
                                      kCmdChangePicture, kCmdAddCameras, kCmdAddProbes,
                                      kCmdAddAnnunciators, kCmdDeleteDevice};
  return switched;
}

CommandSet ToolBarEnabled(int kind, bool edit_mode) {
  CommandSet on = {kCmdMapSettings};
  const bool device = kind == kKindCamera || kind == kKindAlarmInput || kind == kKindAlarmOutput;
  if (edit_mode && (kind == kKindNone || kind == kKindScene)) on.insert(kCmdAddSubScene);
  // With nothing selected, or a kind not known here, the view commands stay off.
  if (kind != kKindScene && !device) return on;
  on.insert({kCmdSelectMode, kCmdZoomInMode, kCmdZoomOutMode, kCmdZoomBox});
  if (edit_mode)
    on.insert({kCmdDeleteScene, kCmdChangePicture, kCmdAddCameras, kCmdAddProbes,
               kCmdAddAnnunciators});
  // A device gets the scene commands as well as its own, since it stands on a scene.
  if (edit_mode && device) on.insert(kCmdDeleteDevice);
  return on;
}

CommandSet TreeMenuEnabled(int kind) {
  CommandSet on = {kCmdAddSubScene};
  switch (kind) {
    case kKindScene:
      on.insert({kCmdAddScene, kCmdChangePicture, kCmdAddCameras, kCmdAddProbes,
                 kCmdAddAnnunciators, kCmdDeleteScene, kCmdEditName});
      break;
    case kKindCamera: on.insert(kCmdDeleteDevice); break;
    case kKindAlarmInput:
    case kKindAlarmOutput: on.insert({kCmdDeleteDevice, kCmdEditName}); break;
    default: break;
  }
  return on;
}

CommandSet IconMenuEnabled(int kind) {
  switch (kind) {
    case kKindScene: return {kCmdDeleteScene, kCmdEditName};
    case kKindCamera: return {kCmdDeleteDevice};
    case kKindAlarmInput:
    case kKindAlarmOutput: return {kCmdDeleteDevice, kCmdEditName};
    default: return {};
  }
}

CommandSet CanvasMenuEnabled(bool scene_shown) {
  CommandSet on = {kCmdAddSubScene};
  if (scene_shown)
    on.insert({kCmdAddScene, kCmdAddCameras, kCmdAddProbes, kCmdAddAnnunciators,
               kCmdChangePicture, kCmdDeleteScene, kCmdEditName});
  return on;
}

// Cameras are left out, which agrees with SceneTree::Rename: it ignores them.
bool CanEditLabel(int kind, bool edit_mode) {
  return edit_mode && (kind == kKindScene || kind == kKindAlarmInput || kind == kKindAlarmOutput);
}

}  // namespace elec_map
