// Feeds arbitrary bytes to the native data file reader as a ".hm" file, with
// a fresh registry. A read that succeeds must hold as many frame images,
// time stamps and (when recorded) positions as its frame count; one that
// fails must leave no frames behind, and every object's alpha value read
// must lie in 0 to 1. Questions are answered No. A frame file of two 4 x 3
// frames lies beside the input for the seeds to name.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "data/data_io_ui.h"
#include "data/data_reset.h"
#include "data/dynabuf.h"
#include "data/native_file.h"
#include "data/objects.h"
#include "fuzz_input_file.h"
#include "registry/resource_table.h"
#include "tools/headless_session.h"

namespace {

class no_ui final : public data_io_ui {
 public:
  std::unique_ptr<data_progress> start_progress(const wxString&, const wxString&, int, unsigned) override {
    return std::make_unique<null_progress>();
  }
  bool ask_yes_no(const wxString&, const wxString&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static no_ui* ui = new no_ui;
  static data_ui_scope* scope = new data_ui_scope(*ui);
  (void)scope;
  static const bool frames = [] {
    FILE* f = std::fopen("/dev/shm/nv_fuzz_frames.qzi", "wb");
    if (!f) return false;
    for (int i = 0; i < 24; ++i) std::fputc(i * 10, f);
    return std::fclose(f) == 0;
  }();
  (void)frames;
  wxFileName name;
  if (!write_fuzz_input(data, size, "native", ".hm", name)) return 0;
  headless_session session;
  native_read_losses losses;
  if (try_read_native_file(name.GetFullPath(), &losses)) {
    const resource_table_t& t = *resource_table;
    const size_t frames = static_cast<size_t>(t.RES_BUF_FRAMES->read());
    if (t.RES_BUF_FRAMES->read() < 0 || frame_store->images.size() != frames ||
        frame_store->timestamps.size() != frames ||
        (t.RES_POS_REC->read() && frame_store->positions.size() != frames))
      std::abort();
    if (t.RES_BUF_WIDTH->read() < 1 || t.RES_BUF_HEIGHT->read() < 1) std::abort();
    // The pages turn each object's alpha value into a byte.
    const contour_object* objects = t.RES_OBJECT->read();
    for (int k = 0; k < NUM_USER_OBJECTS; ++k)
      if (!(objects[k].opacity >= 0.0 && objects[k].opacity <= 1.0)) std::abort();
  } else if (!frame_store->images.empty()) {
    std::abort();
  }
  clear_data();
  return 0;
}
