/*
 * Runs MINPACK's least-squares fits for callers that pass their arguments by address. Each fit
 * screens its sizes and tolerance, fetches the function table of the lazily opened library, carves
 * its work arrays out of one heap block and sends a small call record through MINPACK's user
 * pointer, from which a trampoline reaches the caller's routine. The library object is the only
 * state shared between fits. info is zeroed first, so an early return reads as refused input.
 */
#include "data/hm_lmder.h"

#include <cmath>
#include <cstdio>
#include <new>

#include <cminpack.h>
#include <wx/log.h>

#include <iterator>

#include "data/lazy_library.h"

namespace {

// MINPACK is opened by the first fit (see lazy_library.h).
struct minpack_api {
  // The members must stand in the order of kMinpackNames: the table is filled by name but read
  // through this struct by position, so a swapped pair would call the wrong routine.
  decltype(&::lmdif) lmdif;
  decltype(&::lmder) lmder;
  decltype(&::enorm) enorm;
  decltype(&::covar) covar;
};
const char* const kMinpackNames[] = {"lmdif", "lmder", "enorm", "covar"};
// Catches a name or member added on one side only; it cannot see a difference in order.
static_assert(sizeof(minpack_api) == std::size(kMinpackNames) * sizeof(void*));

// The static is built on the first call, so constructing it costs nothing at program start; the
// library itself is opened later, through lazy_api.
lazy_library& minpack_library() {
  static lazy_library library("MINPACK", NV_CMINPACK_SONAME, kMinpackNames, std::size(kMinpackNames));
  return library;
}

wxString unavailable_message(const wxString& why) { return L"The least-squares fit cannot run. " + why; }

// The library's functions; nullptr, with the reason logged, when it cannot
// be opened: the fit then reports refused input.
const minpack_api* minpack() {
  wxString why;
  const minpack_api* api = lazy_api<minpack_api>(minpack_library(), &why);
  if (!api) wxLogError(L"%s", unavailable_message(why));
  return api;
}

// MINPACK's C interface hands the caller's routine and context through a
// user pointer, which keeps every fit's state on its own stack.
struct lmdif_call {
  hm_lmdif_fcn fcn;
  void* context;
};

struct lmder_call {
  hm_lmder_fcn fcn;
  void* context;
};

// MINPACK passes the sizes by value and reads the return value as the new iflag. The routine gets
// addresses of local copies, so of these only its change to flag gets back, and a negative one
// ends the fit. The cast only drops const to fit the callback type: the routine must not write to
// x.
int lmdif_trampoline(void* p, int m, int n, const double* x, double* fvec, int iflag) {
  int32_t mm = m, nn = n, flag = iflag;
  const lmdif_call* call = static_cast<const lmdif_call*>(p);
  call->fcn(call->context, &mm, &nn, const_cast<double*>(x), fvec, &flag);
  return flag;
}

int lmder_trampoline(void* p, int m, int n, const double* x, double* fvec, double* fjac,
                     int ldfjac, int iflag) {
  int32_t mm = m, nn = n, ld = ldfjac, flag = iflag;
  const lmder_call* call = static_cast<const lmder_call*>(p);
  call->fcn(call->context, &mm, &nn, const_cast<double*>(x), fvec, fjac, &ld, &flag);
  return flag;
}

// NaN compares false with everything, so tol < 0.0 alone would let it through.
bool refused(int32_t m, int32_t n, double tol) { return n <= 0 || m < n || tol < 0.0 || std::isnan(tol); }

}  // namespace

