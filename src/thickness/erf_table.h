// erf(0.01 k), k = 0 .. 299, rounded to six decimals: the table the mapping's
// blurred edge model and the density estimation's apparent peak density both
// interpolate in.
#pragma once

#include <cmath>
#include <vector>

inline const std::vector<double>& erf_table() {
  static const std::vector<double> table = [] {
    std::vector<double> t(300);
    for (int k = 0; k < 300; ++k) t[size_t(k)] = std::round(std::erf(0.01 * k) * 1e6) / 1e6;
    return t;
  }();
  return table;
}
