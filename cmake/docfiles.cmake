# What a distribution wants beside the program: the manual page, the copyright
# file and the changelog, compressed the way Debian policy asks (gzip -9n: best
# compression, no name or time stamp, so the build is reproducible).
#
# The version lives in project() only. The changelog's top entry has to name
# the same version, or configuring stops: the package, --version, the About box
# and the manual page then all agree with it.
include(GNUInstallDirs)
find_program(CORVEXA_GZIP gzip REQUIRED)

set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(READ ${changelog} changelog_text)
if(NOT changelog_text MATCHES "^corvexa \\(([^)]+)\\) ")
  message(FATAL_ERROR "${changelog}: the first line is no entry of package corvexa")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${changelog}: the top entry is version ${CMAKE_MATCH_1}, but project() "
                      "says ${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()

# The top entry's date ("Tue, 22 Dec 2026 ...", on its first trailer line)
# dates the manual page.
if(NOT changelog_text MATCHES
   "\n -- [^\n]*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${changelog}: the top entry has no trailer line with a date")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
if(month LESS 0)
  message(FATAL_ERROR "${changelog}: the top entry's date has no month")
endif()
math(EXPR month "${month} + 1")
if(month LESS 10)
  set(month 0${month})
endif()
if(day LESS 10)
  string(PREPEND day 0)
endif()
set(CORVEXA_RELEASE_DATE ${year}-${month}-${day})

configure_file(${PROJECT_SOURCE_DIR}/app/corvexa.1.in ${PROJECT_BINARY_DIR}/app/corvexa.1 @ONLY)
configure_file(${changelog} ${PROJECT_BINARY_DIR}/packaging/changelog COPYONLY)

set(compressed "")
foreach(doc IN ITEMS app/corvexa.1 packaging/changelog)
  set(source ${PROJECT_BINARY_DIR}/${doc})
  add_custom_command(OUTPUT ${source}.gz
    COMMAND ${CORVEXA_GZIP} -9nkf ${source}
    DEPENDS ${source}
    COMMENT "Compressing ${doc}"
    VERBATIM)
  list(APPEND compressed ${source}.gz)
endforeach()
add_custom_target(corvexa_docfiles ALL DEPENDS ${compressed})

set(docdir ${CMAKE_INSTALL_DATADIR}/doc/corvexa)
install(FILES ${PROJECT_BINARY_DIR}/app/corvexa.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${docdir})
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${docdir})
