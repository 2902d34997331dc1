# `cmake --install build --prefix P`: the programs, libraries and plug-ins go
# together into the install folder P/lib/quenra-lumivo-pro (q32File loads the
# "*.fio" plug-ins from the program's folder, the registrar names the modules
# there, and every program finds the libraries through the run path $ORIGIN),
# with P/bin/qlmpro linking to the program, its desktop entry and icon. The
# install names the folder in the machine store ("Installer\Path"). The target
# `uninstall` takes away what install_manifest.txt lists, between the set-up
# library's two calls, as an installer does.
set(QLM_INSTALL_DIR lib/quenra-lumivo-pro)
set(QLM_INSTALL_COMPONENT qlmpro)

install(TARGETS
  qlmpro qlmshreg qlmfprun qlmshrun
  qlmplatform qlmplatform_widgets QlmAbout QlmUtil qvofn setuphelp
  q32base psplugin qpidll qlmshext QlmFsExt
  Q32ANI Q32GFF
  RUNTIME DESTINATION ${QLM_INSTALL_DIR} COMPONENT ${QLM_INSTALL_COMPONENT}
  LIBRARY DESTINATION ${QLM_INSTALL_DIR} COMPONENT ${QLM_INSTALL_COMPONENT})

# bin/qlmpro as a relative link, made in the build and installed as a link.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ../${QLM_INSTALL_DIR}/qlmpro ${CMAKE_BINARY_DIR}/install/qlmpro SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/qlmpro DESTINATION bin
  COMPONENT ${QLM_INSTALL_COMPONENT})
# The help book and the controls' pop-up texts sit beside the program.
install(FILES ${CMAKE_BINARY_DIR}/bin/lmp.qhc ${CMAKE_BINARY_DIR}/bin/lmp.qch
  ${CMAKE_BINARY_DIR}/bin/lmpwt.txt DESTINATION ${QLM_INSTALL_DIR} COMPONENT ${QLM_INSTALL_COMPONENT})
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/qlmpro.svg
  DESTINATION share/icons/hicolor/scalable/apps COMPONENT ${QLM_INSTALL_COMPONENT})

install(CODE "
  set(_setup \"$<TARGET_FILE:qlminstall>\")
  set(_folder \"\${CMAKE_INSTALL_PREFIX}/${QLM_INSTALL_DIR}\")
  # The desktop entry names the program where it ends up.
  execute_process(COMMAND \"\${_setup}\" desktop-entry
      \"${CMAKE_SOURCE_DIR}/resources/desktop/qlmpro.desktop.in\"
      \"${CMAKE_BINARY_DIR}/install/qlmpro.desktop\" \"\${CMAKE_INSTALL_PREFIX}/bin/qlmpro\"
    RESULT_VARIABLE _failed)
  if(_failed)
    message(FATAL_ERROR \"the desktop entry could not be written\")
  endif()
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/qlmpro.desktop\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
  # A staged install (DESTDIR) leaves the store to the package's own scripts.
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \"\${_setup}\" record \"\${_folder}\" RESULT_VARIABLE _failed)
    if(_failed)
      message(WARNING \"The install folder is not named in the machine store: the plug-ins and \"
        \"extensions will not find the program (run the install with write access to the store).\")
    endif()
  endif()
" COMPONENT ${QLM_INSTALL_COMPONENT})

add_custom_target(uninstall
  COMMAND qlminstall uninstall ${CMAKE_BINARY_DIR}/install_manifest.txt
  COMMENT "Removing the installed files"
  VERBATIM)
