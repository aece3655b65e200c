// What the 3D view asks of the world around it: the main window's toolbar,
// object deletion and frame geometry, the modal dialogs, OpenGL's depth
// read-back, texture uploads and 3D texture limit, the thickness engine, the
// volume texture's clock, and the paint's shortcuts. An empty field takes the
// view's own way (the toolkit's dialog, OpenGL, the local clock, nothing);
// the main window fills the ones it serves and the tests replace the others.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/string.h>

struct probe_measurement;

struct outline_seams {
  // Selects tool n in the main window's toolbar and returns the previous
  // tool, -1 when nothing changed: how the button overrides reach it.
  std::function<int32_t(int32_t n)> select_tool;
  // The world point of a pixel of the current frame (the review view's), for
  // FINDING_LOCATION.
  std::function<bool(const double pixel[2], double world[3])> frame_to_world;
  // The text entry dialog; false on Cancel.
  std::function<bool(const wxString& caption, const wxString& prompt, wxString& text)> text_entry;
  // The depth drawn at window pixel (x, y); false when it cannot be read.
  std::function<bool(int32_t x, int32_t y, float& depth)> depth_reader;
  // Measures with the thickness engine; true when it made a measurement.
  std::function<bool(const probe_measurement& at, double range)> thickness_measure;
  // The erase tool's modal single-choice dialogs: the entry chosen, -1 on
  // Cancel.
  std::function<int(const wxString& caption, const wxString& message, const std::vector<wxString>& choices)> choice;
  // The main window's object deletion dialog, handed the objects an object
  // sweep picked.
  std::function<void(const std::vector<int32_t>& objects)> delete_objects;
  // Every texture upload: (width, height, RGBA texels) into the bound 2D
  // texture, true when taken. Empty: OpenGL's.
  std::function<bool(int32_t w, int32_t h, const uint8_t* texels)> texture_upload;
  // The largest 3D texture side for the volume texture's build. Empty:
  // OpenGL's.
  std::function<int32_t()> volume_size_limit;
  // The volume texture's allocations to refuse as out of memory.
  std::function<bool(int32_t w, int32_t h, int32_t f)> volume_refusal;
  // The clock (ms) of the volume texture's progress display.
  std::function<long()> volume_clock;
  // Depth peeling's GL failures: the error to report after making the
  // textures (stage 0) or after the depth blit (stage 1), and depth of
  // field's after its blit (stage 2); 0 none.
  std::function<unsigned(int stage)> peel_fault;
  // Called, context current, with the shadow and occlusion textures for
  // opaque and for translucent receivers (0: not made) once they are made.
  std::function<void(const unsigned textures[4])> effect_probe;

  // The paint's shortcuts, on in the program. The pass without shadows
  // skips the fragments that cannot change the picture: those in front of
  // the first bricks with shown values, and those of pixels the volume has
  // already made opaque; every pass leaves out the slices that sample clear
  // values alone where that changes nothing; the slices read a light
  // buffer's own texel without filtering where the light's point lies at its
  // centre. Off draws every slice everywhere and filters every light read
  // (the same picture within a grey level), for comparison with the full work.
  bool volume_skipping = true;
  // Depth peeling stops after the first empty layer; off peels every layer
  // set (the same picture).
  bool peel_stop = true;
};
