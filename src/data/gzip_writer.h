// A gzip stream written as one member whose deflate data are cut into blocks
// of a fixed size that are compressed side by side, as pigz does: each block
// starts with the last 32 KiB of the input before it as its dictionary and
// ends on a byte boundary (a sync flush), so that the blocks joined in order
// are one deflate stream, and their checksums combine into the member's.
// Every gzip reader reads the result as it reads any other gzip file, and
// the bytes are the same whatever number of threads made them.
//
// The calling thread hands out full blocks, compresses blocks itself
// whenever it would otherwise wait, and passes the finished blocks to the
// sink in order; helpers come from the program's thread cache, as many as
// the CPUs other processes leave free, and sleep while there is no block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class gzip_writer {
 public:
  // Takes the next bytes of the file; false when they could not be written.
  using sink_fn = std::function<bool(const void* data, size_t size)>;

  // Input bytes per block.
  static constexpr size_t block_bytes = size_t(1) << 20;

  // level: zlib's compression level (1 is the fastest). threads: how many
  // threads may compress at once, the caller among them; 0 asks the system
  // how many CPUs are spare when the first full block is there.
  explicit gzip_writer(sink_fn sink, int level = 1, int threads = 0);
  // Stops the helpers; a stream not finished is left as far as it came.
  ~gzip_writer();
  gzip_writer(const gzip_writer&) = delete;
  gzip_writer& operator=(const gzip_writer&) = delete;

  // Appends bytes; false once anything has failed (the sink, or memory).
  bool write(const void* data, size_t size);
  // The last block and the gzip trailer; false when anything failed. No
  // write may follow.
  bool finish();

 private:
  struct state;
  std::unique_ptr<state> s_;
};
