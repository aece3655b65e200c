// Holes and concavities of a segmented volume. A distance transform gives
// every non-object voxel of the bounds its city-block distance to the object;
// the outside grows in from the bounds' border in levels of decreasing
// radius, within each level's radius only towards the object, so that it
// cannot squeeze through narrow mouths into wide pockets. After each level
// every pocket of inside voxels that touches the outside is measured and
// either filled as a concavity or handed back to the next level.
//
// Codes while the analysis runs: 0 filled pocket (or, with strength 0, not
// yet outside), 1 contact or rim voxel of the pocket being decided, 2 object,
// 3..245 inside (2 + distance, capped), 246..253 outside at distance 1..8,
// 254 outside farther away, 255 a pocket left open at the last level.
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "data/geometry.h"
#include "data/steady_ms.h"
#include "segmentation/grassfire_scan3d.h"
#include "segmentation/grassfire_volume.h"

namespace grassfire {

int64_t volume_progress::now_ms() const {
  return steady_ms();
}

namespace {

using namespace scan3d;

constexpr uint8_t kBorder3d = 254;  // outside, distance 9 or more
constexpr uint8_t kOpened3d = 255;  // outside, a pocket left open at the last level
constexpr uint8_t kMark = 1;        // contact or rim voxel of the pocket being decided

struct pocket_voxel {
  voxel16 p;
  uint8_t value;
};

// One bit a voxel of the volume, all clear until set; its pages are given
// by the system as zeros and touched only where pockets lie.
class voxel_bits {
 public:
  explicit voxel_bits(size_t voxels) : n_((voxels + 63) / 64) {}
  bool test(size_t i) const { return words_ && (words_.get()[i >> 6] >> (i & 63)) & 1; }
  void set(size_t i) {
    if (!words_) {
      words_.reset(static_cast<uint64_t*>(std::calloc(n_, sizeof(uint64_t))));
      if (!words_) throw std::bad_alloc();
    }
    words_.get()[i >> 6] |= uint64_t(1) << (i & 63);
  }
  void reset(size_t i) {
    if (words_) words_.get()[i >> 6] &= ~(uint64_t(1) << (i & 63));
  }
  void clear() {
    if (words_) std::fill(words_.get(), words_.get() + n_, uint64_t{0});
  }
  size_t words() const { return n_; }

 private:
  struct freer {
    void operator()(uint64_t* p) const { std::free(p); }
  };
  size_t n_;
  std::unique_ptr<uint64_t, freer> words_;
};

// The code an inside voxel of value v takes when it joins the outside.
uint8_t outside_code(uint8_t v) { return v <= 11 ? static_cast<uint8_t>(v - 13) : kBorder3d; }
// The inside value of an outside voxel of code c.
uint8_t inside_value(uint8_t c) { return static_cast<uint8_t>(c + 13); }

// Progress pulses at most every 100 ms; once cancelled, every later pulse
// fails. The message is made only when a pulse is due.
class pulser {
 public:
  explicit pulser(volume_progress& p) : p_(p), last_(p.now_ms()) {}
  template <class Message>
  bool tick(Message message) {
    if (cancelled_) return false;
    const int64_t now = p_.now_ms();
    if (now - last_ <= 100) return true;
    return pulse(message());
  }
  bool pulse(const wxString& message) {
    if (cancelled_) return false;
    cancelled_ = !p_.pulse(message);
    last_ = p_.now_ms();
    return !cancelled_;
  }

 private:
  volume_progress& p_;
  int64_t last_;
  bool cancelled_ = false;
};

// Plane through a point set: centroid, normal (the scatter's smallest axis)
// and width (the root of the middle eigenvalue of the unnormalised scatter).
struct plane_fit {
  vec3_t centroid{0, 0, 0};
  vec3_t normal{0, 0, 1};
  double width = 1.0;

