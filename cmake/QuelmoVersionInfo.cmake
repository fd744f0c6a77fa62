# quelmo_add_version_info(target): after each link, writes the version information record
# (res/versioninfo.cpp) into the target's ELF file as the section .quelmo_version, which the
# About box reads back from the running executable.
find_program(QUELMO_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)

function(quelmo_add_version_info target)
  set(record ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  add_dependencies(${target} quelmo_versioninfo)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:quelmo_versioninfo> ${record}
    COMMAND ${QUELMO_OBJCOPY} --add-section .quelmo_version=${record}
            --set-section-flags .quelmo_version=readonly $<TARGET_FILE:${target}>
    COMMENT "Writing version information into ${target}"
    VERBATIM)
endfunction()
