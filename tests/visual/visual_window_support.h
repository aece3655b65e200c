// What the visualisation pages' window tests share: choosing a page, a small
// stack of frames in the frame store, control events sent as the toolkit
// sends them, and a counter of a resource's changes.
#pragma once

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/slider.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "data/data_reset.h"
#include "data/dynabuf.h"
#include "registry/resource_table.h"
#include "visual/ortho_page.h"
#include "visual/reslice_page.h"
#include "visual/visual_pages.h"

inline void choose(int page) {
  main_frame->visual_notebook->SetSelection(page);
  pump_events(3);
}

// Frames put straight into the frame store, 0.1 cm apart along z, emptied
// again at the end of the scope.
struct loaded_stack {
  loaded_stack(int frames, int w, int h, double s) {
    resource_table_t& t = *resource_table;
    // New frames take the slab the thickness sliders show; they start where a
    // fresh window has them, whatever an earlier test left.
    for (wxSlider* slider : {with_controls(main_frame->visuals->reslice())->thickness_slider, with_controls(main_frame->visuals->ortho())->thickness_slider})
      slider->SetValue(0);
    for (int k = 0; k < frames; ++k) {
      position_t p;
      p.z = static_cast<float>(0.1 * k);
      frame_store->positions.push_back(position_holder_t::create(p));
      frame_store->timestamps.push_back(0);
      auto* pixels = new uint8_t[static_cast<size_t>(w) * h];
      for (int i = 0; i < w * h; ++i) pixels[i] = static_cast<uint8_t>(1 + (i * 7 + k * 31) % 250);
      frame_store->add_image(frame_image_t::create(pixels, w * h));
    }
    t.RES_BUF_WIDTH->write(w);
    t.RES_BUF_HEIGHT->write(h);
    t.RES_FRAME_SIZE->write(w * h);
    t.RES_XSCALE->write(s);
    t.RES_YSCALE->write(s);
    t.RES_POS_REC->write(true);
    t.RES_BUF_FRAMES->write(frames);
  }
  ~loaded_stack() {
    choose(0);
    clear_data();
    resource_table->RES_POS_REC->write(false);
    resource_table->RES_BUF_FRAMES->write(0);
  }
};

// A scroll event of a slider as the toolkit sends it, through the main
// window's command table.
inline void scroll(wxSlider* slider, wxEventType type, int position) {
  slider->SetValue(position);
  wxScrollEvent e(type, slider->GetId(), position, wxHORIZONTAL);
  e.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(e);
}

inline void choose_item(wxChoice* choice, int position) {
  choice->SetSelection(position);
  wxCommandEvent e(wxEVT_CHOICE, choice->GetId());
  e.SetEventObject(choice);
  e.SetInt(position);
  choice->GetEventHandler()->ProcessEvent(e);
}

// Counts the commits in which a resource changed.
struct change_count final : base_functor {
  explicit change_count(base_res_t* r) : res(r) { res->add_proc(this); }
  ~change_count() { res->remove_proc(this); }
  void operator()() override {
    if (res->changed_in_flush()) ++count;
  }
  base_res_t* res;
  int count = 0;
};

