/*
 * Holds the loaded frames as three parallel lists of images, positions and timestamps, and manages
 * the memory behind them. Pixel memory is either a plain array or a place carved from a slab, one
 * large mapping shared by many frames. The carvers hand out places, the pair carver turns a
 * display and raw pair into a counted image, and the last reference to that image gives the places
 * back. A slab deletes itself once it is fully carved or sealed and its last live frame is
 * released, so nobody else deletes it after frames have been handed out.
 */
#include "data/dynabuf.h"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>
#include <wx/log.h>

#include <cstdint>
#include <cstring>
#include <new>

dynabuf* frame_store = nullptr;

namespace {
frame_windowing_fn windowing_fn = nullptr;

// Removes entries first..last-1 of v (clipped to its length), releasing them.
template <class T>
void erase_range(std::vector<T>& v, size_t first, size_t last) {
  // Clipping lets callers pass SIZE_MAX for "to the end" and copes with lists of different
  // lengths.
  last = std::min(last, v.size());
  if (first >= last) return;
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(first),
          v.begin() + static_cast<std::ptrdiff_t>(last));
}

// Walks downwards so that the indices still to be visited stay valid.
template <class T>
void erase_unselected_entries(std::vector<T>& v, const std::vector<uint8_t>& selection) {
  // One pass that moves the kept entries forward: erasing one by one would
  // move the tail once per dropped frame.
  size_t kept = 0;
  // With selection 1, 0, 1, 1 entry 2 moves to place 1 and entry 3 to place 2, and the list is cut
  // to three. The selection must be at least as long as v, which erase_unselected checks
  // beforehand.
  for (size_t i = 0; i < v.size(); ++i)
    if (selection[i] != 0) {
      if (kept != i) v[kept] = std::move(v[i]);
      ++kept;
    }
  v.resize(kept);
}
}  // namespace

void set_frame_windowing(frame_windowing_fn fn) { windowing_fn = fn; }
frame_windowing_fn frame_windowing() { return windowing_fn; }

// ---- frame_image_t ----------------------------------------------------------

frame_image_ref frame_image_t::create(uint8_t* display, int32_t size) {
  if (!display) return frame_image_ref();
  return create(display, nullptr, size);
}

frame_image_ref frame_image_t::create(uint8_t* display, uint16_t* raw, int32_t size) {
  // The count of 1 set below belongs to the returned reference. Both arrays must come from new[],
  // since the last reference frees them with delete[].
  if (!display && !raw) return frame_image_ref();
  auto* rec = new frame_image_t;
  rec->display = display;
  rec->raw = raw;
  rec->count = 1;
  rec->stamp = -1;
  rec->size = size;
  return frame_image_ref(rec);
}

frame_image_ref frame_image_t::create_in_slab(uint8_t* display, frame_slab* slab, int32_t size) {
  return create_in_slab(display, slab, nullptr, nullptr, size);
}

frame_image_ref frame_image_t::create_in_slab(uint8_t* display, frame_slab* slab, uint16_t* raw,
                                              frame_slab* raw_slab, int32_t size) {
  // A raw pointer without its slab is refused because the last reference would then call delete[]
  // on it. On an empty result nothing has been released, so the places still belong to the caller.
  if (!display || !slab || (raw && !raw_slab)) return frame_image_ref();
  auto* rec = new frame_image_t;
  rec->display = display;
  rec->slab = slab;
  rec->raw = raw;
  rec->raw_slab = raw ? raw_slab : nullptr;
  rec->count = 1;
  rec->size = size;
  return frame_image_ref(rec);
}

// Takes ownership of fresh, which must come from new[]: slab is cleared, so the last reference
// will use delete[]. The old display goes back to wherever it came from, and the raw values stay
// as they are.
void frame_image_t::replace_display(uint8_t* fresh) {
  if (slab)
    slab->release(display);
  else
    delete[] display;
  slab = nullptr;
  display = fresh;
}

// ---- frame_slab ---------------------------------------------------------------

