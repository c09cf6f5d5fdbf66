# The installed program: on Linux a Debian package built by CPack
# (`cpack --preset deb`), on macOS an application bundle. The stand-in core is
# a test fixture: nothing here installs it.

if(APPLE)
  # Contents/MacOS/Quorvel finds its files in Contents/Resources, where the
  # front end and the icons are built; the core goes to Contents/Resources/binaries.
  set_target_properties(quorvel PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME Quorvel
    MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in
    MACOSX_BUNDLE_GUI_IDENTIFIER com.quorvel.desktop
    MACOSX_BUNDLE_BUNDLE_NAME Quorvel
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION})
  set(QUORVEL_BUNDLED_CORE "" CACHE FILEPATH "The mihomo executable to ship in the bundle")
  if(QUORVEL_BUNDLED_CORE)
    add_custom_command(TARGET quorvel POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_RESOURCE_DIR}/binaries
      COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEL_BUNDLED_CORE} ${QUORVEL_RESOURCE_DIR}/binaries/mihomo
      VERBATIM)
  endif()
  return()
endif()

include(GNUInstallDirs)

set(QUORVEL_PACKAGE_MAINTAINER "Quorvel developers <packages@quorvel.example>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
set(QUORVEL_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")
set(QUORVEL_PACKAGE_VERSION ${PROJECT_VERSION}-${QUORVEL_PACKAGE_RELEASE})
string(TIMESTAMP QUORVEL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUORVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(package_dir ${CMAKE_BINARY_DIR}/package-files)
set(app_id com.quorvel.desktop)
configure_file(${PROJECT_SOURCE_DIR}/resources/linux/${app_id}.metainfo.xml.in ${package_dir}/${app_id}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${package_dir}/changelog.Debian @ONLY)

# Debian compresses manual pages and changelogs with gzip -9n (no name, no time stamp).
function(quorvel_gzip source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
endfunction()
quorvel_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/quorvel.1 ${package_dir}/quorvel.1.gz)
quorvel_gzip(${package_dir}/changelog.Debian ${package_dir}/changelog.Debian.gz)

# The program finds its resources in <prefix>/share/quorvel (platform::resource_dir):
# architecture-independent files belong under share/ (Debian policy 9.1.1).
set(share ${CMAKE_INSTALL_DATADIR})
install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as Debian strips the programs it ships, compiler notes included.
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\"
                              COMMAND_ERROR_IS_FATAL ANY)")
install(DIRECTORY ${QUORVEL_RESOURCE_DIR}/icons DESTINATION ${share}/quorvel)
if(QUORVEL_BUILD_UI)
  install(DIRECTORY ${QUORVEL_RESOURCE_DIR}/ui DESTINATION ${share}/quorvel)
endif()
foreach(size IN LISTS QUORVEL_APP_ICON_SIZES)
  install(FILES ${QUORVEL_RESOURCE_DIR}/icons/app/quorvel-${size}.png
          DESTINATION ${share}/icons/hicolor/${size}x${size}/apps RENAME ${app_id}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/app-icon.svg
        DESTINATION ${share}/icons/hicolor/scalable/apps RENAME ${app_id}.svg)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/${app_id}.desktop DESTINATION ${share}/applications)
install(FILES ${package_dir}/${app_id}.metainfo.xml DESTINATION ${share}/metainfo)
install(FILES ${package_dir}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${package_dir}/changelog.Debian.gz
        DESTINATION ${share}/doc/quorvel)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${share}/lintian/overrides RENAME quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVEL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries from the binary (the web engine's brings its helper process); what
# it loads or starts by name besides: Qt's display plugins, and the programs
# that find and end the processes holding the core's ports.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, lsof, procps")
# gsettings switches GNOME's system proxy.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray client for a subscription proxy service")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvel signs in to a service account, downloads the account's
subscription and runs the mihomo proxy core on it. It points the system
proxy at the core, lets the user choose a proxy mode and a node, measures
node latencies and shows the live traffic in the tray.

The mihomo core is not part of this package: Quorvel runs the mihomo it
finds on PATH, or the one named by the QUORVEL_CORE_PATH environment
variable.")
include(CPack)
