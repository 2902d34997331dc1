# Writes the help project (lmp.qhp) and collection project (lmp.qhcp) into
# WORK from the pages in PAGES, copying the pages beside them. A page names
# its topic numbers (<meta name="topics">) and its part of the contents
# (<meta name="section">); the contents list the sections in the order below
# and the pages of a section by file name.
set(_sections "开始" "窗口与栏" "属性页" "对话框" "菜单命令" "任务")
file(GLOB _pages RELATIVE ${PAGES} ${PAGES}/*.html)
list(SORT _pages)
file(REMOVE_RECURSE ${WORK}/pages)
file(MAKE_DIRECTORY ${WORK}/pages)
set(_keywords "")
foreach(_s IN LISTS _sections)
  set(_toc_${_s} "")
endforeach()
set(_home "")
foreach(_p IN LISTS _pages)
  file(READ ${PAGES}/${_p} _html)
  file(COPY ${PAGES}/${_p} DESTINATION ${WORK}/pages)
  string(REGEX MATCH "<title>([^<]*)</title>" _m "${_html}")
  set(_title "${CMAKE_MATCH_1}")
  string(REGEX MATCH "<meta name=\"topics\" content=\"([0-9 ]*)\"" _m "${_html}")
  string(REPLACE " " ";" _topics "${CMAKE_MATCH_1}")
  string(REGEX MATCH "<meta name=\"section\" content=\"([^\"]*)\"" _m "${_html}")
  set(_section "${CMAKE_MATCH_1}")
  if(_title STREQUAL "" OR _section STREQUAL "")
    message(FATAL_ERROR "help page ${_p}: no title or section")
  endif()
  foreach(_t IN LISTS _topics)
    if(NOT _t STREQUAL "")
      string(APPEND _keywords "      <keyword name=\"${_title}\" id=\"topic.${_t}\" ref=\"pages/${_p}\"/>\n")
    endif()
  endforeach()
  if(_p STREQUAL "0000-index.html")
    set(_home "pages/${_p}")
  else()
    string(APPEND _toc_${_section} "        <section title=\"${_title}\" ref=\"pages/${_p}\"/>\n")
  endif()
endforeach()
set(_toc "")
foreach(_s IN LISTS _sections)
  if(NOT _toc_${_s} STREQUAL "")
    string(APPEND _toc "      <section title=\"${_s}\" ref=\"${_home}\">\n${_toc_${_s}}      </section>\n")
  endif()
endforeach()
file(WRITE ${WORK}/lmp.qhp "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<QtHelpProject version=\"1.0\">
  <namespace>org.quenra.lumivo.pro</namespace>
  <virtualFolder>doc</virtualFolder>
  <filterSection>
    <toc>
    <section title=\"Quenra Lumivo Pro 帮助\" ref=\"${_home}\">
${_toc}    </section>
    </toc>
    <keywords>
${_keywords}    </keywords>
    <files>
      <file>pages/*.html</file>
    </files>
  </filterSection>
</QtHelpProject>
")
file(WRITE ${WORK}/lmp.qhcp "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<QHelpCollectionProject version=\"1.0\">
  <docFiles>
    <register>
      <file>${BIN}/lmp.qch</file>
    </register>
  </docFiles>
</QHelpCollectionProject>
")