namespace {

constexpr size_t kHugePage = size_t(1) << 21;

// `bytes` of fresh zeroed memory from the system, or null. A block of a huge
// page or more starts on a huge-page boundary and ends on one (an unaligned
// block would fill its first and last huge page with small pages) and asks
// for transparent huge pages; `length` is what was mapped.
uint8_t* map_fresh(size_t bytes, size_t& length) {
  // The limit leaves room for rounding up to a huge page and for the extra huge page asked for
  // below, so neither sum can overflow.
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const bool huge = bytes >= kHugePage;
  length = huge ? (bytes + kHugePage - 1) & ~(kHugePage - 1) : bytes;
  // The spare huge page guarantees an aligned start. For 3 MiB, length is 4 MiB and 6 MiB are
  // asked for; if the mapping starts 1 MiB past a boundary, 1 MiB is cut off in front and 1 MiB
  // behind.
  const size_t asked = huge ? length + kHugePage : length;
  void* p = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* base = static_cast<uint8_t*>(p);
  if (huge) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(base);
    auto* aligned = reinterpret_cast<uint8_t*>((at + kHugePage - 1) & ~(kHugePage - 1));
    if (aligned > base) ::munmap(base, static_cast<size_t>(aligned - base));
    uint8_t* end = aligned + length;
    if (base + asked > end) ::munmap(end, static_cast<size_t>(base + asked - end));
    base = aligned;
#ifdef MADV_HUGEPAGE
    ::madvise(base, length, MADV_HUGEPAGE);  // a hint: without huge pages it still works
#endif
  }
  return base;
}

}  // namespace

frame_slab* frame_slab::create(size_t frames, size_t frame_bytes) {
  if (frames == 0 || frame_bytes == 0 || frames > SIZE_MAX / frame_bytes) return nullptr;
  size_t length = 0;
  uint8_t* base = map_fresh(frames * frame_bytes, length);
  if (!base) return nullptr;
  // The nothrow form returns null instead of throwing, so the mapping can be undone here and does
  // not leak.
  auto* slab = new (std::nothrow) frame_slab(base, length, frames, frame_bytes);
  if (!slab) ::munmap(base, length);
  return slab;
}

frame_slab::frame_slab(uint8_t* base, size_t bytes, size_t frames, size_t frame_bytes)
    : base_(base), bytes_(bytes), frames_(frames), frame_bytes_(frame_bytes) {}

frame_slab::~frame_slab() { ::munmap(base_, bytes_); }

uint8_t* frame_slab::carve() {
  size_t got;
  return carve(1, got);
}

uint8_t* frame_slab::carve(size_t wanted, size_t& got) {
  // Gives fewer frames than wanted when the slab runs short. The frames lie one after another from
  // the returned address, and each counts as live until it is released. The carved count only
  // grows, so a released place is not handed out again.
  got = std::min(wanted, frames_ - carved_);
  if (got == 0) return nullptr;
  uint8_t* p = base_ + frame_bytes_ * carved_;
  carved_ += got;
  live_ += got;
  return p;
}

void frame_slab::release(uint8_t* p) {
  // Both conditions matter: a slab with no live frames but places left to carve must survive for
  // the next carve. After the delete no member may be touched, hence the return.
  if (--live_ == 0 && carved_ == frames_) {
    delete this;
    return;
  }
  // A frame deleted alone gives back the pages that lie wholly inside it.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so neighbouring frames keep their bytes. With
  // 4096-byte pages, a frame of 10000 bytes starting 1000 bytes into a page gives back only bytes
  // 4096 to 8191, counted from that page's start.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + frame_bytes_) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void frame_slab::seal() {
  // Lowering the frame total to what was carved lets the last release delete the slab. If no frame
  // is live, no release will follow, so it goes now; the caller must drop its pointer either way.
  frames_ = carved_;
  if (live_ == 0) delete this;
}

// ---- large_buffer -------------------------------------------------------------

large_buffer::large_buffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  data_ = map_fresh(bytes, mapped_);
  if (!data_) throw std::bad_alloc();
}

