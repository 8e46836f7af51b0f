include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS corvane EXPORT corvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devel)
install(FILES ${PROJECT_SOURCE_DIR}/include/corvane.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT devel)
install(EXPORT corvaneTargets NAMESPACE corvane::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/corvane COMPONENT devel)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
file(WRITE ${PROJECT_BINARY_DIR}/corvaneConfig.cmake
  "include(\${CMAKE_CURRENT_LIST_DIR}/corvaneTargets.cmake)\n")
install(FILES ${PROJECT_BINARY_DIR}/corvaneConfig.cmake ${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/corvane COMPONENT devel)