  template <class It, class Pos>
  plane_fit(It first, It last, Pos pos) {
    double n = 0.0;
    for (It i = first; i != last; ++i) {
      const voxel16 p = pos(*i);
      centroid.x += p.x;
      centroid.y += p.y;
      centroid.z += p.z;
      n += 1.0;
    }
    centroid.x /= n;
    centroid.y /= n;
    centroid.z /= n;
    vec3_t d{0, 0, 0}, o{0, 0, 0};  // xx, yy, zz and xy, yz, xz
    for (It i = first; i != last; ++i) {
      const voxel16 p = pos(*i);
      const double dx = p.x - centroid.x, dy = p.y - centroid.y, dz = p.z - centroid.z;
      d.x += dx * dx;
      d.y += dy * dy;
      d.z += dz * dz;
      o.x += dx * dy;
      o.y += dy * dz;
      o.z += dx * dz;
    }
    double lambda[3];
    vec3_t e1, e2;
    eigen_symmetric_3x3(lambda, d, o, e1, e2, normal);
    const double middle = lambda[1] == 0.0 ? 1e-10 : lambda[1];
    width = std::sqrt(std::fabs(middle));
  }
  double project(const voxel16& p) const {
    return p.x * normal.x + p.y * normal.y + p.z * normal.z;
  }
  // |mean projection of the points - projection of the centroid| / width,
  // over the points that keep() accepts.
  template <class It, class Pos, class Keep>
  double depth_ratio(It first, It last, Pos pos, Keep keep) const {
    double sum = 0.0, n = 0.0;
    for (It i = first; i != last; ++i) {
      if (!keep(*i)) continue;
      sum += project(pos(*i));
      n += 1.0;
    }
    const double c = centroid.x * normal.x + centroid.y * normal.y + centroid.z * normal.z;
    return std::fabs(sum / n - c) / width;
  }
  template <class It, class Pos>
  double depth_ratio(It first, It last, Pos pos) const {
    return depth_ratio(first, last, pos, [](const auto&) { return true; });
  }
};

class analysis3d {
 public:
  analysis3d(uint8_t* state, const uint8_t* const* frames, const volume_size& size,
             const bounds3d& b, const threshold_band& band, int32_t strength,
             volume_progress& progress)
      : s_(state), frames_(frames), size_(size), b_(b), band_(band), strength_(strength),
        pulse_(progress), members_(size.voxels()) {
    total_ = static_cast<double>(size.voxels());
    depth_limit_ = strength < 50 ? std::pow(10.0, (50.0 - strength) / 150.0) - 0.8 : 0.2;
    mouth_factor_ = strength < 25 ? 50.0 : std::pow(10.0, (100.0 - strength) / 45.0) + 1.0;
    fetch_.state = state;
    fetch_.size = size;
    pocket_.fetch_with(fetch_);
  }

  // False when cancelled.
  bool run();
  bool relabel(int32_t type);
  bool distance_transform();

