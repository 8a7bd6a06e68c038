# The version both programs print: the project's version and, in a git checkout, the short hash
# of the commit it is built from, read when the build is configured. A source tree outside a
# checkout (or inside another project's) gets no commit. The headers are written only when their
# text changes, so that configuring again rebuilds nothing.
set(KURVALO_GIT_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        RESULT_VARIABLE gitStatus OUTPUT_VARIABLE gitTop ERROR_QUIET
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(gitStatus EQUAL 0)
        file(REAL_PATH "${gitTop}" gitTop)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" sourceTop)
        if(gitTop STREQUAL sourceTop)
            execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                RESULT_VARIABLE gitStatus OUTPUT_VARIABLE gitCommit ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(gitStatus EQUAL 0 AND gitCommit MATCHES "^[0-9a-f]+$")
                set(KURVALO_GIT_COMMIT "${gitCommit}")
            endif()
        endif()
    endif()
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/ProgramVersion.h.in"
    "${PROJECT_BINARY_DIR}/generated/ProgramVersion.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/VersionLine.h.in"
    "${PROJECT_BINARY_DIR}/generated/VersionLine.h" @ONLY)
add_library(program_version INTERFACE)
target_include_directories(program_version INTERFACE "${PROJECT_BINARY_DIR}/generated")
