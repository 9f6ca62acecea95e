# `cpack -G DEB` in a Release build tree: ondrel_1.40_amd64.deb with the program, the command-line
# tool and everything a desktop needs (the Runtime component; the engine's development files stay
# out). Its library dependencies come from dpkg-shlibdeps; what Qt loads at run time as plug-ins
# is named by hand.
set(CPACK_PACKAGE_NAME ondrel)
set(CPACK_PACKAGE_VENDOR Tessary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessary <ondrel@tessary.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "verify and generate payment-card numbers")
# Wrapped by hand: the control file keeps the lines as they are, and Debian wants at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Ondrel tells whether a payment-card number is valid, invalid or expired
for a chosen card family and expiry month: the length, the family's leading
digit, the Luhn check digit and the expiry month. It also searches at random
for numbers that pass the check, and builds, copies and saves numbered lists
of them, for filling test systems with well-formed numbers that belong to no
real card.
.
The package holds the desktop program ondrel and the command-line tool
ondrel-cli, which checks, detects and generates card numbers in scripts, with
text, CSV and JSON output.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Plain strip leaves the compiler's .comment and .note sections, which Debian's own tools remove.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripNotes.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Ondrel;Runtime;/")
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_NAME ondrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Wayland platform plug-in and the SVG icon plug-in are loaded by Qt, not linked; the windows'
# faces are mapped to the URW fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-urw-base35")
# The Python module is in the same package: it is built for one Python 3 version, the one the
# package's distribution has, and answers to the name Python packages go by.
if(ONDREL_BUILD_PYTHON)
    math(EXPR next_python_minor "${Python3_VERSION_MINOR} + 1")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
        ", python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~)"
        ", python3 (<< ${Python3_VERSION_MAJOR}.${next_python_minor})")
    set(CPACK_DEBIAN_PACKAGE_PROVIDES python3-ondrel)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "
.
The Python module ondrel gives the same answers to Python programs.")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Lintian cannot tell a program built with _FORTIFY_SOURCE whose every C library call was proven
# safe while compiling from one built without it; the desktop program is the first kind.
if(ONDREL_BUILD_UI)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ondrel)
endif()

include(CPack)
