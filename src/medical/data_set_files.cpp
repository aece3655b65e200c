#include "medical/data_set_files.h"

#include <unistd.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <algorithm>
#include <string>

#include "data/file_read.h"
#include "medical/dicom_utility.h"
#include "medical/volume_headers.h"

namespace {

// A header is text of modest size; the data file's line comes early.
constexpr size_t kHeaderBytes = size_t(1) << 16;

// The data file a NRRD header names, by full path; empty when path is no
// NRRD header or its data follow it.
wxString nrrd_data_file(const wxString& path) {
  const int fd = open_regular_file(path);
  if (fd < 0) return wxString();
  std::string text(kHeaderBytes, '\0');
  size_t got = 0;
  for (ssize_t n; got < text.size() && (n = ::read(fd, &text[got], text.size() - got)) != 0;) {
    if (n < 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  nrrd_info_t info;
  wxString warning;
  if (parse_nrrd_header(text.data(), text.size(), got < kHeaderBytes, info, warning) <= 0 ||
      info.data_file.empty())
    return wxString();
  return wxFileName(wxFileName(path).GetPath(), info.data_file).GetFullPath();
}

}  // namespace

std::vector<wxString> data_set_files(const wxString& path) {
  std::vector<wxString> files = {path};
  auto add = [&](const wxString& file) {
    if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  };
  const wxFileName name(path);
  if (name.GetExt().Lower() == "nhdr" || name.GetExt().Lower() == "nrrd") {
    add(nrrd_data_file(path));
    if (name.GetExt().Lower() == "nhdr") add(wxFileName(name.GetPath(), name.GetName() + ".raw.gz").GetFullPath());
    return files;
  }
  if (dicom_utility::numbered_file_name(path, 1) == path) return files;
  for (int k = -1; wxFileExists(dicom_utility::numbered_file_name(path, k)); --k)
    add(dicom_utility::numbered_file_name(path, k));
  for (int k = 1; wxFileExists(dicom_utility::numbered_file_name(path, k)); ++k)
    add(dicom_utility::numbered_file_name(path, k));
  return files;
}
