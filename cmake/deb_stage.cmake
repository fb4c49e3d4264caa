# Run by CPack on the staged tree before it is packed, as debhelper would:
# adds the copyright file and the Debian changelog, compresses the man pages
# and the changelog, drops the compiler's notes from the programs and sets
# the modes Debian expects whatever the builder's umask.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -9n: the best compression and no name or time stamp, so a rebuild
# gives the same bytes.
function(deb_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_PCSTATS_PACKAGING_DIR}/copyright" DESTINATION "${doc}")
file(COPY "${CPACK_PCSTATS_PACKAGING_DIR}/changelog" DESTINATION "${doc}")
file(RENAME "${doc}/changelog" "${doc}/changelog.Debian")
deb_gzip("${doc}/changelog.Debian")

file(GLOB_RECURSE man_pages LIST_DIRECTORIES false "${root}/share/man/*")
list(FILTER man_pages EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS man_pages)
  deb_gzip("${page}")
endforeach()

# The classroom as a service: its unit (installed, neither enabled nor
# started), its options in /etc/default (a conffile) and the nginx example.
if(EXISTS "${root}/bin/pcstats-classroom")
  set(units "${CPACK_TEMPORARY_DIRECTORY}/lib/systemd/system")
  file(MAKE_DIRECTORY "${units}" "${CPACK_TEMPORARY_DIRECTORY}/etc/default" "${doc}/examples")
  file(COPY "${CPACK_PCSTATS_PACKAGING_DIR}/pcstats-classroom.service" DESTINATION "${units}")
  file(COPY_FILE "${CPACK_PCSTATS_PACKAGING_DIR}/pcstats-classroom.default"
       "${CPACK_TEMPORARY_DIRECTORY}/etc/default/pcstats-classroom")
  file(COPY "${CPACK_PCSTATS_PACKAGING_DIR}/pcstats-classroom.nginx" DESTINATION "${doc}/examples")
endif()

set(lintian_overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${lintian_overrides}")
file(COPY "${CPACK_PCSTATS_PACKAGING_DIR}/lintian-overrides" DESTINATION "${lintian_overrides}")
file(RENAME "${lintian_overrides}/lintian-overrides" "${lintian_overrides}/${CPACK_PACKAGE_NAME}")

# CPack has stripped the programs already; the .comment section (compiler
# versions) is what dh_strip also removes.
file(GLOB programs LIST_DIRECTORIES false "${root}/bin/*" "${root}/sbin/*")
foreach(program IN LISTS programs)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip failed on ${program}")
    endif()
  endif()
endforeach()

# Folders 0755; files 0755 when executable, else 0644.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)
  else()
    execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
    if(not_executable)
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    else()
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                         WORLD_READ WORLD_EXECUTE)
    endif()
  endif()
endforeach()
