# The browser page's program and the page around it. Included from CMakeLists.txt here, or by
# add_web.cmake when the root does not add this folder; CGAPIANO_WEB_DIR names this folder.
set(CGAPIANO_WEB_SITE ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the page is assembled")

add_executable(cgapiano_web ${CGAPIANO_WEB_DIR}/web_main.cpp ${CGAPIANO_WEB_DIR}/web_host.cpp
                            ${CGAPIANO_WEB_DIR}/input_queue.cpp)
target_link_libraries(cgapiano_web PRIVATE cgapiano_piano)
set_target_properties(cgapiano_web PROPERTIES OUTPUT_NAME cgapiano SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${CGAPIANO_WEB_SITE})
# The piano's polling loops wait inside the program: Asyncify lets those waits give the page back.
target_link_options(cgapiano_web PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sINITIAL_MEMORY=33554432
  -sFORCE_FILESYSTEM=1)

# The page around the program: copied beside it, so the site folder is all a server needs.
set(PAGE_FILES index.html piano.js speaker.js piano.css)
set(PAGE_OUTPUTS "")
foreach(file ${PAGE_FILES})
  add_custom_command(OUTPUT ${CGAPIANO_WEB_SITE}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CGAPIANO_WEB_DIR}/page/${file}
            ${CGAPIANO_WEB_SITE}/${file}
    DEPENDS ${CGAPIANO_WEB_DIR}/page/${file}
    VERBATIM)
  list(APPEND PAGE_OUTPUTS ${CGAPIANO_WEB_SITE}/${file})
endforeach()
add_custom_target(cgapiano_site ALL DEPENDS ${PAGE_OUTPUTS} cgapiano_web)
