#ifndef FNV_CCXUMAT_H
#define FNV_CCXUMAT_H

/* The user material of Quorvel for CalculiX's @ABAQUSNL_ interface, in the
   same shared library as the Abaqus umat_ (src/Umat). ccx upper-cases its
   input deck and turns the material name @ABAQUSNL_<LIB>_<FUNCTION>[@TAG]
   into dlopen("lib<LIB>.so") and dlsym(<FUNCTION>), so both are upper case
   with no '_' inside: the library is found as libQUORVELUMAT.so (a link to
   libquorvelumat.so) and the function is QUORVELCCX, e.g.
     *MATERIAL, NAME=@ABAQUSNL_QUORVELUMAT_QUORVELCCX@RUBBER

   The argument list is Abaqus' (every argument by address) with ccx's
   hidden length of CMNAME, an int. PROPS, STATEV, the checks and the
   messages are those of umat_. What differs is the frame and the cut-back:
   - the increment is taken in the material frame, from U_n = exp(STRAN)
     to U_n+1 = exp(STRAN + DSTRAN) (F = R U; the update is objective), so
     STRESS is the corotated Cauchy stress R^T sigma R, and DDSDDE the
     tangent ccx turns into dS/dE (CorotatedConvention::Tangent); DFGRD0,
     DFGRD1 and DROT are not read;
   - PNEWDT arrives as -1 and any positive value makes ccx repeat the
     increment over DTIME PNEWDT: it is written only to cut back, with the
     smallest ratio asked at this point or before in the same call of the
     solver; since ccx still solves that iteration, DDSDDE is then the
     isotropic tangent at rest (never singular);
   - a call that no increment can help writes its line and ends ccx with
     exit status 201, as ccx ends on its own fatal errors (ccx has no XIT
     that a loaded library could call). */

#ifdef __cplusplus
extern "C" {
#endif

void QUORVELCCX(double* stress, double* statev, double* ddsdde, double* sse, double* spd, double* scd,
                double* rpl, double* ddsddt, double* drplde, double* drpldt, const double* stran,
                const double* dstran, const double* time, const double* dtime, const double* temp,
                const double* dtemp, const double* predef, const double* dpred, const char* cmname,
                const int* ndi, const int* nshr, const int* ntens, const int* nstatv, const double* props,
                const int* nprops, const double* coords, const double* drot, double* pnewdt,
                const double* celent, const double* dfgrd0, const double* dfgrd1, const int* noel,
                const int* npt, const int* layer, const int* kspt, const int* kstep, const int* kinc,
                int cmname_length);

#ifdef __cplusplus
}
#endif

#endif
