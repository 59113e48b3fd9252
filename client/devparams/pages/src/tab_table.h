// The service tabs of both families as tables: a row a field of the record (its label and its
// control), and a layout that places the rows. The table makes the template; each family's tab
// loads and stores its record by the same rows.
#pragma once

#include <vector>

#include "devparams/form_model.h"
#include "vx/ui/dialog.h"

namespace devparams {

struct TabRow {
  FormField field;
  int label_id;            // -1: no label of its own
  const char16_t* label;   // the label's or the check box's English text
  std::vector<const char16_t*> items = {};  // a drop list's entries
  vx::u32 most = 0xFFFFFFFFu;  // a number's largest value
  bool own = false;        // the page stores the control itself; the table only shows it
  bool note = false;       // a static text (label_id, label) and no control
  int cx = 0, cy = 0;      // a check box's or a note's width, a note's or a list's height
};

struct TabSpec {
  int template_id;
  int title;
  const char* name;    // the template's name
  const char* record;  // for the status line
  vx::u32 get, set;
  int size;
  int apply;           // the Apply button
  const char16_t* apply_text;
  std::vector<TabRow> rows;
  int apply_row = -1;  // the Apply button's row; -1 the layout's place
};

// Where a family's tabs put their rows, in dialog units: row n at top + pitch * n; labels at
// the left edge, controls beside them.
struct TabLayout {
  struct Box {
    int x, y, cx, cy;
  };
  int cx, cy;
  int top, pitch;
  int label_dy, label_cx, label_cy;
  int edit_x, edit_cx, edit_cy;
  int list_label_cx, list_x, list_cy;
  vx::u32 list_style;
  int check_cx, check_cy;
  vx::u32 number_style;  // added to the edits of numbers
  Box apply;             // y: used when the tab names no row for its apply button
  Box status;
};

vx::ui::DialogTemplate TabTemplate(const TabSpec& spec, const TabLayout& layout);

// The rows' fields, in order.
std::vector<FormField> FieldsOf(const TabSpec& spec);

}  // namespace devparams