 private:
  uint8_t& at(int32_t x, int32_t y, int32_t z) { return s_[size_.index(x, y, z)]; }
  uint8_t& at(const voxel16& p) { return at(p.x, p.y, p.z); }
  bool in_bounds(int32_t x, int32_t y, int32_t z) const { return b_.contains(x, y, z); }
  bool highlighted(const voxel16& p) const {
    return band_.is_highlighted(frames_[p.z], p.x, p.y, size_.width, size_.height);
  }
  uint8_t grey(const voxel16& p) const {
    return frames_[p.z][static_cast<size_t>(p.y) * size_.width + p.x];
  }
  // Calls f(neighbour, q) for the six neighbours inside the bounds; returns
  // how many lie outside them. p is a copy: f may grow the list it sits in.
  template <class F>
  int each_neighbour(voxel16 p, F f) {
    return each_neighbour_k(p, [&](int, const voxel16& n, uint8_t q) { f(n, q); });
  }
  // The same with the neighbour's number k in the order of kDx: f(k, n, q).
  template <class F>
  int each_neighbour_k(voxel16 p, F f) {
    if (p.x > b_.x0 && p.x < b_.x1 && p.y > b_.y0 && p.y < b_.y1 && p.z > b_.z0 && p.z < b_.z1) {
      // Away from the bounds' faces: no test, the neighbours read directly,
      // each just before its call (f may change the ones it is given).
      uint8_t* c = &at(p);
      const ptrdiff_t row = size_.width;
      const ptrdiff_t plane = row * size_.height;
      const int16_t x = p.x, y = p.y, z = p.z;
      f(0, voxel16{static_cast<int16_t>(x - 1), y, z}, c[-1]);
      f(1, voxel16{static_cast<int16_t>(x + 1), y, z}, c[1]);
      f(2, voxel16{x, static_cast<int16_t>(y - 1), z}, c[-row]);
      f(3, voxel16{x, static_cast<int16_t>(y + 1), z}, c[row]);
      f(4, voxel16{x, y, static_cast<int16_t>(z - 1)}, c[-plane]);
      f(5, voxel16{x, y, static_cast<int16_t>(z + 1)}, c[plane]);
      return 0;
    }
    int off = 0;
    for (int k = 0; k < 6; ++k) {
      const int32_t x = p.x + kDx[k], y = p.y + kDy[k], z = p.z + kDz[k];
      if (!in_bounds(x, y, z)) {
        ++off;
        continue;
      }
      f(k, voxel16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)},
        at(x, y, z));
    }
    return off;
  }
  // Whether one of the six neighbours inside the bounds passes test; the
  // scans ask this of most voxels, so away from the bounds' faces the
  // neighbours are read directly.
  template <class Test>
  bool any_neighbour(int32_t x, int32_t y, int32_t z, Test test) {
    if (x > b_.x0 && x < b_.x1 && y > b_.y0 && y < b_.y1 && z > b_.z0 && z < b_.z1) {
      const size_t i = size_.index(x, y, z);
      const size_t row = static_cast<size_t>(size_.width);
      const size_t plane = row * static_cast<size_t>(size_.height);
      return test(s_[i - 1]) || test(s_[i + 1]) || test(s_[i - row]) || test(s_[i + row]) ||
             test(s_[i - plane]) || test(s_[i + plane]);
    }
    bool hit = false;
    each_neighbour(voxel16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)},
                   [&](const voxel16&, uint8_t q) { hit = hit || test(q); });
    return hit;
  }

  bool initial_outside();
  bool grow_outside(int r);
  void grow_from(std::vector<voxel16>& layer, int r);
  void grow_step(const voxel16& p, int r);
  bool scan_pockets(int r, int next_r);
  void pocket(const voxel16& start, int r, int next_r);
  void decide(int r, int next_r, size_t first_contact, int64_t edge, int64_t mouth,
              int64_t excluded, double volume, bool deep);
  void second_stage(int r, size_t first_contact, int64_t edge, int64_t mouth, double volume,
                    bool shallow, double ratio, const plane_fit* contact_plane);
  void restore_pocket(int r, bool saved);
  void restore_rim(int r);
  void fill_pocket();
  size_t index(const voxel16& p) const { return size_.index(p.x, p.y, p.z); }
  wxString level_message(const char* what, int r, int64_t count) const {
    return wxString::Format("3D topological analysis (%i): %.02f %% voxels %s", r,
                            100.0 * static_cast<double>(count) / total_, what);
  }

  uint8_t* s_;
  const uint8_t* const* frames_;
  volume_size size_;
  bounds3d b_;
  const threshold_band& band_;
  int32_t strength_;
  pulser pulse_;
  double total_;
  double depth_limit_, mouth_factor_;
  int64_t concave_ = 0;  // voxels in concavities at this level
  // The pocket being decided keeps its values in the state image while it
  // is gathered; its members are marked in members_ instead. Its voxels are
  // kept as the trail of its search, and their values (values_, in the
  // same order) for the second stage, which changes them.
  state_fetch fetch_;
  pocket_trail pocket_;
  ring_queue<voxel16> queue_;  // the pocket's search
  chunked_list<uint8_t> values_;
  chunked_list<pocket_voxel> rim_;
  ring_queue<pocket_voxel> front_;  // of a region's passes
  voxel_bits members_;
  std::vector<pocket_voxel> contacts_;
  std::vector<voxel16> layer_, next_, cut_;
};

