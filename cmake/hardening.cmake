# Release builds on Linux carry the hardening Debian builds its own packages
# with (dpkg-buildflags: stack protector, fortified libc calls, read-only
# relocations bound at start), which lintian checks in the package.
if(NOT APPLE)
  set(quorvel_release $<CONFIG:Release>)
  add_compile_options($<${quorvel_release}:-fstack-protector-strong>)
  add_compile_definitions($<${quorvel_release}:_FORTIFY_SOURCE=2>)
  add_link_options($<${quorvel_release}:LINKER:-z,relro,-z,now>)
endif()
