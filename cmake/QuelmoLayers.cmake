# Which of the project's folders a library's sources may include from.
#
#     quelmo_allow_includes(quelmo_settings FROM core/base core/settings)
#
# Every "#include" of a project header in the target's sources (the quoted form, rooted at the
# project: "core/...", "net/...", "ui/...", "app/...") must name one of the folders listed; the
# target's own folder and those of the libraries it links to are the ones to list. Anything else
# stops the build with the file, line and folder. A core library also refuses Qt headers: core
# is the part that runs without Qt. The check runs again whenever one of the sources changes.
function(quelmo_allow_includes target)
  cmake_parse_arguments(A "NO_QT" "" "FROM" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(paths)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    list(APPEND paths ${source})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.stamp)
  string(REPLACE ";" "," allowed "${A_FROM}")
  string(REPLACE ";" "," files "${paths}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTARGET=${target} -DALLOWED=${allowed} -DFILES=${files}
            -DNO_QT=${A_NO_QT} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${paths} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking which folders ${target} includes from"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