large_buffer::~large_buffer() {
  // The mapped length is used, not the requested size, because large blocks were rounded up to
  // whole huge pages.
  if (data_) ::munmap(data_, mapped_);
}

// ---- frame_carver -------------------------------------------------------------

uint8_t* frame_carver::carve(size_t wanted, size_t& got, frame_slab*& slab) {
  got = 0;
  slab = nullptr;
  if (wanted == 0 || left_ == 0) return nullptr;
  uint8_t* p = slab_ ? slab_->carve(std::min(wanted, left_), got) : nullptr;
  if (!p) {
    finish();
    constexpr size_t kLargest = size_t(1) << 30;
    // A slab holds at most 1 GiB but at least one frame: with frames of 300 MiB and 10 left, it
    // takes 3. When the system refuses, the count is halved until one frame alone fails.
    size_t n = std::max<size_t>(1, std::min(left_, kLargest / frame_bytes_));
    for (;;) {
      slab_ = frame_slab::create(n, frame_bytes_);
      if (slab_ || n == 1) break;
      n /= 2;
    }
    if (!slab_) return nullptr;
    p = slab_->carve(std::min(wanted, left_), got);
  }
  left_ -= got;
  // The caller gets the slab even when this carver forgets it below, as each frame has to be
  // released through it.
  slab = slab_;
  // A slab used up frees itself with its last frame, which may go before
  // this carver does: it is not touched again.
  if (slab_->frames_left() == 0) slab_ = nullptr;
  return p;
}

void frame_carver::finish() {
  // Sealing may delete the slab at once, so the pointer is cleared straight after.
  if (slab_) slab_->seal();
  slab_ = nullptr;
}

// ---- frame_pair_carver ----------------------------------------------------------

bool frame_pair_carver::next(bool eight_bit) {
  // A pair that was not kept is given back before the next one is carved.
  drop();
  display_ = displays_.carve(display_slab_);
  if (!display_) return false;
  if (eight_bit) {
    // One scratch buffer serves all eight-bit frames. raw_slab_ stays null for it, which is how
    // keep and drop tell scratch from a carved place.
    if (!scratch_) scratch_.reset(new (std::nothrow) uint16_t[pixels_]);
    raw_ = scratch_.get();
  } else {
    raw_ = reinterpret_cast<uint16_t*>(raws_.carve(raw_slab_));
  }
  if (!raw_) drop();
  return raw_ != nullptr;
}

// Turns the current pair into an image that owns its places. The eight_bit given here may differ
// from the one given to next: a carved raw place is released if not needed, and scratch values are
// copied to a carved place if they are.
frame_image_ref frame_pair_carver::keep(bool eight_bit, int32_t size) {
  if (!display_) return frame_image_ref();
  if (eight_bit && raw_slab_) {
    raw_slab_->release(reinterpret_cast<uint8_t*>(raw_));
    raw_slab_ = nullptr;
    raw_ = nullptr;
  } else if (!eight_bit && !raw_slab_) {
    // Values read into scratch that turn out to be 16-bit get a place of their own.
    auto* own = reinterpret_cast<uint16_t*>(raws_.carve(raw_slab_));
    if (!own) {
      drop();
      return frame_image_ref();
    }
    std::memcpy(own, raw_, pixels_ * sizeof(uint16_t));
    raw_ = own;
  }
  frame_image_ref image;
  try {
    image = frame_image_t::create_in_slab(display_, display_slab_, eight_bit ? nullptr : raw_,
                                          eight_bit ? nullptr : raw_slab_, size);
  } catch (const std::bad_alloc&) {
    drop();
    throw;
  }
  // The image now owns the places, so they are forgotten without a release; otherwise the next
  // drop would release them a second time.
  display_ = nullptr;
  raw_ = nullptr;
  display_slab_ = raw_slab_ = nullptr;
  return image;
}

void frame_pair_carver::drop() {
  if (display_ && display_slab_) display_slab_->release(display_);
  if (raw_ && raw_slab_) raw_slab_->release(reinterpret_cast<uint8_t*>(raw_));
  display_ = nullptr;
  raw_ = nullptr;
  display_slab_ = raw_slab_ = nullptr;
}

