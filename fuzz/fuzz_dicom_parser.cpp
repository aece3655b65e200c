// Feeds arbitrary bytes to the DICOM parser as a file: a scan, a probe, and
// a read of frame 0 into buffers of the size the probe announced.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "fuzz_input_file.h"
#include "medical/dicom_utility.h"
#include "registry/res_values.h"

namespace {
// Allocated once at the first input and kept for the whole run, so values written by one input are
// still there when the next one starts.
struct resources {
  bool_res_t buf_dicom{false, L"RES_BUF_DICOM", 0, 0};
  long_res_t width{512, L"RES_BUF_WIDTH", 0, 0};
  long_res_t height{512, L"RES_BUF_HEIGHT", 0, 0};
  long_res_t frames{0, L"RES_BUF_FRAMES", 0, 0};
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static resources* res = new resources;
  wxFileName name;
  if (!write_fuzz_input(data, size, "dicom", ".dcm", name)) return 0;
  // The series list outlives a call, so it is emptied to keep an earlier input's series out of
  // this scan.
  dicom_utility::loaded().series_list.clear();
  dicom_utility::read_dicom_data(name, -2, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read());
  dicom_utility::reset_reader_state();
  // Zeroed after the scan so that a size left from earlier cannot pass for the probe's: if the
  // probe sets none, n is 0 and the reads are skipped.
  res->width.write_no_changeprocs(0);
  res->height.write_no_changeprocs(0);
  if (dicom_utility::read_dicom_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()) <= 0) return 0;
  const size_t n = size_t(res->width.pending()) * size_t(res->height.pending());
  // Allows up to 4194304 pixels: 2048 x 2048 is still read, 2048 x 2049 is not.
  if (n == 0 || n > (size_t(1) << 22)) return 0;
  std::vector<uint16_t> raw(n);
  std::vector<uint8_t> display(n);
  position_t pos;
  dicom_utility::read_dicom_data(name, 0, 0, raw.data(), display.data(), &pos, dicom_utility::loaded_read());
  dicom_utility::read_dicom_data(name, 1, 1, raw.data(), display.data(), &pos, dicom_utility::loaded_read());
  return 0;
}
