# `cmake --install BUILD --prefix PREFIX`: the fnv program, the model's and
# fnv's libraries with their headers (PREFIX/include/quorvel, included by
# their plain names as in this tree) and the CMake package Quorvel, whose
# targets are Quorvel::Models, Quorvel::MaterialPoint, Quorvel::Fit, ...;
# and the user material's two libraries for a solver (src/Umat).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORVEL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/quorvel)
set(QUORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)

# target: export name, then the folder whose headers it installs.
set(quorvel_installed
    QuorvelCheck Check src/Common
    QuorvelDecimalPowers DecimalPowers src/Common
    QuorvelModels Models src/Models
    FnvInputFiles InputFiles src/InputFiles
    FnvTestModes TestModes src/TestModes
    FnvMaterialPoint MaterialPoint src/MaterialPoint
    FnvSensitivities Sensitivities src/Sensitivities
    FnvSolverMaterial SolverMaterial src/SolverMaterial
    FnvUmat Umat src/Umat
    FnvExport Export src/Export
    FnvResultFiles ResultFiles src/ResultFiles
    LeastSquares LeastSquares src/LeastSquares
    FnvDrive Drive src/Drive
    FnvFit Fit src/Fit)
set(quorvel_targets)
set(quorvel_folders)
while(quorvel_installed)
  list(POP_FRONT quorvel_installed target name folder)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  # A folder of two targets (src/Common) installs its headers once.
  if(NOT folder IN_LIST quorvel_folders)
    file(GLOB headers ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    install(FILES ${headers} DESTINATION ${QUORVEL_INCLUDE_DIR})
    list(APPEND quorvel_folders ${folder})
  endif()
  list(APPEND quorvel_targets ${target})
endwhile()

install(TARGETS ${quorvel_targets} EXPORT QuorvelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${QUORVEL_INCLUDE_DIR})
install(TARGETS fnv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The user material for a solver's user-subroutine build, each library alone
# enough: PREFIX/lib/libquorvelumat.so and PREFIX/lib/libquorvelumat.a.
install(TARGETS quorvelumat LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_BINARY_DIR}/libquorvelumat.a DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT QuorvelTargets NAMESPACE Quorvel:: DESTINATION ${QUORVEL_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake
                              INSTALL_DESTINATION ${QUORVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake ${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
        DESTINATION ${QUORVEL_CMAKE_DIR})
