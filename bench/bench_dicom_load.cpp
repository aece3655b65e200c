// Loading a directory of 200 DICOM files of 512 x 512 16-bit samples into the
// frame store, next to reading the same files' bytes with no parsing at all;
// in a process of its own, next to the files' bytes read into one fresh
// buffer in a process of its own. Also single multi-frame files, each load in
// a process of its own next to a read of the file's bytes: an enhanced MR file
// of 256 x 256 16-bit frames with per-frame functional groups (176 frames are
// 23 MB), and RLE files of 128 x 128 8-bit frames in three fragments each,
// at two sizes each so that the time per frame can be compared.
// bench/peer_dicom_load.py times pydicom on the same files ("--child make").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include "data/data_io_ui.h"
#include "fresh_process.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "tools/headless_session.h"

namespace {

constexpr int kSize = 512, kFrames = 200;

void element(std::string& out, uint16_t g, uint16_t e, const char* vr, const std::string& value) {
  std::string v = value;
  if (v.size() % 2) v += (std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
  const uint8_t head[6] = {uint8_t(g), uint8_t(g >> 8), uint8_t(e), uint8_t(e >> 8), uint8_t(vr[0]), uint8_t(vr[1])};
  out.append(reinterpret_cast<const char*>(head), 6);
  if (!std::strcmp(vr, "OW")) {
    out.append(2, '\0');
    const uint32_t n = uint32_t(v.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
  } else {
    const uint16_t n = uint16_t(v.size());
    out.append(reinterpret_cast<const char*>(&n), 2);
  }
  out += v;
}

std::string us(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// A folder of kFrames files, made once per run.
const wxString& series_folder() {
  static wxString folder;
  if (!folder.empty()) return folder;
  folder = wxFileName::CreateTempFileName("nvbench");
  wxRemoveFile(folder);
  wxMkdir(folder);
  std::vector<uint16_t> pixels(size_t(kSize) * kSize);
  for (int f = 0; f < kFrames; ++f) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t((i * 7 + size_t(f) * 13) & 4095);
    std::string out(128, '\0');
    out += "DICM";
    element(out, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    element(out, 0x0008, 0x0060, "CS", "CT");
    element(out, 0x0020, 0x000E, "UI", "1.2.3.4");
    element(out, 0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(f));
    element(out, 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    element(out, 0x0028, 0x0002, "US", us(1));
    element(out, 0x0028, 0x0010, "US", us(kSize));
    element(out, 0x0028, 0x0011, "US", us(kSize));
    element(out, 0x0028, 0x0030, "DS", "0.5\\0.5");
    element(out, 0x0028, 0x0100, "US", us(16));
    element(out, 0x0028, 0x0103, "US", us(0));
    element(out, 0x7FE0, 0x0010, "OW", std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 2));
    const wxString name = wxFileName(folder, wxString::Format("im%03d.dcm", f)).GetFullPath();
    FILE* fp = std::fopen(name.fn_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), fp);
    std::fclose(fp);
  }
  return folder;
}

void BM_ReadFileBytes(benchmark::State& state) {
  const wxString folder = series_folder();
  wxArrayString files;
  wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES);
  std::vector<char> buffer(size_t(kSize) * kSize * 2 + 4096);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const wxString& f : files) {
      FILE* fp = std::fopen(f.fn_str(), "rb");
      bytes += std::fread(buffer.data(), 1, buffer.size(), fp);
      std::fclose(fp);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

// The memory traffic a load cannot avoid: each file read into a frame buffer
// of its own, kept until all are read.
void BM_ReadIntoNewFrames(benchmark::State& state) {
  const wxString folder = series_folder();
  wxArrayString files;
  wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES);
  const size_t plane = size_t(kSize) * kSize;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint16_t*> frames;
    for (const wxString& f : files) {
      auto* raw = new uint16_t[plane + 2048];
      FILE* fp = std::fopen(f.fn_str(), "rb");
      bytes += std::fread(raw, 1, (plane + 2048) * 2, fp);
      std::fclose(fp);
      frames.push_back(raw);
    }
    benchmark::DoNotOptimize(frames.data());
    for (uint16_t* r : frames) delete[] r;
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ReadIntoNewFrames)->Unit(benchmark::kMillisecond);

void BM_LoadDicomDirectory(benchmark::State& state) {
  const wxString folder = series_folder();
  wxLogNull quiet;
  headless_session session;
  size_t bytes = 0;
  for (auto _ : state) {
    base_res_t::hold_pending_writes(true);
    const int ok = dicom_utility::load_dicom_files(wxFileName(folder));
    base_res_t::hold_pending_writes(false);
    base_res_t::cancel_pending_writes();
    if (ok != 1 || frame_store->images.size() != size_t(kFrames)) state.SkipWithError("load failed");
    bytes += size_t(kFrames) * kSize * kSize * 2;
    state.PauseTiming();
    frame_store->clear();
    resource_table->RES_DICOM_FRAME_LIST->pending()->clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_LoadDicomDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each load in a fresh process, so that its frames' memory is touched for
// the first time as at File > Open in a new program.
void BM_fresh_process_load_against_one_buffer(benchmark::State& state) {
  const std::string folder = series_folder().ToStdString();
  fresh_process::run_against_baseline(state, {"load", folder}, {"read", folder});
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kSize * kSize * 2);
}
BENCHMARK(BM_fresh_process_load_against_one_buffer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

// ---- multi-frame files --------------------------------------------------

void put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Explicit VR little endian sequences and items of undefined length.
void open_sequence(std::string& out, uint16_t g, uint16_t e) {
  put16(out, g);
  put16(out, e);
  out += "SQ";
  put16(out, 0);
  put32(out, 0xFFFFFFFF);
}
void close_sequence(std::string& out) {
  put16(out, 0xFFFE);
  put16(out, 0xE0DD);
  put32(out, 0);
}
void open_item(std::string& out) {
  put16(out, 0xFFFE);
  put16(out, 0xE000);
  put32(out, 0xFFFFFFFF);
}
void close_item(std::string& out) {
  put16(out, 0xFFFE);
  put16(out, 0xE00D);
  put32(out, 0);
}

std::string file_start(const char* syntax, const char* sop_class, const char* modality, int frames, int rows,
                       int columns, int bits) {
  std::string out(128, '\0');
  out += "DICM";
  element(out, 0x0002, 0x0010, "UI", syntax);
  element(out, 0x0008, 0x0016, "UI", sop_class);
  element(out, 0x0008, 0x0060, "CS", modality);
  element(out, 0x0020, 0x000E, "UI", "1.2.3.4.7");
  element(out, 0x0028, 0x0002, "US", us(1));
  element(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
  element(out, 0x0028, 0x0008, "IS", std::to_string(frames));
  element(out, 0x0028, 0x0010, "US", us(uint16_t(rows)));
  element(out, 0x0028, 0x0011, "US", us(uint16_t(columns)));
  element(out, 0x0028, 0x0100, "US", us(uint16_t(bits)));
  element(out, 0x0028, 0x0101, "US", us(uint16_t(bits == 16 ? 12 : 8)));
  element(out, 0x0028, 0x0102, "US", us(uint16_t(bits == 16 ? 11 : 7)));
  element(out, 0x0028, 0x0103, "US", us(0));
  return out;
}

constexpr int kMrSize = 256, kRleSize = 128;

// An enhanced MR file as scanners write it: shared orientation, spacing and
// rescale, and per frame its frame type, echo, content and position.
std::string enhanced_mr(int frames) {
  std::string out = file_start("1.2.840.10008.1.2.1", "1.2.840.10008.5.1.4.1.1.4.1", "MR", frames, kMrSize,
                               kMrSize, 16);
  open_sequence(out, 0x5200, 0x9229);
  open_item(out);
  open_sequence(out, 0x0020, 0x9116);
  open_item(out);
  element(out, 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  close_item(out);
  close_sequence(out);
  open_sequence(out, 0x0028, 0x9110);
  open_item(out);
  element(out, 0x0018, 0x0050, "DS", "1.2");
  element(out, 0x0028, 0x0030, "DS", "0.9375\\0.9375");
  close_item(out);
  close_sequence(out);
  open_sequence(out, 0x0028, 0x9145);
  open_item(out);
  element(out, 0x0028, 0x1052, "DS", "0");
  element(out, 0x0028, 0x1053, "DS", "1");
  element(out, 0x0028, 0x1054, "LO", "US");
  close_item(out);
  close_sequence(out);
  close_item(out);
  close_sequence(out);
  open_sequence(out, 0x5200, 0x9230);
  for (int f = 0; f < frames; ++f) {
    open_item(out);
    open_sequence(out, 0x0018, 0x9114);
    open_item(out);
    element(out, 0x0018, 0x9082, "FD", std::string("\0\0\0\0\0\0\x24\x40", 8));
    close_item(out);
    close_sequence(out);
    open_sequence(out, 0x0018, 0x9226);
    open_item(out);
    element(out, 0x0008, 0x9007, "CS", "ORIGINAL\\PRIMARY\\M\\NONE");
    element(out, 0x0008, 0x9206, "CS", "VOLUME");
    element(out, 0x0008, 0x9207, "CS", "NONE");
    element(out, 0x0008, 0x9208, "CS", "MAGNITUDE");
    element(out, 0x0008, 0x9209, "CS", "T1");
    close_item(out);
    close_sequence(out);
    open_sequence(out, 0x0020, 0x9111);
    open_item(out);
    element(out, 0x0018, 0x9074, "DT", "20260101120000.000000");
    element(out, 0x0018, 0x9151, "DT", "20260101120000.000000");
    element(out, 0x0018, 0x9220, "FD", std::string("\0\0\0\0\0\0\xf0\x3f", 8));
    element(out, 0x0020, 0x9056, "SH", "1");
    element(out, 0x0020, 0x9057, "UL", std::string(reinterpret_cast<const char*>(&f), 4));
    element(out, 0x0020, 0x9128, "UL", std::string(reinterpret_cast<const char*>(&f), 4));
    close_item(out);
    close_sequence(out);
    open_sequence(out, 0x0020, 0x9113);
    open_item(out);
    element(out, 0x0020, 0x0032, "DS", "-120\\-120\\" + std::to_string(1.2 * f));
    close_item(out);
    close_sequence(out);
    close_item(out);
  }
  close_sequence(out);
  std::string pixels(size_t(frames) * kMrSize * kMrSize * 2, '\0');
  auto* p = reinterpret_cast<uint16_t*>(&pixels[0]);
  for (size_t i = 0; i < pixels.size() / 2; ++i) p[i] = uint16_t((i * 7 + i / 4099) & 4095);
  element(out, 0x7FE0, 0x0010, "OW", pixels);
  return out;
}

// One frame's RLE codestream: a header of one segment, then the segment in
// runs of 16 equal bytes (the frame's values step every 16 pixels).
std::string rle_frame(int f) {
  std::string seg;
  for (int y = 0; y < kRleSize; ++y)
    for (int x = 0; x < kRleSize; x += 16) {
      seg += char(int8_t(-15));  // 16 repeats of the next byte
      seg += char(uint8_t(x / 16 * 9 + y + f));
    }
  std::string out(64, '\0');
  const uint32_t header[2] = {1, 64};
  std::memcpy(&out[0], header, sizeof header);
  return out + seg;
}

// RLE frames of three fragments each, listed in a basic offset table.
std::string rle_file(int frames) {
  std::string out = file_start("1.2.840.10008.1.2.5", "1.2.840.10008.5.1.4.1.1.4", "MR", frames, kRleSize,
                               kRleSize, 8);
  element(out, 0x0028, 0x0030, "DS", "0.5\\0.5");
  std::string items;
  std::vector<uint32_t> offsets;
  for (int f = 0; f < frames; ++f) {
    offsets.push_back(uint32_t(items.size()));
    const std::string code = rle_frame(f);  // of even length
    const size_t third = code.size() / 3 & ~size_t(1);
    const size_t parts[3] = {third, third, code.size() - 2 * third};
    for (size_t k = 0, at = 0; k < 3; at += parts[k++]) {
      put16(items, 0xFFFE);
      put16(items, 0xE000);
      put32(items, uint32_t(parts[k]));
      items.append(code, at, parts[k]);
    }
  }
  put16(out, 0x7FE0);
  put16(out, 0x0010);
  out += "OB";
  put16(out, 0);
  put32(out, 0xFFFFFFFF);
  put16(out, 0xFFFE);
  put16(out, 0xE000);
  put32(out, uint32_t(offsets.size() * 4));
  for (uint32_t o : offsets) put32(out, o);
  out += items;
  close_sequence(out);
  return out;
}

// The multi-frame files: kind 0 enhanced MR, kind 1 RLE; made once per run
// in `folder` (a temporary one unless given).
wxString& multi_frame_scratch() {
  static wxString scratch;
  return scratch;
}

std::string multi_frame_file(int kind, int frames, const wxString& folder = wxString()) {
  wxString& scratch = multi_frame_scratch();
  wxString dir = folder;
  if (dir.empty()) {
    if (scratch.empty()) {
      scratch = wxFileName::CreateTempFileName("nvbenchmf");
      wxRemoveFile(scratch);
      wxMkdir(scratch);
    }
    dir = scratch;
  }
  const wxString name = wxFileName(dir, wxString::Format("%s_%d.dcm", kind == 0 ? "enhanced_mr" : "rle3", frames))
                            .GetFullPath();
  if (!wxFileExists(name)) {
    const std::string bytes = kind == 0 ? enhanced_mr(frames) : rle_file(frames);
    FILE* fp = std::fopen(name.fn_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
  }
  return name.ToStdString();
}

const int kMultiFrameSizes[2][2] = {{88, 176}, {1000, 2000}};

// One multi-frame file loaded in a fresh process, next to its bytes read
// into one fresh buffer in a fresh process.
void BM_fresh_process_multi_frame_against_one_buffer(benchmark::State& state) {
  const int kind = int(state.range(0)), frames = int(state.range(1));
  const std::string file = multi_frame_file(kind, frames);
  fresh_process::run_against_baseline(state, {"load-file", file, std::to_string(frames)}, {"read", file});
  state.counters["frames"] = frames;
  state.counters["cpu_us_per_frame"] = state.counters["cpu_ms"] * 1000 / frames;
}
BENCHMARK(BM_fresh_process_multi_frame_against_one_buffer)
    ->ArgNames({"kind", "frames"})
    ->Args({0, kMultiFrameSizes[0][0]})
    ->Args({0, kMultiFrameSizes[0][1]})
    ->Args({1, kMultiFrameSizes[1][0]})
    ->Args({1, kMultiFrameSizes[1][1]})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

// "read <folder or file>": the files' bytes into one fresh buffer; "load
// <folder>": the directory into a new data set; "load-file <file> <frames>":
// a multi-frame file into a new data set; "make <folder>": writes the
// multi-frame files into the folder and prints "<path> <frames>" for each.
int child(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string what = argv[2];
  const wxString folder = wxString::FromUTF8(argv[3]);
  fresh_process::stopwatch clock;
  if (what == "make") {
    for (int kind = 0; kind < 2; ++kind)
      for (int frames : kMultiFrameSizes[kind])
        std::printf("%s %d\n", multi_frame_file(kind, frames, folder).c_str(), frames);
    return 0;
  }
  if (what == "load-file") {
    if (argc < 5) return 2;
    wxLogNull quiet;
    headless_session session;
    clock = fresh_process::stopwatch();
    base_res_t::hold_pending_writes(true);
    const int ok = dicom_utility::load_dicom_files(wxFileName(folder));
    base_res_t::hold_pending_writes(false);
    clock.stop();
    base_res_t::cancel_pending_writes();
    if (ok != 1 || frame_store->images.size() != size_t(std::atoi(argv[4]))) return 1;
  } else if (what == "read") {
    wxArrayString names;
    if (wxFileExists(folder))
      names.Add(folder);
    else
      wxDir::GetAllFiles(folder, &names, wxEmptyString, wxDIR_FILES);
    names.Sort();
    std::vector<std::string> files;
    size_t total = 0;
    for (const wxString& n : names) {
      files.push_back(n.ToStdString());
      total += size_t(wxFileName::GetSize(n).GetValue());
    }
    clock = fresh_process::stopwatch();
    char* bytes = fresh_process::read_into_one_fresh_buffer(files, total);
    clock.stop();
    if (!bytes) return 1;
    ::munmap(bytes, total);
  } else if (what == "load") {
    wxLogNull quiet;
    headless_session session;
    clock = fresh_process::stopwatch();
    base_res_t::hold_pending_writes(true);
    const int ok = dicom_utility::load_dicom_files(wxFileName(folder));
    base_res_t::hold_pending_writes(false);
    clock.stop();
    base_res_t::cancel_pending_writes();
    if (ok != 1 || frame_store->images.size() != size_t(kFrames)) return 1;
  } else {
    return 2;
  }
  clock.report();
  return 0;
}

// The directory scan alone (headers of every file, no pixels).
void BM_ScanDicomDirectory(benchmark::State& state) {
  const wxString folder = series_folder();
  wxArrayString files;
  wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES);
  for (auto _ : state) {
    dicom_utility::loaded().series_list.clear();
    for (size_t i = 0; i < files.size(); ++i)
      dicom_utility::read_dicom_data(wxFileName(files[i]), -2, int(i), nullptr, nullptr, nullptr, dicom_utility::loaded_read());
    if (dicom_utility::loaded().series_list.size() != 1) state.SkipWithError("scan failed");
  }
}
BENCHMARK(BM_ScanDicomDirectory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  wxInitializer init;
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  wxFileName::Rmdir(series_folder(), wxPATH_RMDIR_RECURSIVE);
  if (!multi_frame_scratch().empty()) wxFileName::Rmdir(multi_frame_scratch(), wxPATH_RMDIR_RECURSIVE);
  return 0;
}
