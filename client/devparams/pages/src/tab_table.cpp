/*
 * Turns a table of rows into a dialog template, one line of controls per row, and lists the fields
 * of the same rows for loading and storing. Since both walk the rows in the same order, entry n of
 * the field list belongs to line n of the dialog.
 */
#include "tab_table.h"

#include "dev_param_page.h"

namespace devparams {

using namespace vx::ui;

DialogTemplate TabTemplate(const TabSpec& spec, const TabLayout& l) {
  DialogTemplate t;
  t.id = spec.template_id;
  t.name = spec.name;
  t.style = WS_CHILD;
  t.cx = l.cx, t.cy = l.cy;
  int y = l.top;
  for (const TabRow& r : spec.rows) {
    const FormField& f = r.field;
    // Tested first, because a note has no control and its field's kind must not matter.
    if (r.note) {
      t.items.push_back(LTEXT(r.label, r.label_id, 4, y, r.cx, r.cy));
    } else if (f.kind == FormField::kFlag) {
      t.items.push_back(AUTOCHECKBOX(r.label, f.control, 4, y, r.cx ? r.cx : l.check_cx, l.check_cy));
    } else if (f.kind == FormField::kIndex) {
      t.items.push_back(LTEXT(r.label, r.label_id, 4, y + l.label_dy, l.list_label_cx, l.label_cy));
      t.items.push_back(CONTROL(u"", f.control, u"ComboBox", l.list_style, l.list_x, y, l.edit_cx,
                                r.cy ? r.cy : l.list_cy));
    } else {
      t.items.push_back(LTEXT(r.label, r.label_id, 4, y + l.label_dy, l.label_cx, l.label_cy));
      u32 style = ES_AUTOHSCROLL;
      if (f.secret) style |= ES_PASSWORD;
      if (f.kind == FormField::kShownText) style |= ES_READONLY;
      if (f.kind == FormField::kUnsigned || f.kind == FormField::kSigned) style |= l.number_style;
      t.items.push_back(EDITTEXT(f.control, l.edit_x, y, l.edit_cx, l.edit_cy, style));
    }
    // Notes take up a line too, so row n is at top + pitch * n whatever its kind.
    y += l.pitch;
  }
  // The row counts from 0: with top 10 and pitch 16, apply_row 3 gives 10 + 48 = 58, level with
  // the fourth row.
  const int apply_y = spec.apply_row >= 0 ? l.top + l.pitch * spec.apply_row : l.apply.y;
  t.items.push_back(PUSHBUTTON(spec.apply_text, spec.apply, l.apply.x, apply_y, l.apply.cx, l.apply.cy));
  t.items.push_back(LTEXT(u"", kStatusLine, l.status.x, l.status.y, l.status.cx, l.status.cy));
  return t;
}

std::vector<FormField> FieldsOf(const TabSpec& spec) {
  std::vector<FormField> fields;
  for (const TabRow& r : spec.rows) fields.push_back(r.field);
  return fields;
}

}  // namespace devparams
