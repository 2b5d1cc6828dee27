# tuvane_wayland_protocol(TARGET XML)
#
# Gives TARGET the client bindings of one Wayland protocol: wayland-scanner's
# client header (included as "<name>-client-protocol.h") and its glue code.
# XML is the protocol description: an absolute path, or a path inside
# wayland-protocols' folder (stable/xdg-shell/xdg-shell.xml).
#
# Each protocol is generated once per build into one library of its own,
# wayland_<name>, which every target that speaks it links, however many
# folders they are in. The header's folder lies in the build tree and is
# added as a system folder: the generated code is not ours to warn about or
# lint. A library passes the bindings on to what links it (a test client may
# use its backend's); a program keeps them to itself.
include_guard(GLOBAL)

function(tuvane_wayland_protocol target xml)
  if(NOT IS_ABSOLUTE "${xml}")
    if(NOT TUVANE_WAYLAND_PROTOCOLS_DIR)
      pkg_get_variable(protocols wayland-protocols pkgdatadir)
      if(NOT protocols)
        message(FATAL_ERROR "wayland-protocols not found (pkg-config wayland-protocols)")
      endif()
      set(TUVANE_WAYLAND_PROTOCOLS_DIR "${protocols}" CACHE INTERNAL "wayland-protocols' folder")
    endif()
    set(xml "${TUVANE_WAYLAND_PROTOCOLS_DIR}/${xml}")
  endif()
  get_filename_component(name "${xml}" NAME_WE)
  string(MAKE_C_IDENTIFIER "wayland_${name}" library)

  if(NOT TARGET ${library})
    find_program(TUVANE_WAYLAND_SCANNER wayland-scanner REQUIRED)
    if(NOT TARGET PkgConfig::TUVANE_WAYLAND_CLIENT)
      pkg_check_modules(TUVANE_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
    endif()
    set(dir "${PROJECT_BINARY_DIR}/wayland-protocols")
    set(header "${dir}/${name}-client-protocol.h")
    set(code "${dir}/${name}-protocol.c")
    add_custom_command(OUTPUT "${header}" "${code}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
      COMMAND ${TUVANE_WAYLAND_SCANNER} client-header "${xml}" "${header}"
      COMMAND ${TUVANE_WAYLAND_SCANNER} private-code "${xml}" "${code}"
      DEPENDS "${xml}"
      COMMENT "wayland-scanner: ${name}"
      VERBATIM)
    add_library(${library} STATIC "${code}" "${header}")
    target_include_directories(${library} SYSTEM PUBLIC "${dir}")
    target_link_libraries(${library} PUBLIC PkgConfig::TUVANE_WAYLAND_CLIENT)
  endif()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_libraries(${target} PRIVATE ${library})
  else()
    target_link_libraries(${target} PUBLIC ${library})
  endif()
endfunction()
