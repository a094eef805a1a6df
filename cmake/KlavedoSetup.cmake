# klavedo-VERSION-setup.exe beside the Windows zip: the programs as the zip
# has them (stripped), with the README, the licence and the sample, made into
# a setup program by NSIS (packaging/windows/klavedo.nsi). Part of every
# Windows build when makensis is there (Debian's nsis package).
#
# Setup also brings word forms for the languages of the code pages it is
# made for, into forms\ beside klavedo-import.exe, each with its licence
# text: English (hunspell's en_US with WordNet's four lists of irregular
# forms), Russian (ru_RU) and German (de_DE). They are taken from the Debian
# packages installed on the building machine (scripts/package installs them);
# elsewhere, point the KLAVEDO_FORMS_* cache variables at the same files.
#
# For the tests, klavedo-previous-setup.exe is the same setup with an older
# version number: what an upgrade installs over.

find_program(KLAVEDO_MAKENSIS makensis)
if(NOT KLAVEDO_MAKENSIS)
  message(STATUS "makensis not found: no setup program")
  return()
endif()

# klavedo_forms_file(VAR NAME FOLDER PACKAGE): the file NAME in FOLDER, which
# PACKAGE brings; a configure error naming the package when it is missing.
function(klavedo_forms_file var name folder package)
  find_file(${var} ${name} PATHS ${folder} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            DOC "${name} for the setup's word forms (Debian's ${package})")
  if(NOT ${var})
    message(FATAL_ERROR "The setup program brings ${name}, and it was not found in ${folder}: "
                        "install Debian's ${package} (apt-get install ${package}), or set ${var} "
                        "to that file, or build without makensis.")
  endif()
endfunction()

# The files as the forms folder names them, and each one's source.
set(forms_names)
set(forms_sources)
foreach(entry
    "en_US.dic;/usr/share/hunspell;hunspell-en-us" "en_US.aff;/usr/share/hunspell;hunspell-en-us"
    "noun.exc;/usr/share/wordnet;wordnet-base" "verb.exc;/usr/share/wordnet;wordnet-base"
    "adj.exc;/usr/share/wordnet;wordnet-base" "adv.exc;/usr/share/wordnet;wordnet-base"
    "ru_RU.dic;/usr/share/hunspell;hunspell-ru" "ru_RU.aff;/usr/share/hunspell;hunspell-ru"
    "de_DE.dic;/usr/share/hunspell;hunspell-de-de" "de_DE.aff;/usr/share/hunspell;hunspell-de-de")
  list(GET entry 0 name)
  list(GET entry 1 folder)
  list(GET entry 2 package)
  string(MAKE_C_IDENTIFIER "KLAVEDO_FORMS_${name}" var)
  string(TOUPPER ${var} var)
  klavedo_forms_file(${var} ${name} ${folder} ${package})
  list(APPEND forms_names ${name})
  list(APPEND forms_sources ${${var}})
endforeach()
# Each package's licence text, as LICENSE-WHAT.txt.
foreach(entry "en_US;hunspell-en-us" "WordNet;wordnet-base" "ru_RU;hunspell-ru" "de_DE;hunspell-de-de")
  list(GET entry 0 what)
  list(GET entry 1 package)
  string(TOUPPER "KLAVEDO_FORMS_LICENSE_${what}" var)
  klavedo_forms_file(${var} copyright /usr/share/doc/${package} ${package})
  list(APPEND forms_names LICENSE-${what}.txt)
  list(APPEND forms_sources ${${var}})
endforeach()

set(stage ${PROJECT_BINARY_DIR}/setup-stage)
set(script ${PROJECT_SOURCE_DIR}/packaging/windows/klavedo.nsi)
set(setup ${PROJECT_BINARY_DIR}/klavedo-${PROJECT_VERSION}-setup.exe)
set(previous ${PROJECT_BINARY_DIR}/klavedo-previous-setup.exe)
# Any version number below this one's.
set(previous_version 0.0.1)

set(copy_forms)
list(LENGTH forms_names count)
math(EXPR last "${count} - 1")
foreach(k RANGE ${last})
  list(GET forms_names ${k} name)
  list(GET forms_sources ${k} source)
  list(APPEND copy_forms COMMAND ${CMAKE_COMMAND} -E copy ${source} ${stage}/forms/${name})
endforeach()

add_custom_command(
  OUTPUT ${setup} ${previous}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/forms
  COMMAND ${CMAKE_STRIP} -o ${stage}/klavedo.exe $<TARGET_FILE:klavedo>
  COMMAND ${CMAKE_STRIP} -o ${stage}/klavedo-import.exe $<TARGET_FILE:klavedo-import>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/sample.dict
          ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt ${stage}
  ${copy_forms}
  COMMAND ${KLAVEDO_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage} -DOUTFILE=${setup} ${script}
  COMMAND ${KLAVEDO_MAKENSIS} -V2 -DVERSION=${previous_version} -DSTAGE=${stage} -DOUTFILE=${previous}
          ${script}
  DEPENDS klavedo klavedo-import ${script} ${PROJECT_SOURCE_DIR}/examples/sample.dict
          ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt ${forms_sources}
  COMMENT "Making klavedo-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(setup ALL DEPENDS ${setup} ${previous})
