# klavedo-VERSION-setup.exe beside the Windows zip: the programs as the zip
# has them (stripped), with the README, the licence and the sample, made into
# a setup program by NSIS (packaging/windows/klavedo.nsi). Part of every
# Windows build when makensis is there (Debian's nsis package).
#
# For the tests, klavedo-previous-setup.exe is the same setup with an older
# version number: what an upgrade installs over.

find_program(KLAVEDO_MAKENSIS makensis)
if(NOT KLAVEDO_MAKENSIS)
  message(STATUS "makensis not found: no setup program")
  return()
endif()

set(stage ${PROJECT_BINARY_DIR}/setup-stage)
set(script ${PROJECT_SOURCE_DIR}/packaging/windows/klavedo.nsi)
set(setup ${PROJECT_BINARY_DIR}/klavedo-${PROJECT_VERSION}-setup.exe)
set(previous ${PROJECT_BINARY_DIR}/klavedo-previous-setup.exe)
# Any version number below this one's.
set(previous_version 0.0.1)

add_custom_command(
  OUTPUT ${setup} ${previous}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_STRIP} -o ${stage}/klavedo.exe $<TARGET_FILE:klavedo>
  COMMAND ${CMAKE_STRIP} -o ${stage}/klavedo-import.exe $<TARGET_FILE:klavedo-import>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/sample.dict
          ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt ${stage}
  COMMAND ${KLAVEDO_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage} -DOUTFILE=${setup} ${script}
  COMMAND ${KLAVEDO_MAKENSIS} -V2 -DVERSION=${previous_version} -DSTAGE=${stage} -DOUTFILE=${previous}
          ${script}
  DEPENDS klavedo klavedo-import ${script} ${PROJECT_SOURCE_DIR}/examples/sample.dict
          ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
  COMMENT "Making klavedo-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(setup ALL DEPENDS ${setup} ${previous})
