# The Debian binary package (make deb): CPack's DEB generator over the
# project's install rules, with the Debian files added to the staged tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pcstats)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pcstats maintainers <maintainers@users.noreply.c-seed-1cad67a0.example>")
# A Debian package installs under /usr whatever prefix the build was configured for.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# pcstats_8905-1_amd64.deb: CPack takes the architecture from dpkg --print-architecture.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies are only the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "distribution-free tolerance intervals and percentile bounds")
# CPack puts the summary first and indents the text; a blank line parts paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Training tools for quality assurance that answer questions of
distribution-free (non-parametric) statistics about the order statistics of
a random sample from any continuous distribution.

covercal computes the confidence that the tolerance interval between two
order statistics covers at least 20 to 99 percent of the population, and
draws a content-versus-confidence chart in the terminal. pctlimit lists
the confidence that each order statistic lies above a given percentile.
Both are interactive terminal dialogues with on-line help that also run
from scripts and pipes.

orderstat answers the same questions from the command line for samples of
up to 10^9 results: sample sizes, the ranks to use, the content reached,
and the limits of a data file, with CSV and JSON output.")
# /etc/default/pcstats-classroom is the admin's to change: a conffile.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack hands only CPACK_ variables to the script that adds the Debian files.
set(CPACK_PCSTATS_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_stage.cmake)
include(CPack)

# make test builds the package in its own folder and runs lintian on it. It runs
# alone: a whole build beside the terminal tests would upset their timing. The
# sanitized build leaves it out, as the package is never built sanitized.
if(BUILD_TESTING AND NOT PCSTATS_SANITIZE)
  add_test(NAME DebPackage.LintianClean COMMAND ${CMAKE_SOURCE_DIR}/scripts/deb-lint.sh ${CMAKE_BINARY_DIR}/deb)
  set_tests_properties(DebPackage.LintianClean PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
endif()
