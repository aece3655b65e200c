// The dragging rule of the sliders that drive volume rendering: a change
// made while the thumb is tracked renders coarsely (RES_DYNAMIC_VOLUME) and
// marks the slider's drag; the slider's first event that brings no new
// value ends the drag with one full-quality redraw.
#pragma once

#include "registry/resource_table.h"

// The slider's value changed: writes it and flushes.
template <class Res, class V>
void volume_drag_changed(Res* res, V value, bool thumb_track, bool& drag) {
  if (thumb_track) {
    resource_table->RES_DYNAMIC_VOLUME->write_no_changeprocs(true);
    drag = true;
  }
  res->write_no_changeprocs(value);
  base_res_t::make_pending_writes_happen();
}

// The slider's event brought no new value.
inline void volume_drag_unchanged(bool& drag) {
  if (!drag) return;
  resource_table->RES_DYNAMIC_VOLUME->write_no_changeprocs(false);
  resource_table->RES_REDISPLAY_VOLUME->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
  drag = false;
}

template <class Res, class V>
void volume_drag_write(Res* res, V value, bool thumb_track, bool& drag) {
  if (value != res->read())
    volume_drag_changed(res, value, thumb_track, drag);
  else
    volume_drag_unchanged(drag);
}
