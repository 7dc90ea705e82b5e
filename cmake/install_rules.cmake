# What `cmake --install build --prefix DIR` puts in place: the programs under their DOS
# names with their lower-case links, the stand-ins and the command processor beside
# KEZVIEW.EXE (the viewer looks there for the programs it starts), the manual KEZVIEW.DOC
# beside it too (its help opens it from there), the man pages, and Midnight Commander's
# helper and section. Tests, benchmarks and the build's own tools stay in the build.
include(GNUInstallDirs)

set(KEZ_INSTALLED_PROGRAMS
    KEZVIEW.EXE:kezview ZU.EXE:zu MIDGESFX.EXE:midgesfx KEZ.EXE:kez
    WPVIEW.EXE:wpview DBVIEW.EXE:dbview PCXVIEW.EXE:pcxview COMMAND.COM:command.com)
foreach(entry IN LISTS KEZ_INSTALLED_PROGRAMS)
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 dos_name)
  list(GET pair 1 link)
  install(PROGRAMS ${KEZ_BIN_DIR}/${dos_name} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${link}\")
    message(STATUS \"Installing: \${link} -> ${dos_name}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK ${dos_name} \"\${link}\" SYMBOLIC)")
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/docs/KEZVIEW.DOC DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
file(GLOB KEZ_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.1)
install(FILES ${KEZ_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(PROGRAMS ${CMAKE_SOURCE_DIR}/integration/mc/ukez DESTINATION ${CMAKE_INSTALL_DATADIR}/kez/mc)
install(FILES ${CMAKE_SOURCE_DIR}/integration/mc/kez.mc.ext.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kez/mc)
