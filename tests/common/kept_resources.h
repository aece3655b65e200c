// Puts resources back, in one flush, as a test found them.
#pragma once

#include <utility>
#include <vector>

#include <wx/string.h>

#include "registry/hm_resource.h"

// Each value is kept as text and restored by parsing the resource's name and that text as one
// line; the resources are not owned and must outlive this object.
struct kept_values {
  explicit kept_values(std::vector<base_res_t*> r) : res(std::move(r)) {
    for (base_res_t* x : res) saved.push_back(x->get_value_as_string());
  }
  ~kept_values() {
    base_res_t::hold_pending_writes(true);
    for (size_t i = 0; i < res.size(); ++i)
      base_res_t::parse_no_changeprocs(wxString(res[i]->name()) + " " + saved[i], -1);
    base_res_t::hold_pending_writes(false);
    base_res_t::make_pending_writes_happen();
  }
  kept_values(const kept_values&) = delete;
  kept_values& operator=(const kept_values&) = delete;
  // Runs parallel to saved: entry i there belongs to entry i here.
  std::vector<base_res_t*> res;
  std::vector<wxString> saved;
};
