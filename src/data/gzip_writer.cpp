/*
 * Collects written bytes in a current block and, once it is full, puts it in two queues: one of
 * work to start, one of results still to emit. Helper threads and the calling thread both take
 * work from the first, while only the calling thread pops the second, which keeps file order
 * however the compression finishes. That thread alone calls the sink and folds each block's
 * checksum and size into the running totals that the trailer needs. The first failure is sticky:
 * later blocks are dropped and no more bytes reach the sink.
 */
#include "data/gzip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "data/cpu_count.h"
#include "data/thread_cache.h"

// Named, as the writer's state holds them.
namespace gzip_parts {

constexpr size_t kWindow = 32768;  // deflate's reach back into earlier input
constexpr int kMostThreads = 8;

// One block of input and what it becomes.
struct block {
  std::vector<uint8_t> in;
  std::vector<uint8_t> dictionary;  // the input's last 32 KiB before this block
  std::vector<uint8_t> out;
  uLong crc = 0;
  bool last = false;
  bool ok = true;
  // Once a block is queued this changes only under the state's mutex. The other fields need no
  // lock, because whoever set the stage to running has the block to itself until it is done.
  enum class stage { queued, running, done } at = stage::queued;
};

// A raw deflate stream of one thread, reset for each block.
class deflater {
 public:
  explicit deflater(int level) {
    // Negative window bits select raw deflate without a zlib header or checksum, so the outputs of
    // separate blocks can be joined inside one gzip member.
    ready_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~deflater() {
    if (ready_) deflateEnd(&z_);
  }
  deflater(const deflater&) = delete;
  deflater& operator=(const deflater&) = delete;

  void compress(block& b) {
    // Set first so that every early return, and an exception from a resize, leaves the block
    // marked as failed.
    b.ok = false;
    if (!ready_ || deflateReset(&z_) != Z_OK) return;
    if (!b.dictionary.empty() &&
        deflateSetDictionary(&z_, b.dictionary.data(), uInt(b.dictionary.size())) != Z_OK)
      return;
    // A sync flush adds an empty stored block that the bound leaves out.
    b.out.resize(deflateBound(&z_, uLong(b.in.size())) + 16);
    z_.next_in = b.in.data();
    z_.avail_in = uInt(b.in.size());
    size_t made = 0;
    for (;;) {
      // Recomputed each round, because growing the buffer may move it; the bytes made so far stay
      // in front.
      z_.next_out = b.out.data() + made;
      z_.avail_out = uInt(b.out.size() - made);
      const int r = deflate(&z_, b.last ? Z_FINISH : Z_SYNC_FLUSH);
      made = b.out.size() - z_.avail_out;
      if (r == Z_STREAM_ERROR) return;
      // A sync flush is complete only when deflate returns with output space left over. A full
      // buffer may mean that more is waiting, so the loop grows it and calls again.
      if (b.last ? r == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out > 0) break;
      if (z_.avail_out == 0) b.out.resize(b.out.size() * 2);
    }
    b.out.resize(made);
    // Starts from a fresh checksum, not the stream's, so blocks can be summed in any order and
    // combined later.
    b.crc = crc32(crc32(0, nullptr, 0), b.in.data(), uInt(b.in.size()));
    b.ok = true;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

void compress_safely(deflater& z, block& b) {
  try {
    z.compress(b);
  } catch (const std::bad_alloc&) {
    // The exception stops here so that a helper still marks the block done; otherwise the caller
    // would wait for it forever. The failure surfaces when the block is emitted.
    b.ok = false;
  }
}

void put_le32(uint8_t* p, uint32_t v) {
  // Lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace gzip_parts

struct gzip_writer::state {
  using block = gzip_parts::block;
  using deflater = gzip_parts::deflater;
  sink_fn sink;
  int level = 1;
  int threads = 0;  // 0: as many as are spare
  bool helpers_started = false;
  // Used by the calling thread only; each helper has its own stream in serve().
  deflater own;
  std::shared_ptr<block> current = std::make_shared<block>();
  std::vector<std::shared_ptr<block>> spare_blocks;  // emitted, their buffers kept for reuse
  std::vector<uint8_t> tail;  // the last 32 KiB handed out
  uLong crc = crc32(0, nullptr, 0);
  uint64_t length = 0;
  bool header_written = false;
  bool failed = false;
  bool finished = false;

  // Shared with the helpers.
  std::mutex mutex;
  std::condition_variable wake;  // helpers wait for a queued block
  std::condition_variable done;  // the caller waits for a running block
  std::deque<std::shared_ptr<block>> pending;  // handed out, in file order
  std::deque<std::shared_ptr<block>> queue;    // handed out, not started
  bool stop = false;
  std::vector<thread_cache::ticket> helpers;

  state(sink_fn s, int lvl, int t) : sink(std::move(s)), level(lvl), threads(t), own(lvl) {}

  ~state() { stop_helpers(); }

  // Helpers finish the block they are on but leave queued ones untouched, so blocks that must
  // reach the sink have to be drained first. A second call finds no helpers left and joins
  // nothing, which lets the destructor follow finish().
  void stop_helpers() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_all();
    for (thread_cache::ticket& t : helpers) t.join();
    helpers.clear();
  }

  void serve() {
    deflater z(level);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) return;
      std::shared_ptr<block> b = std::move(queue.front());
      queue.pop_front();
      b->at = block::stage::running;
      lock.unlock();
      gzip_parts::compress_safely(z, *b);
      lock.lock();
      b->at = block::stage::done;
      done.notify_all();
    }
  }

  void start_helpers() {
    helpers_started = true;
    if (threads == 0) threads = std::min(spare_cpus(), gzip_parts::kMostThreads);
    // Starts at 1 because the caller counts as a thread: 4 threads mean 3 helpers.
    for (int k = 1; k < threads; ++k) {
      try {
        helpers.push_back(thread_cache::shared().start([this] { serve(); }));
      } catch (const std::system_error&) {
        break;  // fewer helpers; the caller compresses what they would have
      }
    }
  }

  bool emit(const void* p, size_t n) {
    if (!failed && n > 0 && !sink(p, n)) failed = true;
    return !failed;
  }

  void emit_block(std::shared_ptr<block> b) {
    if (!b->ok) failed = true;
    if (failed) return;
    // Combining depends on order and on the length of the later piece, so blocks must arrive here
    // in file order and before their input is cleared.
    crc = crc32_combine(crc, b->crc, z_off_t(b->in.size()));
    length += b->in.size();
    emit(b->out.data(), b->out.size());
    // Clearing keeps the capacity, so a reused block need not allocate its input buffer again.
    b->in.clear();
    spare_blocks.push_back(std::move(b));
  }

  std::shared_ptr<block> new_block() {
    if (spare_blocks.empty()) return std::make_shared<block>();
    std::shared_ptr<block> b = std::move(spare_blocks.back());
    spare_blocks.pop_back();
    b->ok = true;
    b->last = false;
    b->at = block::stage::queued;
    return b;
  }

  // Passes finished blocks on until at most `keep` are handed out, the
  // caller compressing queued blocks itself rather than waiting.
  void drain(size_t keep) {
    std::unique_lock<std::mutex> lock(mutex);
    while (pending.size() > keep) {
      std::shared_ptr<block> front = pending.front();
      if (front->at == block::stage::done) {
        pending.pop_front();
        // The lock is released while the sink runs, so helpers can go on taking and finishing
        // blocks. Only this thread changes the pending queue, so its order cannot shift meanwhile.
        lock.unlock();
        emit_block(std::move(front));
        lock.lock();
      } else if (!queue.empty()) {
        std::shared_ptr<block> b = std::move(queue.front());
        queue.pop_front();
        b->at = block::stage::running;
        lock.unlock();
        gzip_parts::compress_safely(own, *b);
        lock.lock();
        b->at = block::stage::done;
      } else {
        // Reached when the front block is running on a helper and nothing is queued. The loop
        // checks the stage again after each wake-up, so a notification for another block does no
        // harm.
        done.wait(lock);
      }
    }
  }

  void hand_out(bool last) {
    std::shared_ptr<block> b = std::move(current);
    current = new_block();
    b->last = last;
    // Copied before the tail is updated below, since the dictionary must hold the input that
    // precedes this block and none of its own.
    b->dictionary = tail;
    const std::vector<uint8_t>& in = b->in;
    if (in.size() >= gzip_parts::kWindow) {
      tail.assign(in.end() - std::ptrdiff_t(gzip_parts::kWindow), in.end());
    } else {
      tail.insert(tail.end(), in.begin(), in.end());
      if (tail.size() > gzip_parts::kWindow)
        tail.erase(tail.begin(), tail.end() - std::ptrdiff_t(gzip_parts::kWindow));
    }
    // Input that never fills a block arrives here with last set, so a short stream is compressed
    // on the calling thread without starting helpers.
    if (!helpers_started && !last) start_helpers();
    if (helpers.empty()) {
      gzip_parts::compress_safely(own, *b);
      emit_block(std::move(b));
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending.push_back(b);
      queue.push_back(b);
    }
    wake.notify_one();
    // Bounds memory as well as order: with 4 threads at most 8 blocks stay pending, and a ninth
    // makes the caller emit or compress before it accepts more input.
    drain(2 * size_t(threads));
  }

  bool write_header() {
    header_written = true;
    // No name, no time stamp; the extra flags say how hard deflate worked.
    const uint8_t xfl = level == 1 ? 4 : level == 9 ? 2 : 0;
    const uint8_t h[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, xfl, 3};
    return emit(h, sizeof h);
  }
};

gzip_writer::gzip_writer(sink_fn sink, int level, int threads)
    : s_(std::make_unique<state>(std::move(sink), std::clamp(level, 1, 9), std::max(threads, 0))) {}

gzip_writer::~gzip_writer() = default;

bool gzip_writer::write(const void* data, size_t size) {
  state& s = *s_;
  if (s.finished) s.failed = true;
  if (s.failed) return false;
  if (!s.header_written && !s.write_header()) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  try {
    while (size > 0) {
      // Fetched anew each round because hand_out() replaces the current block. A write of 2.5 MiB
      // into an empty block hands out two blocks and leaves half a block behind.
      std::vector<uint8_t>& in = s.current->in;
      if (in.capacity() < block_bytes) in.reserve(block_bytes);
      const size_t take = std::min(size, block_bytes - in.size());
      in.insert(in.end(), p, p + take);
      p += take;
      size -= take;
      if (in.size() == block_bytes) {
        s.hand_out(false);
        if (s.failed) return false;
      }
    }
  } catch (const std::bad_alloc&) {
    s.failed = true;
  }
  return !s.failed;
}

bool gzip_writer::finish() {
  state& s = *s_;
  if (s.finished) return false;
  if (!s.failed && !s.header_written) s.write_header();
  try {
    // Handed out even when empty, as after exactly 1 MiB of input or none at all, because only the
    // last block ends the deflate stream.
    if (!s.failed) s.hand_out(true);
  } catch (const std::bad_alloc&) {
    s.failed = true;
  }
  // Comes before stopping so helpers can still share the remaining work. The checksum and length
  // are complete only once nothing is pending.
  s.drain(0);
  s.stop_helpers();
  s.finished = true;
  if (s.failed) return false;
  uint8_t trailer[8];
  gzip_parts::put_le32(trailer, uint32_t(s.crc));
  gzip_parts::put_le32(trailer + 4, uint32_t(s.length));  // the length modulo 2^32
  return s.emit(trailer, sizeof trailer);
}
