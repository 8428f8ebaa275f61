# Read by cpack: the package's Depends and Recommends from dpkg-shlibdeps, run on the built program and modules.
# dpkg-shlibdeps wants a debian/control beside it; a library both need is kept in Depends alone.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(MAKE_DIRECTORY ${veldrix_shlibdeps_dir}/debian)
file(TOUCH ${veldrix_shlibdeps_dir}/debian/control)
execute_process(COMMAND dpkg-shlibdeps -O ${veldrix_shlibdeps_args}
  WORKING_DIRECTORY ${veldrix_shlibdeps_dir}
  OUTPUT_VARIABLE shlibdeps RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-data")
if(shlibdeps MATCHES "shlibs:Depends=([^\n]*)")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
endif()
if(shlibdeps MATCHES "shlibs:Recommends=([^\n]*)")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
endif()
