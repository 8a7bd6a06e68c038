# What `cmake --install` puts beside the programs and their desktop files: the manual pages,
# compressed as Debian keeps them, the package's copyright and changelog, and the example data
# files; then the Debian package of it all, which `make package` (CPack) builds as
# build/kurvalo_VERSION_ARCH.deb.

# Every file compressed without its name and time, so that the same source gives the same
# bytes, at the highest level, as Debian wants of manual pages and changelogs.
set(compressedFiles "")
function(kurvalo_compress source target)
    add_custom_command(OUTPUT "${target}"
        COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" "${source}" "${target}"
        DEPENDS "${source}"
        COMMENT "Compressing ${source}"
        VERBATIM)
    set(compressedFiles ${compressedFiles} "${target}" PARENT_SCOPE)
endfunction()

set(manualPages kurvalo-batch)
if(TARGET kurvalo)
    list(APPEND manualPages kurvalo)
endif()
# The pages are made from the user guide, so that they say what it says.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/man/kurvalo.1" "${PROJECT_BINARY_DIR}/man/kurvalo-batch.1"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/make-manual-pages"
        "${PROJECT_SOURCE_DIR}/docs/guide.md" "${PROJECT_SOURCE_DIR}/packaging/changelog"
        "${PROJECT_BINARY_DIR}/man"
    DEPENDS "${PROJECT_SOURCE_DIR}/scripts/make-manual-pages" "${PROJECT_SOURCE_DIR}/docs/guide.md"
        "${PROJECT_SOURCE_DIR}/packaging/changelog"
    COMMENT "Making the manual pages from the user guide"
    VERBATIM)
add_custom_target(manual_pages ALL DEPENDS "${PROJECT_BINARY_DIR}/man/kurvalo-batch.1")
foreach(page ${manualPages})
    kurvalo_compress("${PROJECT_BINARY_DIR}/man/${page}.1"
        "${PROJECT_BINARY_DIR}/man/${page}.1.gz")
    install(FILES "${PROJECT_BINARY_DIR}/man/${page}.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(packageDocs ${CMAKE_INSTALL_DATADIR}/doc/kurvalo)
kurvalo_compress("${PROJECT_SOURCE_DIR}/packaging/changelog"
    "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright"
    "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
    DESTINATION ${packageDocs})
# The user guide and the pages it links to, as Markdown text.
install(FILES "${PROJECT_SOURCE_DIR}/docs/guide.md" "${PROJECT_SOURCE_DIR}/docs/accuracy.md"
    "${PROJECT_SOURCE_DIR}/docs/benchmarks.md" "${PROJECT_SOURCE_DIR}/docs/results-schema.md"
    DESTINATION ${packageDocs})
add_custom_target(compressed_documents ALL DEPENDS ${compressedFiles})
# The example data files the manual pages' examples load.
install(FILES ${PROJECT_SOURCE_DIR}/examples/decay.txt ${PROJECT_SOURCE_DIR}/examples/growth.txt
    ${PROJECT_SOURCE_DIR}/examples/michaelis_menten.txt
    ${PROJECT_SOURCE_DIR}/examples/two_variables.txt ${PROJECT_SOURCE_DIR}/examples/plate.txt
    DESTINATION ${packageDocs}/examples)

# The Debian package. Its dependencies are the packages of the shared libraries the programs
# link, found by dpkg-shlibdeps (dpkg-dev) when the package is built.
set(KURVALO_MAINTAINER "Kurvalo maintainers <maintainers@users.noreply.c-seed-2727e7fe.example>"
    CACHE STRING "The Maintainer line of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kurvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KURVALO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KURVALO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The first line is the package's synopsis, the rest its long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "weighted nonlinear least-squares regression
Kurvalo fits a model formula to measured points by weighted nonlinear least
squares: one of 15 catalogue formulas or one the user types, stepped one
Gauss-Newton step at a time or run until it converges. It reports the
parameters with their standard errors and p-values, the points against the
curve with its 95 % confidence band, the correlation and covariance of the
parameters, and charts the data, the curve and the differences.
.
The package holds the program with its windows, kurvalo, and the batch tool,
kurvalo-batch, which makes the same fits and reports from the command line.")
include(CPack)