bool analysis3d::distance_transform() {
  for (int32_t z = b_.z0; z <= b_.z1; ++z) {
    if (!pulse_.tick([] { return "3D topological analysis: forward distance transform"; }))
      return false;
    for (int32_t y = b_.y0; y <= b_.y1; ++y)
      for (int32_t x = b_.x0; x <= b_.x1; ++x) {
        uint8_t& v = at(x, y, z);
        if (v == kInside) continue;
        int m = kFar3d;
        if (x > b_.x0 && at(x - 1, y, z) > 1) m = std::min<int>(m, at(x - 1, y, z) + 1);
        if (y > b_.y0 && at(x, y - 1, z) > 1) m = std::min<int>(m, at(x, y - 1, z) + 1);
        if (z > b_.z0 && at(x, y, z - 1) > 1) m = std::min<int>(m, at(x, y, z - 1) + 1);
        v = static_cast<uint8_t>(m);
      }
  }
  for (int32_t z = b_.z1; z >= b_.z0; --z) {
    if (!pulse_.tick([] { return "3D topological analysis: reverse distance transform"; }))
      return false;
    for (int32_t y = b_.y1; y >= b_.y0; --y)
      for (int32_t x = b_.x1; x >= b_.x0; --x) {
        uint8_t& v = at(x, y, z);
        if (v == kInside) continue;
        int m = v;
        if (x < b_.x1 && at(x + 1, y, z) > 1) m = std::min<int>(m, at(x + 1, y, z) + 1);
        if (y < b_.y1 && at(x, y + 1, z) > 1) m = std::min<int>(m, at(x, y + 1, z) + 1);
        if (z < b_.z1 && at(x, y, z + 1) > 1) m = std::min<int>(m, at(x, y, z + 1) + 1);
        v = static_cast<uint8_t>(m);
      }
  }
  return true;
}

bool analysis3d::initial_outside() {
  for (int32_t z = b_.z0; z <= b_.z1; ++z) {
    if (!pulse_.tick([] { return "3D topological analysis: initial outside region"; }))
      return false;
    // Without distances, and in the end slices always, rays run up to the
    // object itself; elsewhere they stop within distance 8 of it.
    const bool to_object = strength_ == 0 || z == b_.z0 || z == b_.z1;
    for (int32_t y = b_.y0; y <= b_.y1; ++y)
      for (int32_t x = b_.x0; x <= b_.x1; ++x) {
        uint8_t& v = at(x, y, z);
        if (strength_ == 0 && v != kInside) v = 0;  // queued voxels count as non-object
        if ((y == b_.y0 || y == b_.y1 || x == b_.x0 || x == b_.x1) && v != kInside) v = kBorder3d;
      }
    auto walk = [&](int32_t x, int32_t y) {
      uint8_t& v = at(x, y, z);
      if (to_object ? v == kInside : v < 11) return false;
      v = kBorder3d;
      return true;
    };
    // A ray starts only from a border voxel outside the object: where the
    // box meets the volume's edge the object may lie on the border.
    auto outside = [&](int32_t x, int32_t y) { return at(x, y, z) != kInside; };
    for (int32_t y = b_.y0 + 1; y < b_.y1; ++y) {
      for (int32_t x = b_.x0 + 1; x < b_.x1 && outside(b_.x0, y) && walk(x, y); ++x) {
      }
      for (int32_t x = b_.x1 - 1; x > b_.x0 && outside(b_.x1, y) && walk(x, y); --x) {
      }
    }
    for (int32_t x = b_.x0 + 1; x < b_.x1; ++x) {
      for (int32_t y = b_.y0 + 1; y < b_.y1 && outside(x, b_.y0) && walk(x, y); ++y) {
      }
      for (int32_t y = b_.y1 - 1; y > b_.y0 && outside(x, b_.y1) && walk(x, y); --y) {
      }
    }
  }
  return true;
}

