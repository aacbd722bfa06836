# `cmake --install BUILD [--prefix DIR]`: the program, its content, a menu
# entry with its icon, the manual page and the README, in the standard places
# (DESTDIR staging works as usual). The program finds the installed content
# on its own, also when the prefix given at install time differs from the
# configured one.
install(TARGETS trevalon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/data.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/trevalon)
install(FILES dist/trevalon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Every size the icon tool drew: <N>x<N>/apps/trevalon.png.
install(DIRECTORY ${TREVALON_ICON_OUT}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES dist/trevalon.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
