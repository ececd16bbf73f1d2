#ifndef FNV_UMAT_H
#define FNV_UMAT_H

/* The user material of Quorvel with the Abaqus argument list: every argument
   by address, as Fortran passes it, and at the end the hidden length of
   CMNAME (CHARACTER*80), which gfortran and the Intel compilers pass by value
   as a size_t. Arrays are Fortran's, column-major: DFGRD0(3,3) and
   DFGRD1(3,3) hold F(i,j) at [i + 3 j], DDSDDE(NTENS,NTENS) holds
   DDSDDE(i,j) at [i + NTENS j] (0-based).

   Reads PROPS (19, the layout of SolverParameters::ToProps), DFGRD0 = F_n,
   DFGRD1 = F_n+1, DTIME and STATEV (12, the state at the start of the
   increment); writes STRESS (the Cauchy stress at F_n+1, 11, 22, 33, 12, 13,
   23), STATEV (the state at n+1), DDSDDE (the consistent tangent of the
   Jaumann rate of the Kirchhoff stress divided by J, the solvers' form) and
   SCD (the dissipated energy per unit reference volume, accumulated). Every
   other argument is left as it is. NTENS must be 6 (NDI 3, NSHR 3).

   A call that cannot be computed writes one line on standard error naming
   NOEL, NPT, the material and the rule broken, leaves STRESS, STATEV and
   DDSDDE as they came (a non-finite STRESS is set to zero: none is ever
   returned) and then either asks for a smaller increment through PNEWDT
   (PNEWDT = min(PNEWDT, r), r < 1: the sub-step limit reached, a non-finite
   F or DTIME, det F <= 0) or, when no increment can help (NTENS, NDI, NSHR,
   NSTATV or NPROPS wrong, PROPS invalid, a state that cannot be evaluated),
   stops the analysis: it calls the solver's XIT when the solver provides one
   (a weak reference, resolved at link time), else std::abort(). A solver
   whose XIT returns gets the call back with the arguments as described.

   Thread-safe: no global or static mutable state; every call works on its
   own arguments and the stack. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void umat_(double* stress, double* statev, double* ddsdde, double* sse, double* spd, double* scd, double* rpl,
           double* ddsddt, double* drplde, double* drpldt, const double* stran, const double* dstran,
           const double* time, const double* dtime, const double* temp, const double* dtemp,
           const double* predef, const double* dpred, const char* cmname, const int* ndi, const int* nshr,
           const int* ntens, const int* nstatv, const double* props, const int* nprops, const double* coords,
           const double* drot, double* pnewdt, const double* celent, const double* dfgrd0, const double* dfgrd1,
           const int* noel, const int* npt, const int* layer, const int* kspt, const int* kstep, const int* kinc,
           size_t cmname_length);

#ifdef __cplusplus
}
#endif

#endif
