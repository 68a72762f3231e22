# The two built-in shows "default.VORNAshow" and "defaultOFF.VORNAshow": made at build time
# by vorna_make_default_shows into the build folder and embedded with the other program
# assets (DemoSong.cmake adds VORNA_DEFAULT_SHOW_FILES to them; resources
# "default_VORNAshow" and "defaultOFF_VORNAshow").

add_executable(vorna_make_default_shows ${CMAKE_CURRENT_LIST_DIR}/MakeDefaultShows.cpp)
target_link_libraries(vorna_make_default_shows PRIVATE vorna_juce vorna_warnings)

set(VORNA_DEFAULT_SHOW_DIR ${CMAKE_CURRENT_BINARY_DIR}/assets/shows)
set(VORNA_DEFAULT_SHOW_FILES
    ${VORNA_DEFAULT_SHOW_DIR}/default.VORNAshow
    ${VORNA_DEFAULT_SHOW_DIR}/defaultOFF.VORNAshow)

# The binary-data step needs the files when the build is configured: empty stand-ins are
# made once, and the first build replaces them.
foreach(file IN LISTS VORNA_DEFAULT_SHOW_FILES)
    if(NOT EXISTS ${file})
        file(WRITE ${file} "")
    endif()
endforeach()

add_custom_command(OUTPUT ${VORNA_DEFAULT_SHOW_FILES}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
        $<TARGET_FILE:vorna_make_default_shows> ${VORNA_DEFAULT_SHOW_DIR}
    DEPENDS vorna_make_default_shows
    COMMENT "Making the built-in default shows"
    VERBATIM)
