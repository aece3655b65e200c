// The gzip writer: one gzip member that zlib's own gzip reader inflates to
// the bytes given, for sizes around the block size, the same bytes on one
// thread and on several, no larger than one deflate stream of the whole, and
// a failing sink reported, with nothing written after it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/gzip_writer.h"

namespace {

// Bytes laid out as 16-bit CT slices are: a constant outside the field of
// view, noise of a few bits over tissue, runs and steps.
std::vector<uint8_t> ct_like(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i + 1 < n; i += 2) {
    x = x * 1664525u + 1013904223u;
    const size_t pixel = (i / 2) % 65536;
    const int col = int(pixel % 256) - 128, row = int(pixel / 256) - 128;
    int hu = -1024;
    if (col * col + row * row < 120 * 120) hu = 40 + int((x >> 24) % 32) - 16;
    if (col * col + row * row < 20 * 20) hu = 900 + int((x >> 20) % 256);
    const uint16_t raw = uint16_t(hu + 1024);
    v[i] = uint8_t(raw);
    v[i + 1] = uint8_t(raw >> 8);
  }
  return v;
}

struct written {
  std::string bytes;
  std::vector<size_t> calls;  // size of each sink call
};

written compress(const std::vector<uint8_t>& in, int threads, size_t piece) {
  written w;
  gzip_writer gz(
      [&w](const void* p, size_t n) {
        w.bytes.append(static_cast<const char*>(p), n);
        w.calls.push_back(n);
        return true;
      },
      1, threads);
  for (size_t at = 0; at < in.size(); at += piece)
    EXPECT_TRUE(gz.write(in.data() + at, std::min(piece, in.size() - at)));
  EXPECT_TRUE(gz.finish());
  return w;
}

// zlib's gzip decoding of one member (it checks the CRC and length of the
// trailer); `after` takes the bytes left behind the member.
bool gunzip_one_member(const std::string& gz, std::vector<uint8_t>& out, size_t& after) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  out.clear();
  std::vector<uint8_t> buf(1 << 16);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = buf.data();
    z.avail_out = uInt(buf.size());
    r = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
  }
  after = z.avail_in;
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

TEST(GzipWriter, InflatesToTheBytesGivenAsOneMemberOnAnyNumberOfThreads) {
  const size_t block = gzip_writer::block_bytes;
  const size_t sizes[] = {0, 1, 1000, block - 1, block, block + 1, 3 * block + 12345};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> in = ct_like(size, uint32_t(size));
    // Pieces of a row of a 512-wide 16-bit slice, and of an odd size.
    const written one = compress(in, 1, 1024);
    const written four = compress(in, 4, 777);
    const written spare = compress(in, 0, 1024);
    ASSERT_GE(one.bytes.size(), 18u);
    EXPECT_EQ(one.bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x04\x03", 10));
    std::vector<uint8_t> back;
    size_t after = 1;
    ASSERT_TRUE(gunzip_one_member(one.bytes, back, after));
    EXPECT_EQ(after, 0u) << "one member, nothing after it";
    EXPECT_TRUE(back == in);
    EXPECT_TRUE(four.bytes == one.bytes) << "the same bytes on four threads";
    EXPECT_TRUE(spare.bytes == one.bytes) << "the same bytes on the spare CPUs";
  }
}

TEST(GzipWriter, BlocksReachBackIntoTheBlockBeforeAndCostNoMoreThanOneStream) {
  // 24 KiB of noise repeated: a block compressed without the end of the one
  // before as its dictionary would pay for the noise again (about 1.9 times
  // the size of one stream here).
  std::vector<uint8_t> noise(24 * 1024), repeats;
  uint32_t x = 7;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  while (repeats.size() < 3 * gzip_writer::block_bytes) repeats.insert(repeats.end(), noise.begin(), noise.end());
  const std::vector<uint8_t> inputs[] = {repeats, ct_like(8 * gzip_writer::block_bytes + 100, 1)};
  for (const std::vector<uint8_t>& in : inputs) {
    // One deflate stream over the whole at the same level, in zlib's wrapper.
    std::vector<uint8_t> whole(compressBound(uLong(in.size())));
    uLongf n = uLongf(whole.size());
    ASSERT_EQ(compress2(whole.data(), &n, in.data(), uLong(in.size()), 1), Z_OK);
    const written blocks = compress(in, 0, 1024);
    EXPECT_LT(double(blocks.bytes.size()), double(n) * 1.005 + 64) << n;
  }
}

TEST(GzipWriter, AFailingSinkIsReportedAndGetsNothingMore) {
  const std::vector<uint8_t> in = ct_like(3 * gzip_writer::block_bytes + 5, 3);
  for (int threads : {1, 4}) {
    // Fail the header, the first block, the third, the trailer.
    for (int fail_at : {0, 1, 3, 5}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, failing call " << fail_at);
      int calls = 0, after_failure = 0;
      bool failed = false;
      gzip_writer gz(
          [&](const void*, size_t) {
            if (failed) ++after_failure;
            if (calls++ == fail_at) failed = true;
            return !failed;
          },
          1, threads);
      bool ok = true;
      for (size_t at = 0; ok && at < in.size(); at += 1024)
        ok = gz.write(in.data() + at, std::min<size_t>(1024, in.size() - at));
      ok = gz.finish() && ok;
      EXPECT_FALSE(ok);
      EXPECT_TRUE(failed);
      EXPECT_EQ(after_failure, 0);
    }
  }
}

}  // namespace
