// Export of a CT of 512 x 512 x 140 signed 16-bit values (73 MB) as .nii.gz,
// beside, in the same process: the same export uncompressed (.nii), saving
// the same bytes as they stand through the save helper (the copy, write and
// sync every export pays), the way the export compressed before (zlib's
// default level on one thread through the toolkit's stream, row by row), and
// the gzip writer alone on the same bytes, on one thread and on the spare
// CPUs. Times are wall times; "CPU" is the processor time of the whole
// process, every thread counted.
//
// The CT is bench/peer_nifti_gz.py's phantom (air, fat, soft tissue, lungs,
// spine, table, -3024 outside the field of view and noise that neighbouring
// voxels share), written by that script, so that its nibabel timing works on
// the same voxels. NV_BENCH_PHANTOM names a phantom file made before.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/zstream.h>

#include "data/file_save.h"
#include "data/gzip_writer.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "tools/headless_session.h"

namespace {

constexpr int32_t W = 512, H = 512, F = 140;
constexpr size_t PLANE = size_t(W) * H;

struct ct_data {
  headless_session session;
  wxString folder;
  std::string file;  // the plain NIfTI file's bytes: header and samples

  ct_data() {
    folder = wxFileName::CreateTempFileName("nvexport");
    wxRemoveFile(folder);
    wxMkdir(folder);
    wxString phantom = wxGetenv("NV_BENCH_PHANTOM");
    if (phantom.empty()) {
      phantom = path("phantom.nii");
      const std::string cmd = "/usr/bin/python3 " NV_SOURCE_DIR "/bench/peer_nifti_gz.py --phantom '" +
                              phantom.ToStdString() + "'";
      if (std::system(cmd.c_str()) != 0) return;
    }
    FILE* in = std::fopen(phantom.fn_str(), "rb");
    if (!in) return;
    file.resize(352 + PLANE * F * 2);
    if (std::fread(&file[0], 1, file.size(), in) != file.size()) file.clear();
    std::fclose(in);
    if (file.empty()) return;

    resource_table_t& t = *resource_table;
    for (double_res_t* r : {t.RES_XTRANS, t.RES_YTRANS, t.RES_ZTRANS, t.RES_AZIMUTH, t.RES_ELEVATION, t.RES_ROLL})
      r->write(0.0);
    t.RES_XSCALE->write(0.07);
    t.RES_YSCALE->write(0.07);
    t.RES_ZSCALE->write(0.25);
    t.RES_BUF_WIDTH->write(W);
    t.RES_BUF_HEIGHT->write(H);
    t.RES_BUF_FRAMES->write(F);
    t.RES_POS_REC->write(true);
    t.RES_BUF_DICOM->write(true);
    t.RES_DICOM_HUM->write(1.0);
    t.RES_DICOM_HUB->write(-32768.0);  // signed samples, as the NIfTI reader keeps them
    t.RES_IN_SCRIPT->write(true);
    dicom_utility::loaded().data_8bit = false;
    for (int32_t f = 0; f < F; ++f) {
      auto* raw = new uint16_t[PLANE];
      const char* s = file.data() + 352 + size_t(f) * PLANE * 2;
      for (size_t i = 0; i < PLANE; ++i) {
        int16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        raw[i] = uint16_t(v + 32768);
      }
      frame_store->add_image(frame_image_t::create(new uint8_t[PLANE](), raw, PLANE));
      position_t p;
      p.z = float(0.25 * f);
      frame_store->positions.push_back(position_holder_t::create(p));
      frame_store->timestamps.push_back(uint64_t(f));
    }
    base_res_t::make_pending_writes_happen();
  }
  ~ct_data() { wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE); }
  wxString path(const char* name) const { return wxFileName(folder, name).GetFullPath(); }
};

ct_data& data() {
  static ct_data* d = new ct_data;
  return *d;
}

void bytes_processed(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PLANE * F * 2));
}

void export_as(benchmark::State& state, const char* name) {
  ct_data& d = data();
  if (d.file.empty()) return state.SkipWithError("no phantom (python3 with numpy and nibabel?)");
  for (auto _ : state)
    if (!dicom_utility::create_voxel_data(wxFileName(d.path(name)), 0, -2)) state.SkipWithError("export failed");
  bytes_processed(state);
  if (wxString(name).EndsWith(".gz")) state.counters["size"] = double(wxFileName(d.path(name)).GetSize().GetValue());
}

void BM_ExportNiftiGz(benchmark::State& state) { export_as(state, "ct.nii.gz"); }
void BM_ExportNiftiPlain(benchmark::State& state) { export_as(state, "ct.nii"); }

// The file's bytes saved as they stand: no conversion, no compression.
void BM_BaselineSaveSameBytes(benchmark::State& state) {
  ct_data& d = data();
  if (d.file.empty()) return state.SkipWithError("no phantom");
  for (auto _ : state)
    if (!save_file(d.path("copy.nii"), d.file)) state.SkipWithError("save failed");
  bytes_processed(state);
}

// The compression the export did before: the toolkit's gzip stream at zlib's
// default level on the calling thread, over the same save helper, fed a row
// at a time.
void BM_BeforeDefaultLevelOneThread(benchmark::State& state) {
  ct_data& d = data();
  if (d.file.empty()) return state.SkipWithError("no phantom");
  for (auto _ : state) {
    save_batch files;
    const int k = files.add(d.path("before.nii.gz"));
    bool ok = k >= 0;
    {
      save_output_stream file(files, k);
      wxZlibOutputStream gz(file, -1, wxZLIB_GZIP);
      gz.Write(d.file.data(), 352);
      for (size_t at = 352; ok && at < d.file.size(); at += size_t(W) * 2)
        ok = gz.Write(d.file.data() + at, size_t(W) * 2).IsOk();
      ok = gz.Close() && ok;
    }
    if (!(ok && files.commit())) state.SkipWithError("save failed");
  }
  bytes_processed(state);
  state.counters["size"] = double(wxFileName(d.path("before.nii.gz")).GetSize().GetValue());
}

// The gzip writer alone, into memory: range(0) threads, 0 for the spare CPUs.
void BM_GzipWriterInMemory(benchmark::State& state) {
  ct_data& d = data();
  if (d.file.empty()) return state.SkipWithError("no phantom");
  std::string out;
  out.reserve(d.file.size() / 2);
  for (auto _ : state) {
    out.clear();
    gzip_writer gz([&out](const void* p, size_t n) { return out.append(static_cast<const char*>(p), n), true; },
                   1, int(state.range(0)));
    for (size_t at = 0; at < d.file.size(); at += size_t(W) * 2)
      gz.write(d.file.data() + at, std::min(size_t(W) * 2, d.file.size() - at));
    if (!gz.finish()) state.SkipWithError("gzip failed");
  }
  bytes_processed(state);
  state.counters["size"] = double(out.size());
}

}  // namespace

BENCHMARK(BM_BaselineSaveSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportNiftiPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportNiftiGz)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BeforeDefaultLevelOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_GzipWriterInMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_MAIN();
