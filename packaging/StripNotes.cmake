# Run by CPack on the staged files before it packs them: drops the .comment and .note sections from
# the programs, the Python module and the program's own modules, as Debian's dh_strip does.
find_program(OBJCOPY_EXECUTABLE NAMES objcopy REQUIRED)
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*
    ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/python3/dist-packages/ondrel/*.so
    ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/*/ondrel/*.so)
foreach(program IN LISTS programs)
    execute_process(COMMAND ${OBJCOPY_EXECUTABLE} --remove-section=.comment --remove-section=.note ${program}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objcopy failed on ${program}")
    endif()
endforeach()
