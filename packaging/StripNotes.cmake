# Run by CPack on the staged files before it packs them: drops the .comment and .note sections from
# the programs, as Debian's dh_strip does.
find_program(OBJCOPY_EXECUTABLE NAMES objcopy REQUIRED)
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*)
foreach(program IN LISTS programs)
    execute_process(COMMAND ${OBJCOPY_EXECUTABLE} --remove-section=.comment --remove-section=.note ${program}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objcopy failed on ${program}")
    endif()
endforeach()