// One breadth-first layer of the outside growth: from an outside voxel at
// distance d, a neighbour joins when it is inside and, within the level's
// radius, nearer the object.
void analysis3d::grow_step(const voxel16& p, int r) {
  const int d = at(p) - 245;
  each_neighbour(p, [&](const voxel16& n, uint8_t q) {
    bool joins;
    if (strength_ == 0)
      joins = q == 0;
    else
      joins = is_inside(q) && (d > r || q < d + 2);
    if (!joins) return;
    at(n) = strength_ == 0 ? kBorder3d : outside_code(q);
    next_.push_back(n);
  });
}

void analysis3d::grow_from(std::vector<voxel16>& layer, int r) {
  next_.clear();
  const size_t n = layer.size();
  for (size_t k = 0; k < n; ++k) {
    if (k + state_fetch::kAhead < n) fetch_(layer[k + state_fetch::kAhead]);
    grow_step(layer[k], r);
  }
  layer.swap(next_);
}

bool analysis3d::grow_outside(int r) {
  const uint8_t start_mark = static_cast<uint8_t>(r + 246);
  int64_t joined = 0;
  for (int32_t z = b_.z0; z <= b_.z1; ++z)
    for (int32_t y = b_.y0; y <= b_.y1; ++y) {
      const uint8_t* row = &at(0, y, z);
      for (int32_t x = b_.x0; x <= b_.x1; ++x) {
        if (strength_ != 0 && (x = next_inside(row, x, b_.x1)) > b_.x1) break;
        const uint8_t v = at(x, y, z);
        if (strength_ == 0 ? v != 0 : !is_inside(v)) continue;
        if (!any_neighbour(x, y, z, [start_mark](uint8_t q) { return q == start_mark; })) continue;
        const voxel16 p{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
        at(p) = strength_ == 0 ? kBorder3d : outside_code(v);
        ++joined;
        layer_.assign(1, p);
        while (!layer_.empty()) {
          if (!pulse_.tick([&] { return level_message("just outside", r, joined); }))
            return false;
          grow_from(layer_, r);
          joined += static_cast<int64_t>(layer_.size());
        }
      }
    }
  return true;
}

// Gives the pocket its values back: those saved for the second stage, or,
// before it, the ones it kept. At the last level it becomes outside.
void analysis3d::restore_pocket(int r, bool saved) {
  if (r == 1) {
    for (const voxel16& p : pocket_) at(p) = kOpened3d;
  } else if (saved) {
    size_t i = 0;
    for (const voxel16& p : pocket_) at(p) = values_[i++];
  }
}

void analysis3d::fill_pocket() {
  for (const voxel16& p : pocket_) at(p) = 0;
}

void analysis3d::restore_rim(int r) {
  for (const pocket_voxel& v : rim_) at(v.p) = r == 1 ? kOpened3d : v.value;
  concave_ -= static_cast<int64_t>(rim_.size());
}

void analysis3d::pocket(const voxel16& start, int r, int next_r) {
  pocket_.clear(start);
  values_.clear();
  const size_t first_contact = contacts_.size();
  int64_t edge = 0, mouth = 0, excluded = 0;
  double volume = 0.0;  // depth sum of the pocket voxels that fail the band
  bool deep = false;
  queue_.clear();
  queue_.push(start);
  members_.set(index(start));
  while (!queue_.empty()) {
    const voxel16 p = queue_.pop();
    voxel16 later;
    if (queue_.peek(state_fetch::kAhead, later)) {
      fetch_(later);
      __builtin_prefetch(frames_[later.z] + static_cast<size_t>(later.y) * size_.width + later.x);
    }
    const uint8_t v = at(p);
    values_.push_back(v);
    if (!highlighted(p)) {
      const int d = v - 2;
      volume += d;
      deep = deep || d > r + 1;
    }
    uint8_t adds = 0;
    edge += each_neighbour_k(p, [&](int k, const voxel16& n, uint8_t q) {
      if (is_inside(q)) {
        const size_t i = index(n);
        if (members_.test(i)) return;
        members_.set(i);
        queue_.push(n);
        adds = static_cast<uint8_t>(adds | 1 << k);
      } else if (is_outside(q)) {
        contacts_.push_back({n, q});
        at(n) = kMark;
        mouth += q - 245;
        if (q == 246 && band_.excluded(grey(n))) ++excluded;
      }
    });
    pocket_.add(adds);
  }
  decide(r, next_r, first_contact, edge, mouth, excluded, volume, deep);
  // Only this pocket's marks are set: a large pocket clears them all at once.
  if (pocket_.size() >= members_.words())
    members_.clear();
  else
    for (const voxel16& p : pocket_) members_.reset(index(p));
}

void analysis3d::decide(int r, int next_r, size_t first_contact, int64_t edge, int64_t mouth,
                        int64_t excluded, double volume, bool deep) {
  const int64_t contacts = static_cast<int64_t>(contacts_.size() - first_contact);

  // A mouth of excluded values right at the object, or too narrow for the
  // next level to enter, leaves the pocket to the next level.
  if (5 * static_cast<int64_t>(r) * excluded > mouth ||
      (r != 1 && contacts < static_cast<int64_t>(next_r) * next_r)) {
    restore_pocket(r, false);
    return;
  }
  bool shallow = true;
  double ratio = 0.0;
  std::optional<plane_fit> plane;  // of the mouth, for a pocket closed all round
  auto contact_pos = [](const pocket_voxel& v) { return v.p; };
  if (pocket_.size() > 10 && contacts > 2 && static_cast<double>(edge) < contacts / 4.0) {
    plane.emplace(contacts_.begin() + static_cast<ptrdiff_t>(first_contact), contacts_.end(),
                  contact_pos);
    ratio = plane->depth_ratio(pocket_.begin(), pocket_.end(), [](const voxel16& p) { return p; });
    shallow = ratio < depth_limit_;
  }
  const double opening = static_cast<double>(edge + mouth);
  const double volume_term = 6.0 * std::sqrt(NV_PI) * volume;
  if (!deep || std::pow(2.0 * opening, 1.5) > volume_term) {
    if (std::pow(mouth_factor_ * opening, 1.5) > volume_term && shallow) {
      restore_pocket(r, false);
    } else {
      fill_pocket();
      concave_ += static_cast<int64_t>(pocket_.size());
    }
    return;
  }
  second_stage(r, first_contact, edge, mouth, volume, shallow, ratio, plane ? &*plane : nullptr);
}

// A deep pocket behind a small mouth: its core (beyond the level's radius)
// is opened, and the part near the mouth (the rim) is weighed against the
// cut that separates the core from it.
void analysis3d::second_stage(int r, size_t first_contact, int64_t edge, int64_t mouth,
                              double volume, bool shallow, double ratio,
                              const plane_fit* contact_plane) {
  const double opening = static_cast<double>(edge + mouth);
  const double root_pi6 = 6.0 * std::sqrt(NV_PI);
  const bool fill_verdict =
      std::pow(mouth_factor_ * opening / 2.0, 1.5) <= root_pi6 * volume || !shallow;
  concave_ += static_cast<int64_t>(pocket_.size());
  // Core: pocket voxels beyond radius + 1 join the outside and grow it. One
  // walk opens the core and takes the growth's first layer, the inside
  // neighbours of the core that are not core themselves (from the core every
  // inside neighbour joins): as if the whole core had been opened first.
  auto core = [r](uint8_t v) { return v - 2 > r + 1; };
  next_.clear();
  size_t taken = 0;
  for (const voxel16& p : pocket_) {
    const uint8_t v = values_[taken++];
    if (!core(v)) continue;
    at(p) = outside_code(v);
    each_neighbour(p, [&](const voxel16& n, uint8_t q) {
      if (!is_inside(q) || core(q)) return;
      at(n) = outside_code(q);
      next_.push_back(n);
    });
  }
  layer_.swap(next_);
  while (!layer_.empty()) grow_from(layer_, r);

  // Rim: what is still inside next to the mouth. A contact may also touch
  // another pocket; only this pocket's voxels start the rim.
  rim_.clear();
  double rim_volume = 0.0;
  auto take_rim = [&](const voxel16& n, uint8_t q) {
    if (!is_inside(q)) return;
    rim_.push_back({n, q});
    at(n) = kMark;
  };
  for (size_t i = first_contact; i < contacts_.size(); ++i)
    each_neighbour(contacts_[i].p, [&](const voxel16& n, uint8_t q) {
      if (is_inside(q) && members_.test(index(n))) take_rim(n, q);
    });
  for (size_t i = 0; i < rim_.size(); ++i) {
    const pocket_voxel sv = rim_[i];
    if (!highlighted(sv.p)) rim_volume += sv.value - 2;
    each_neighbour(sv.p, take_rim);
  }

  // Cut: each opened region of the core is closed again when it meets the
  // rim more than it meets the remaining inside. Every outside voxel next to
  // the pocket is a contact, so a region lies within the pocket.
  double cut = 0.0;
  cut_.clear();
  for (const voxel16& start : pocket_) {
    if (!is_outside(at(start)) || !members_.test(index(start))) continue;
    // Two breadth-first passes over the region in the same order, so that
    // only their fronts are held: the first weighs it without writing (a
    // member leaves members_ as the pass takes it), the second writes it.
    // Two regions never touch, so a region's voxels matter after it has been
    // weighed only for the rim and the cut list; when it gives neither, it
    // keeps its codes until the pocket is filled.
    double interface_sum = 0.0, inner_sum = 0.0;
    front_.push({start, 0});
    members_.reset(index(start));
    while (!front_.empty()) {
      const voxel16 p = front_.pop().p;
      pocket_voxel later;
      if (front_.peek(state_fetch::kAhead, later)) fetch_(later.p);
      bool marked = false, inside = false;
      each_neighbour(p, [&](const voxel16& n, uint8_t q) {
        marked = marked || q == kMark;
        inside = inside || is_inside(q);
        if (!is_outside(q)) return;
        const size_t k = index(n);
        if (!members_.test(k)) return;
        members_.reset(k);
        front_.push({n, 0});
      });
      const double d = inside_value(at(p)) - 2;
      if (marked)
        interface_sum += d;
      else if (inside)
        inner_sum += d;
    }
    // The second pass writes 0 as it takes a voxel, which is neither outside
    // nor a mark nor inside: what each voxel meets stays as the first pass
    // found it. A closed region becomes rim, marked once the pass is done.
    const bool closed = interface_sum > inner_sum;
    if (!closed) cut += interface_sum;
    if (!closed && fill_verdict) continue;
    const size_t first_rim = rim_.size();
    front_.push({start, inside_value(at(start))});
    at(start) = 0;
    while (!front_.empty()) {
      const pocket_voxel v = front_.pop();
      pocket_voxel later;
      if (front_.peek(state_fetch::kAhead, later)) fetch_(later.p);
      bool marked = false, inside = false;
      each_neighbour(v.p, [&](const voxel16& n, uint8_t q) {
        marked = marked || q == kMark;
        inside = inside || is_inside(q);
        if (!is_outside(q)) return;
        front_.push({n, inside_value(q)});
        at(n) = 0;
      });
      if (closed) {
        rim_.push_back(v);
        rim_volume += v.value - 2;
        if (!fill_verdict && !marked && inside) cut_.push_back(v.p);  // an inner voxel
      } else if (!fill_verdict && marked) {
        cut_.push_back(v.p);  // an interface voxel
      }
    }
    if (closed) {
      cut += inner_sum;
      if (!fill_verdict)
        for (size_t i = first_rim; i < rim_.size(); ++i) at(rim_[i].p) = kMark;
    }
  }

  auto rim_pos = [](const pocket_voxel& v) { return v.p; };
  if (!fill_verdict) {
    double cut_ratio = 0.0;
    if (cut_.size() > 2 && edge < mouth) {
      const plane_fit plane(cut_.begin(), cut_.end(), [](const voxel16& p) { return p; });
      auto kept = [this](const voxel16& p) { return at(p) != kMark; };
      size_t n = 0;
      for (const voxel16& p : pocket_) n += kept(p);
      if (n >= 10)
        cut_ratio = plane.depth_ratio(pocket_.begin(), pocket_.end(),
                                      [](const voxel16& p) { return p; }, kept);
    }
    if (cut_ratio < depth_limit_ &&
        std::pow(mouth_factor_ * cut, 1.5) > root_pi6 * (volume - rim_volume)) {
      restore_pocket(r, true);
      concave_ -= static_cast<int64_t>(pocket_.size());
    } else {
      fill_pocket();
      restore_rim(r);
    }
    return;
  }

  double rim_ratio = ratio;
  if (ratio > 0.0 && contact_plane && rim_.size() > 10)
    rim_ratio = contact_plane->depth_ratio(rim_.begin(), rim_.end(), rim_pos);
  fill_pocket();
  if (rim_ratio < depth_limit_ && std::pow(mouth_factor_ * opening, 1.5) > root_pi6 * rim_volume)
    restore_rim(r);
}

bool analysis3d::scan_pockets(int r, int next_r) {
  concave_ = 0;
  bool going = true;
  for (int32_t z = b_.z0; z <= b_.z1 && going; ++z)
    for (int32_t y = b_.y0; y <= b_.y1 && going; ++y) {
      const uint8_t* row = &at(0, y, z);
      for (int32_t x = b_.x0; x <= b_.x1 && going; ++x) {
        if ((x = next_inside(row, x, b_.x1)) > b_.x1) break;
        if (!any_neighbour(x, y, z, is_outside)) continue;
        const voxel16 p{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
        pocket(p, r, next_r);
        going = pulse_.tick([&] { return level_message("in concavities", r, concave_); });
      }
    }
  for (const pocket_voxel& c : contacts_) at(c.p) = c.value;
  contacts_.clear();
  return going;
}

bool analysis3d::run() {
  if (strength_ > 0 && !distance_transform()) return false;
  if (!initial_outside()) return false;
  static const int kRadii[5] = {8, 6, 4, 2, 1};
  for (int i = 0; i < 5; ++i) {
    const int r = kRadii[i];
    if (!grow_outside(r)) return false;
    if (strength_ == 0) break;
    if (!scan_pockets(r, i < 4 ? kRadii[i + 1] : 0)) return false;
  }
  return true;
}

bool analysis3d::relabel(int32_t type) {
  if (!pulse_.pulse("3D topological analysis: re-labelling voxels")) return false;
  for (int32_t z = b_.z0; z <= b_.z1; ++z)
    for (int32_t y = b_.y0; y <= b_.y1; ++y) {
      uint8_t* row = &at(0, y, z);
      for (int32_t x = b_.x0; x <= b_.x1; ++x) {
        const uint8_t v = row[x];
        if (type == 1)
          row[x] = v == kInside || v > kFar3d ? kOutside : kInside;
        else
          row[x] = v <= kFar3d ? kInside : kOutside;
      }
    }
  return true;
}

}  // namespace

void distance_transform_3d(uint8_t* state, const volume_size& size, const bounds3d& bounds) {
  const bounds3d b = bounds.clipped_to(size);
  if (!state || b.empty()) return;
  null_volume_progress none;
  const grey_band band(0, 255);
  analysis3d(state, nullptr, size, b, band, 50, none).distance_transform();
}

bool topological_analysis(uint8_t* state, const uint8_t* const* frames, const volume_size& size,
                          const bounds3d& bounds, const threshold_band& band,
                          const segment_settings& settings, volume_progress& progress) {
  const bounds3d b = bounds.clipped_to(size);
  if (settings.type == 0 || !state || !frames || b.empty()) return true;
  if (size.width > kMaxSide || size.height > kMaxSide || size.depth > kMaxSide) {
    wxLogWarning("A volume of %i x %i x %i voxels is too large to analyse (at most %i a side).",
                 size.width, size.height, size.depth, kMaxSide);
    return false;
  }
  const int32_t strength = std::min(std::max(settings.concavity, 0), 100);
  try {
    analysis3d a(state, frames, size, b, band, strength, progress);
    return a.run() && a.relabel(settings.type);
  } catch (const std::bad_alloc&) {
    wxLogWarning("Not enough memory for the topological analysis of the segmented volume.");
    return false;
  }
}

}  // namespace grassfire
