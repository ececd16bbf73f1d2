! A Fortran caller of the user material, as a solver's Fortran calls UMAT:
! CMNAME CHARACTER*80 (its hidden length passed by the compiler), arrays
! column-major, every argument by reference. One simple shear of a
! hyperelastic neo-Hookean material against the closed form, and one call
! with NSTATV 11, which must reach this program's XIT and change nothing.
! Exit status 0 when all holds.

subroutine xit()
  implicit none
  integer :: calls
  common /xitcount/ calls
  calls = calls + 1
end subroutine xit

program umat_fortran_check
  implicit none
  character(len=80) :: cmname
  integer, parameter :: ntens = 6, nprops = 19
  double precision :: stress(ntens), statev(12), ddsdde(ntens, ntens), sse, spd, scd, rpl, ddsddt(ntens)
  double precision :: drplde(ntens), drpldt, stran(ntens), dstran(ntens), time(2), dtime, temp, dtemp
  double precision :: predef(1), dpred(1), props(nprops), coords(3), drot(3, 3), pnewdt, celent
  double precision :: dfgrd0(3, 3), dfgrd1(3, 3), g, expected(ntens), b(3, 3)
  integer :: ndi, nshr, nstatv, noel, npt, layer, kspt, jstep(4), kinc, k, failures, calls
  common /xitcount/ calls

  calls = 0
  failures = 0
  cmname = 'FORTRAN-MAT'
  props = 0d0
  props(1) = 1d0      ! layout
  props(2) = 1d0      ! neo-Hookean
  props(3) = 0d0      ! hyperelastic
  props(5) = 40d0     ! K
  props(6) = 0.5d0    ! C1
  stress = 0d0
  statev = 0d0
  ddsdde = 0d0
  sse = 0d0; spd = 0d0; scd = 0d0; rpl = 0d0; ddsddt = 0d0; drplde = 0d0; drpldt = 0d0
  stran = 0d0; dstran = 0d0; time = 0d0; dtime = 0.1d0; temp = 0d0; dtemp = 0d0
  predef = 0d0; dpred = 0d0; coords = 0d0; pnewdt = 1d0; celent = 1d0
  drot = 0d0; dfgrd0 = 0d0; dfgrd1 = 0d0
  do k = 1, 3
    drot(k, k) = 1d0
    dfgrd0(k, k) = 1d0
    dfgrd1(k, k) = 1d0
  end do
  g = 0.3d0
  dfgrd1(1, 2) = g    ! F = I + g e1 e2: J = 1, B = F F^T
  ndi = 3; nshr = 3; nstatv = 12; noel = 5; npt = 2; layer = 1; kspt = 1; jstep = 1; kinc = 1

  call umat(stress, statev, ddsdde, sse, spd, scd, rpl, ddsddt, drplde, drpldt, stran, dstran, time, dtime, &
            temp, dtemp, predef, dpred, cmname, ndi, nshr, ntens, nstatv, props, nprops, coords, drot, pnewdt, &
            celent, dfgrd0, dfgrd1, noel, npt, layer, kspt, jstep, kinc)
  ! sigma = 2 C1 dev(B) (J = 1): B11 = 1 + g^2, B22 = B33 = 1, B12 = g.
  b = 0d0
  b(1, 1) = 1d0 + g * g; b(2, 2) = 1d0; b(3, 3) = 1d0; b(1, 2) = g
  expected = (/ b(1, 1) - (2d0 + b(1, 1)) / 3d0, b(2, 2) - (2d0 + b(1, 1)) / 3d0, &
                b(3, 3) - (2d0 + b(1, 1)) / 3d0, b(1, 2), 0d0, 0d0 /)
  do k = 1, ntens
    if (abs(stress(k) - 2d0 * 0.5d0 * expected(k)) > 1d-13) then
      print *, 'stress', k, stress(k), 'expected', 2d0 * 0.5d0 * expected(k)
      failures = failures + 1
    end if
  end do
  if (statev(1) /= 1d0 .or. pnewdt /= 1d0 .or. calls /= 0) then
    print *, 'state version', statev(1), 'pnewdt', pnewdt, 'xit calls', calls
    failures = failures + 1
  end if
  ! The tangent in Fortran's layout: DDSDDE(4,4) the shear's own entry.
  if (.not. (ddsdde(4, 4) > 0d0)) then
    print *, 'DDSDDE(4,4)', ddsdde(4, 4)
    failures = failures + 1
  end if

  nstatv = 11
  statev = 0d0
  call umat(stress, statev, ddsdde, sse, spd, scd, rpl, ddsddt, drplde, drpldt, stran, dstran, time, dtime, &
            temp, dtemp, predef, dpred, cmname, ndi, nshr, ntens, nstatv, props, nprops, coords, drot, pnewdt, &
            celent, dfgrd0, dfgrd1, noel, npt, layer, kspt, jstep, kinc)
  if (calls /= 1 .or. statev(1) /= 0d0) then
    print *, 'NSTATV 11: xit calls', calls, 'state version', statev(1)
    failures = failures + 1
  end if
  if (failures /= 0) stop 1
  print *, 'fortran check ok'
end program umat_fortran_check
