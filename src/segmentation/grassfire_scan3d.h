// The primitives of the 3D topology analysis (grassfire_topology3d.cpp):
// the scan for the next inside voxel of a row, the neighbour steps, the
// queue and list the searches use, and the trail that replays a pocket's
// breadth-first search. In a header of their own so that tests can hold them
// against plain loops.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "segmentation/grassfire_volume.h"

namespace grassfire::scan3d {

constexpr uint8_t kFar3d = 245;  // inside, distance 243 or more

// A list that grows in fixed chunks: no element is ever copied to make
// room, and a chunk's pages are touched only as it fills. Cleared, it
// keeps its chunks for the next pocket.
template <class T>
class chunked_list {
 public:
  void push_back(const T& v) {
    if (size_ == chunks_.size() * kChunk) chunks_.emplace_back(new T[kChunk]);
    chunks_[size_ >> kShift][size_ & (kChunk - 1)] = v;
    ++size_;
  }
  T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

  class const_iterator {
   public:
    const_iterator(const chunked_list* l, size_t i) : l_(l), i_(i) {}
    const T& operator*() const { return (*l_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const chunked_list* l_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr size_t kShift = 15;
  static constexpr size_t kChunk = size_t(1) << kShift;
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

// Neighbour order of every growth and test: x-1, x+1, y-1, y+1, z-1, z+1.
constexpr int kDx[6] = {-1, 1, 0, 0, 0, 0};
constexpr int kDy[6] = {0, 0, -1, 1, 0, 0};
constexpr int kDz[6] = {0, 0, 0, 0, -1, 1};

inline voxel16 step(const voxel16& p, int k) {
  return {static_cast<int16_t>(p.x + kDx[k]), static_cast<int16_t>(p.y + kDy[k]),
          static_cast<int16_t>(p.z + kDz[k])};
}

// A first-in first-out queue in one ring; it holds a breadth-first search's
// front, which stays small beside what the search visits.
template <class T>
class ring_queue {
 public:
  __attribute__((always_inline)) void push(const T& v) {
    if (tail_ - head_ == mask_ + 1) grow();
    data_[tail_++ & mask_] = v;
  }
  __attribute__((always_inline)) T pop() { return data_[head_++ & mask_]; }
  // The entry `ahead` places behind the next one, if there is one.
  bool peek(size_t ahead, T& out) const {
    if (tail_ - head_ <= ahead) return false;
    out = data_[(head_ + ahead) & mask_];
    return true;
  }
  bool empty() const { return head_ == tail_; }
  void clear() { head_ = tail_ = 0; }

 private:
  __attribute__((noinline)) void grow() {
    std::vector<T> bigger(std::max<size_t>(1024, 2 * ring_.size()));
    size_t n = 0;
    while (!empty()) bigger[n++] = pop();
    ring_.swap(bigger);
    data_ = ring_.data();
    mask_ = ring_.size() - 1;
    head_ = 0;
    tail_ = n;
  }
  std::vector<T> ring_;
  T* data_ = nullptr;
  size_t mask_ = static_cast<size_t>(-1);  // capacity - 1
  size_t head_ = 0, tail_ = 0;
};

// Asks the processor early for the state bytes of a voxel and of its
// neighbours in the rows and slices beside it: a search's steps land far
// apart in memory, so each is fetched some steps before it is taken.
struct state_fetch {
  static constexpr size_t kAhead = 12;
  const uint8_t* state = nullptr;
  volume_size size{0, 0, 0};
  void operator()(const voxel16& p) const {
    const size_t i = size.index(p.x, p.y, p.z);
    const size_t row = static_cast<size_t>(size.width);
    const size_t plane = row * static_cast<size_t>(size.height);
    __builtin_prefetch(state + i);
    if (p.y > 0) __builtin_prefetch(state + i - row);
    if (p.y < size.height - 1) __builtin_prefetch(state + i + row);
    if (p.z > 0) __builtin_prefetch(state + i - plane);
    if (p.z < size.depth - 1) __builtin_prefetch(state + i + plane);
  }
};

// A pocket's voxels in the order its breadth-first search took them, kept
// as one byte a voxel: which of its six neighbours (bit k for neighbour k)
// it added to the search. Walking the list replays the search from the
// start, so positions are never stored. One walk at a time.
class pocket_trail {
 public:
  void clear(const voxel16& start) {
    start_ = start;
    adds_.clear();
  }
  void add(uint8_t adds) { adds_.push_back(adds); }
  size_t size() const { return adds_.size(); }
  // What the walks fetch ahead.
  void fetch_with(const state_fetch& fetch) { fetch_ = fetch; }

  class const_iterator {
   public:
    const_iterator(pocket_trail* t, size_t i) : t_(t), i_(i) {
      if (i_ < t_->size()) p_ = t_->visit(i_);
    }
    const voxel16& operator*() const { return p_; }
    const_iterator& operator++() {
      if (++i_ < t_->size()) p_ = t_->visit(i_);
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    pocket_trail* t_;
    size_t i_;
    voxel16 p_{0, 0, 0};
  };
  // Starts a walk.
  const_iterator begin() {
    walk_.clear();
    walk_.push(start_);
    return {this, 0};
  }
  const_iterator end() { return {this, size()}; }

 private:
  __attribute__((always_inline)) voxel16 visit(size_t i) {
    const voxel16 p = walk_.pop();
    voxel16 later;
    if (walk_.peek(state_fetch::kAhead, later)) fetch_(later);
    const uint8_t adds = adds_[i];
    for (unsigned m = adds; m != 0; m &= m - 1) walk_.push(step(p, __builtin_ctz(m)));
    return p;
  }
  voxel16 start_{0, 0, 0};
  chunked_list<uint8_t> adds_;
  ring_queue<voxel16> walk_;
  state_fetch fetch_;
};

inline bool is_inside(uint8_t v) { return v >= 3 && v <= kFar3d; }
inline bool is_outside(uint8_t v) { return v > kFar3d; }

// The first x from x to last whose row[x] is inside, else last + 1. The
// scans pass over whole bounds where few voxels are inside: sixteen at a
// time where the processor allows (Wide), the rest one at a time.
template <bool Wide>
int32_t next_inside_in(const uint8_t* row, int32_t x, int32_t last) {
#if defined(__SSE2__)
  if constexpr (Wide) {
    const __m128i three = _mm_set1_epi8(3), span = _mm_set1_epi8(static_cast<char>(kFar3d - 3));
    const __m128i zero = _mm_setzero_si128();
    for (; x + 15 <= last; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      // v - 3 at most kFar3d - 3 (unsigned, wrapping) where v is inside.
      const __m128i over = _mm_subs_epu8(_mm_sub_epi8(v, three), span);
      const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(over, zero));
      if (hits != 0) return x + __builtin_ctz(static_cast<unsigned>(hits));
    }
  }
#endif
  while (x <= last && !is_inside(row[x])) ++x;
  return x;
}

inline int32_t next_inside(const uint8_t* row, int32_t x, int32_t last) {
  return next_inside_in<true>(row, x, last);
}

}  // namespace grassfire::scan3d
