# Release builds carry the hardening a distribution gives its own packages: what
# dpkg-buildflags says (fortified functions, stack protector, full RELRO with immediate
# binding), and position-independent executables. The build type keeps its own -O and -g.
# Sanitizer and fuzz builds are left alone: their runtimes replace the fortified
# functions and the stack checks.
option(MIROVEX_HARDENING "Harden Release and MinSizeRel builds as dpkg-buildflags does" ON)

function(mirovex_distribution_flags compile_out link_out)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(DPKG_BUILDFLAGS)
  if(NOT DPKG_BUILDFLAGS)
    set(${compile_out} -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
        -Werror=format-security PARENT_SCOPE)
    set(${link_out} -Wl,-z,relro -Wl,-z,now PARENT_SCOPE)
    return()
  endif()
  set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(maint_options STREQUAL "")
    set(maint_options hardening=+all)
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source folder, so the prefix map it gives makes paths relative to it.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
              ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${status}")
    endif()
    separate_arguments(value UNIX_COMMAND "${value}")
    list(FILTER value EXCLUDE REGEX "^-(g|O.*)$")
    set(${kind} ${value})
  endforeach()
  set(${compile_out} ${CPPFLAGS} ${CXXFLAGS} PARENT_SCOPE)
  set(${link_out} ${LDFLAGS} PARENT_SCOPE)
endfunction()

string(TOUPPER "${CMAKE_BUILD_TYPE}" mirovex_build_type)
if(MIROVEX_HARDENING AND mirovex_build_type MATCHES "^(RELEASE|MINSIZEREL)$"
   AND NOT (MIROVEX_SANITIZE OR MIROVEX_FUZZ OR MIROVEX_TSAN))
  mirovex_distribution_flags(mirovex_hardening_compile mirovex_hardening_link)
  message(STATUS "Hardening: ${mirovex_hardening_compile} ${mirovex_hardening_link} -pie")
  add_compile_options(${mirovex_hardening_compile})
  add_link_options(${mirovex_hardening_link})
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