uint8_t* frame_image_t::display_data(const frame_image_ref& ref) {
  frame_image_t* rec = ref.get();
  if (!rec) return nullptr;
  // Windowing runs on every call for an image with raw values, before the display pointer is
  // handed out. The pointer is borrowed and lasts no longer than the image's display buffer.
  if (rec->raw && windowing_fn) windowing_fn(rec->raw, *rec, rec->size, rec->stamp);
  return rec->display;
}

void frame_image_ref::reset() {
  if (!rec_) return;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes writes done through other references visible before the memory is
  // freed.
  if (rec_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (rec_->slab)
      rec_->slab->release(rec_->display);
    else
      delete[] rec_->display;
    if (rec_->raw_slab)
      rec_->raw_slab->release(reinterpret_cast<uint8_t*>(rec_->raw));
    else
      delete[] rec_->raw;
    delete rec_;
  }
  rec_ = nullptr;
}

void release_frame_image(frame_image_ref& ref) { ref.reset(); }

// ---- positions --------------------------------------------------------------

position_ref position_holder_t::create(const position_t& p) {
  // The holder owns its own copy of the position, and its count of 1 belongs to the returned
  // reference.
  auto* holder = new position_holder_t;
  holder->pos = new position_t(p);
  holder->count = 1;
  return position_ref(holder);
}

void position_ref::reset() {
  if (!holder_) return;
  if (holder_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete holder_->pos;
    delete holder_;
  }
  holder_ = nullptr;
}

// ---- dynabuf ----------------------------------------------------------------

void dynabuf::reserve(size_t n) {
  images.reserve(n);
  positions.reserve(n);
  timestamps.reserve(n);
}

frame_image_ref dynabuf::imagecp(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= images.size()) {
    wxLogDebug("dynabuf::imagecp(long index), index %d out of range.", index);
    return frame_image_ref();
  }
  return images[static_cast<size_t>(index)];
}

position_ref dynabuf::positioncp(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= positions.size()) {
    wxLogDebug("dynabuf::positioncp(long index), index %d out of range.", index);
    return position_ref();
  }
  return positions[static_cast<size_t>(index)];
}

uint64_t dynabuf::timestamp(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= timestamps.size()) {
    wxLogDebug("dynabuf::timestamp(long index), index %d out of range.", index);
    // An index out of range gives 0, which a caller cannot tell from a stored timestamp of 0.
    return 0;
  }
  return timestamps[static_cast<size_t>(index)];
}

void dynabuf::add_image(frame_image_ref image) { images.push_back(std::move(image)); }

void dynabuf::erase_frames(int32_t first, int32_t last) {
  if (first < 0) return;
  if (first == 0 && last == 0) {
    clear();
    return;
  }
  const size_t from = static_cast<size_t>(first);
  // last is exclusive, and 0 stands for the end: (3, 5) removes frames 3 and 4, (3, 0) everything
  // from 3 on. A negative last becomes 0 and removes nothing.
  const size_t to = last == 0 ? SIZE_MAX : static_cast<size_t>(std::max(last, 0));
  erase_range(images, from, to);
  erase_range(positions, from, to);
  erase_range(timestamps, from, to);
}

bool dynabuf::erase_unselected(const std::vector<uint8_t>& selection) {
  // The longest list is checked before any is changed, so a short selection is refused with all
  // three lists intact.
  const size_t longest = std::max({images.size(), positions.size(), timestamps.size()});
  if (selection.size() < longest) {
    wxLogError("The frame selection covers %zu frames but %zu are loaded; no frames were removed.",
               selection.size(), longest);
    return false;
  }
  erase_unselected_entries(images, selection);
  erase_unselected_entries(positions, selection);
  erase_unselected_entries(timestamps, selection);
  return true;
}

void dynabuf::clear() {
  images.clear();
  positions.clear();
  timestamps.clear();
}
