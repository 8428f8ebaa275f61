# What `cmake --install` puts under a prefix, and the Debian package `cpack -G DEB` makes of it. No font is
# installed: the program makes its fonts from console-data's at run time.
include(GNUInstallDirs)

install(TARGETS veldrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules, where the program looks for them (platform/modules.cpp).
get_property(veldrix_plugins GLOBAL PROPERTY VELDRIX_PLUGINS)
install(TARGETS ${veldrix_plugins} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/veldrix)

configure_file(${PROJECT_SOURCE_DIR}/dist/veldrix.1.in ${PROJECT_BINARY_DIR}/veldrix.1 @ONLY)
# Packed as Debian keeps its manual pages; -n leaves the name and time out, so each build packs the same bytes.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/veldrix.1.gz
  COMMAND gzip -9nkf veldrix.1
  DEPENDS ${PROJECT_BINARY_DIR}/veldrix.1
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(veldrix_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/veldrix.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/veldrix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/dist/veldrix.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME veldrix)
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldrix)
set(CPACK_PACKAGE_VENDOR "the veldrix authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browse, view, tag and package the art files of an art pack")
set(CPACK_PACKAGE_DESCRIPTION
  "A full-screen tool for text-mode artists and the people who put together
art packs. It lists a directory's ANSI, BIN, ADF, XBin and PCBoard screens
(and archives, browsed in place) with their SAUCE title and author, shows
any of them full-screen, tags files into ten sections and packages the pack
into a directory or a ZIP archive. It runs in a terminal, as kitty graphics
pixels, or in a window, and renders pictures to PNG.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the veldrix authors")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The shared libraries come from dpkg-shlibdeps, at the versions the build linked against: the program's and
# those of the archive reader and the ZIP writer (libarchive, libzip), which every browse of an archive and every
# ZIP pack needs, as Depends; the window module's (SDL2, Xlib) as Recommends, since a run without them only
# loses the window.
# CPack's own scan would put every library it finds in Depends, so cpack runs dpkg-shlibdeps itself, on the built
# files, through package-depends.cmake; console-data, read at run time and not linked, is added to Depends there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(veldrix_shlibdeps_args -dDepends $<TARGET_FILE:veldrix> $<TARGET_FILE:veldrix-archive>
  $<TARGET_FILE:veldrix-zip>)
if(TARGET veldrix-window)
  list(APPEND veldrix_shlibdeps_args -dRecommends $<TARGET_FILE:veldrix-window>)
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package-depends.cmake CONTENT
"set(veldrix_shlibdeps_args \"${veldrix_shlibdeps_args}\")
set(veldrix_shlibdeps_dir \"${PROJECT_BINARY_DIR}/shlibdeps\")
include(\"${PROJECT_SOURCE_DIR}/cmake/package-depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package-depends.cmake)
include(CPack)
