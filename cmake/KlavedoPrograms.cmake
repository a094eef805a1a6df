# What every klavedo program gets besides its code: on Windows a version
# resource and an application manifest, on the other systems a man page.
# Included before the programs are defined.

include(GNUInstallDirs)
# The Windows zip is one flat folder that goes on PATH: the programs beside
# their README, licence and sample dictionary.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR . CACHE PATH "Programs, relative to the install prefix" FORCE)
  enable_language(RC)
else()
  find_program(KLAVEDO_GZIP gzip)
  if(NOT KLAVEDO_GZIP)
    message(FATAL_ERROR "gzip not found: it compresses the man pages")
  endif()
endif()

# klavedo_windows_resources(TARGET DESCRIPTION): the version resource
# (product klavedo, PROJECT_VERSION, DESCRIPTION as the file description) and
# the shared manifest (asInvoker, supported systems, long paths), compiled by
# windres (MinGW) or rc (MSVC). Does nothing elsewhere.
function(klavedo_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(KLAVEDO_RC_NAME ${target})
  set(KLAVEDO_RC_DESCRIPTION "${description}")
  set(manifest "${PROJECT_SOURCE_DIR}/cmake/klavedo.manifest")
  # MSVC's linker writes a manifest of its own: CMake merges ours into it
  # when it is a source. MinGW's linker writes none: the resource holds it.
  if(MSVC)
    set(KLAVEDO_RC_MANIFEST_RESOURCE "")
    target_sources(${target} PRIVATE ${manifest})
  else()
    set(KLAVEDO_RC_MANIFEST_RESOURCE "1 24 \"${manifest}\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()

# klavedo_man_page(NAME): man/NAME.1.in with @PROJECT_VERSION@ filled in,
# compressed as Debian wants it (gzip -9n: no name, no time stamp) and
# installed as man1/NAME.1.gz. The Windows zip has no man pages.
function(klavedo_man_page name)
  if(WIN32)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${name}.1.in ${page} @ONLY)
  execute_process(COMMAND ${KLAVEDO_GZIP} -9nkf ${page} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# Release builds carry no debug information or symbol tables: MinGW's static
# C++ runtime would otherwise make most of the exe. (MSVC keeps its debug
# information in a separate .pdb.)
if(MINGW)
  add_link_options($<$<OR:$<CONFIG:Release>,$<CONFIG:MinSizeRel>>:-s>)
endif()

# The hardening Debian builds its own programs with: checked string and
# memory calls where the compiler can see the sizes, and the relocations
# made read-only before the program starts. Not under the sanitizers, which
# check those calls themselves.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT KLAVEDO_SANITIZE)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