void hm_lmdif(hm_lmdif_fcn fcn, void* context, int32_t* m, int32_t* n, double* x, double* fvec,
              double* tol, int32_t* info, double* covariance) {
  *info = 0;
  const int32_t M = *m, N = *n;
  const double t = *tol;
  if (refused(M, N, t)) return;
  const minpack_api* lib = minpack();
  if (!lib) return;

  int* ipvt = new (std::nothrow) int[static_cast<size_t>(N)];
  if (!ipvt) {
    std::fputs("Cannot malloc integer work array for lmdif routine.\n", stderr);
    return;
  }
  // One block serves all the double arrays: five of length N, wa4 of length M and the M x N
  // Jacobian. With M = 10 and N = 3 that is 30 + 15 + 10 = 55 doubles.
  const size_t lwa = size_t(M) * size_t(N) + 5 * size_t(N) + size_t(M);
  double* wa = new (std::nothrow) double[lwa];
  if (!wa) {
    std::fputs("Cannot malloc doublereal work array for lmdif routine.\n", stderr);
    delete[] ipvt;
    return;
  }
  double* diag = wa;
  double* qtf = diag + N;
  double* wa1 = qtf + N;
  double* wa2 = wa1 + N;
  double* wa3 = wa2 + N;
  double* wa4 = wa3 + N;
  double* fjac = wa4 + M;

  lmdif_call call{fcn, context};
  int nfev = 0;
  // The evaluation limit grows with the parameters, as a forward-difference Jacobian costs N
  // calls: N = 3 allows 800. Mode 1 lets MINPACK set the scaling itself, so diag needs no values
  // beforehand.
  int code = lib->lmdif(lmdif_trampoline, &call, M, N, x, fvec, t, t, 0.0, 200 * (N + 1), 0.0, diag,
                   1, 100.0, 0, &nfev, fjac, M, ipvt, qtf, wa1, wa2, wa3, wa4);
  *info = code == 8 ? 4 : code;

  if (covariance) {
    if (M == N) {
      wxLogWarning("The fit has %d residuals, which leave no degrees of freedom for its %d "
                   "parameters; its covariance is set to zero.",
                   M, N);
      for (size_t i = 0; i < size_t(N) * size_t(N); ++i) covariance[i] = 0.0;
    } else {
      // The squared norm over the degrees of freedom is the residual variance: a sum of squares of
      // 14 with M = 10 and N = 3 gives 14 / 7 = 2.
      const double s = lib->enorm(M, fvec);
      // covar replaces the leading N x N part of the factored Jacobian in fjac, whose columns stay
      // M apart; hence the stride M when reading it and N when storing. The result is symmetric,
      // so the row and column order does not matter.
      lib->covar(N, fjac, M, ipvt, t, wa1);
      const double factor = s * s / double(M - N);
      for (int32_t i = 0; i < N; ++i)
        for (int32_t j = 0; j < N; ++j)
          covariance[size_t(i) * N + j] = factor * fjac[size_t(i) * M + j];
    }
  }
  delete[] wa;
  delete[] ipvt;
}

void hm_lmder(hm_lmder_fcn fcn, void* context, int32_t* m, int32_t* n, double* x, double* fvec,
              double* fjac, int32_t* ldfjac, double* tol, int32_t* info, int32_t* ipvt) {
  *info = 0;
  const int32_t M = *m, N = *n, LD = *ldfjac;
  const double t = *tol;
  if (refused(M, N, t) || LD < M) return;
  const minpack_api* lib = minpack();
  if (!lib) return;

  // No room for a Jacobian here, since the caller supplies fjac.
  double* wa = new (std::nothrow) double[5 * size_t(N) + size_t(M)];
  if (!wa) {
    wxLogError("There is not enough memory for the least-squares fit.");
    return;
  }
  double* diag = wa;
  double* qtf = diag + N;
  double* wa1 = qtf + N;
  double* wa2 = wa1 + N;
  double* wa3 = wa2 + N;
  double* wa4 = wa3 + N;

  static_assert(sizeof(int) == sizeof(int32_t), "ipvt is handed to MINPACK as int");
  lmder_call call{fcn, context};
  int nfev = 0, njev = 0;
  // Jacobian calls are counted apart in njev, so the limit of 100 * (N + 1) applies to residual
  // calls alone: 400 for N = 3.
  int code = lib->lmder(lmder_trampoline, &call, M, N, x, fvec, fjac, LD, t, t, 0.0, 100 * (N + 1),
                   diag, 1, 100.0, 0, &nfev, &njev, reinterpret_cast<int*>(ipvt), qtf, wa1, wa2,
                   wa3, wa4);
  *info = code == 8 ? 4 : code;
  delete[] wa;
}

// Asking opens the library if no fit has yet, and the outcome is the one later fits get.
bool hm_least_squares_available(std::string* why) {
  wxString reason;
  if (lazy_api<minpack_api>(minpack_library(), &reason)) return true;
  if (why) *why = unavailable_message(reason).ToStdString(wxConvUTF8);
  return false;
}

void use_minpack_soname_for_test(const std::string& soname) { minpack_library().use_soname_for_test(soname); }
