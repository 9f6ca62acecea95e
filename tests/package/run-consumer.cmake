# Installs the engine's development files (the Development component) into a scratch prefix, then
# configures, builds and runs tests/package/consumer against them with find_package(Ondrel 1.40).
# Called with -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DGENERATOR= -DCXX= -DCXX_FLAGS=
set(stage ${WORK_DIR}/stage)
set(consumer_build ${WORK_DIR}/consumer-build)
file(REMOVE_RECURSE ${stage} ${consumer_build})

function(run)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGV}")
    endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} --component Development)
foreach(file include/ondrel/checker/QxOndrel.h include/ondrel/cards/Brands.h lib/cmake/Ondrel/OndrelConfig.cmake lib/cmake/Ondrel/OndrelConfigVersion.cmake)
    if(NOT EXISTS ${stage}/${file})
        message(FATAL_ERROR "the staged install has no ${file}")
    endif()
endforeach()
# Only what a program that checks or makes card numbers includes: not the program's own save module.
foreach(file include/ondrel/files/SaveFile.h include/ondrel/files/LineReader.h)
    if(EXISTS ${stage}/${file})
        message(FATAL_ERROR "the staged install has ${file}, which is no header of the engine's interface")
    endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${consumer_build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
    -DCMAKE_PREFIX_PATH=${stage} -DCMAKE_FIND_PACKAGE_NO_SYSTEM_PACKAGE_REGISTRY=ON)
run(${CMAKE_COMMAND} --build ${consumer_build})
run(${consumer_build}/consumer)
