# The built-in demo song "ZuduDi": made at build time by vorna_make_demo_song (18 mono Ogg
# tracks) into the build folder and embedded, with the other program assets, as binary data
# (namespace BinaryData, looked up through getEmbeddedAsset).

add_executable(vorna_make_demo_song ${CMAKE_CURRENT_LIST_DIR}/MakeDemoSong.cpp)
target_link_libraries(vorna_make_demo_song PRIVATE vorna_juce vorna_warnings)

set(VORNA_DEMO_SONG_DIR ${CMAKE_CURRENT_BINARY_DIR}/assets/demosong)
set(VORNA_DEMO_SONG_TRACKS
    01_Kick 02_Snare 03_HiHat 04_Toms 05_Crash 06_Shaker 07_Bass 08_Piano 09_Organ 10_Pad
    11_GuitarRhythm 12_GuitarLead 13_LeadVocal 14_BackingVocal1 15_BackingVocal2 16_Strings
    17_Brass 18_Claps)

set(VORNA_DEMO_SONG_FILES)
foreach(track IN LISTS VORNA_DEMO_SONG_TRACKS)
    set(file ${VORNA_DEMO_SONG_DIR}/ZuduDi_${track}.ogg)
    # The binary-data step needs the files when the build is configured: empty stand-ins
    # are made once, and the first build replaces them.
    if(NOT EXISTS ${file})
        file(WRITE ${file} "")
    endif()
    list(APPEND VORNA_DEMO_SONG_FILES ${file})
endforeach()

add_custom_command(OUTPUT ${VORNA_DEMO_SONG_FILES}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
        $<TARGET_FILE:vorna_make_demo_song> ${VORNA_DEMO_SONG_DIR}
    DEPENDS vorna_make_demo_song
    COMMENT "Making the built-in demo song"
    VERBATIM)

# The built-in demo show "ZuduDi.xml" that goes with the song, made by vorna_make_demo_show
# from its table of the song's tracks, with the mix model's instrument EQ templates.
add_executable(vorna_make_demo_show
    ${CMAKE_CURRENT_LIST_DIR}/MakeDemoShow.cpp
    ${PROJECT_SOURCE_DIR}/src/model/InstrumentEqTemplates.cpp)
target_include_directories(vorna_make_demo_show PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vorna_make_demo_show PRIVATE vorna_juce)

set(VORNA_DEMO_SHOW_FILE ${CMAKE_CURRENT_BINARY_DIR}/assets/demoshow/ZuduDi.xml)
if(NOT EXISTS ${VORNA_DEMO_SHOW_FILE})
    file(WRITE ${VORNA_DEMO_SHOW_FILE} "")
endif()

add_custom_command(OUTPUT ${VORNA_DEMO_SHOW_FILE}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
        $<TARGET_FILE:vorna_make_demo_show> ${CMAKE_CURRENT_BINARY_DIR}/assets/demoshow
    DEPENDS vorna_make_demo_show
    COMMENT "Making the built-in demo show"
    VERBATIM)

vorna_add_binary_data(vorna_assets
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${VORNA_DEMO_SONG_FILES} ${VORNA_DEFAULT_SHOW_FILES} ${VORNA_DEMO_SHOW_FILE}
        ${VORNA_GUI_ASSET_FILES})

# The binary-data step only watches its list of inputs; make it follow the made files too.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_vorna_assets/JuceLibraryCode/BinaryData1.cpp
    APPEND DEPENDS ${VORNA_DEMO_SONG_FILES} ${VORNA_DEFAULT_SHOW_FILES} ${VORNA_DEMO_SHOW_FILE} ${VORNA_GUI_MADE_ASSET_FILES}
        ${VORNA_DRAWN_ICONS})

target_link_libraries(vorna_core PUBLIC vorna_assets)
