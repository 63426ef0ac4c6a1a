# Given to an emscripten configure of the repository as CMAKE_PROJECT_cgapiano_INCLUDE: adds the
# browser page's program once the root has set everything up, unless the root added it itself.
set(CGAPIANO_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
function(cgapiano_add_web)
  if(EMSCRIPTEN AND NOT TARGET cgapiano_web)
    include(${CGAPIANO_WEB_DIR}/web.cmake)
  endif()
endfunction()
cmake_language(DEFER CALL cgapiano_add_web)
