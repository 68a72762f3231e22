# The interface's assets: the four typefaces from Debian's font packages with their
# licence texts, the icons drawn by hand (assets/icons) and the icons that
# vorna_make_icons makes at build time (pictograms adapted from Debian's bootstrap-icons,
# letters, numbers and badges from the Lato Black outlines). They are embedded with the
# other program assets (DemoSong.cmake) through VORNA_GUI_ASSET_FILES.

set(VORNA_FONT_DIRS /usr/share/fonts/truetype/lato /usr/share/fonts/truetype/dotgothic16
    /usr/share/fonts/truetype/dejavu)
find_file(VORNA_FONT_REGULAR Lato-Regular.ttf PATHS ${VORNA_FONT_DIRS} NO_DEFAULT_PATH REQUIRED)
find_file(VORNA_FONT_BLACK Lato-Black.ttf PATHS ${VORNA_FONT_DIRS} NO_DEFAULT_PATH REQUIRED)
find_file(VORNA_FONT_PIXEL DotGothic16-Regular.ttf PATHS ${VORNA_FONT_DIRS} NO_DEFAULT_PATH REQUIRED)
find_file(VORNA_FONT_FIXED DejaVuSansMono.ttf PATHS ${VORNA_FONT_DIRS} NO_DEFAULT_PATH REQUIRED)
find_path(VORNA_BOOTSTRAP_ICONS qr-code.svg PATHS /usr/share/bootstrap-icons/svg NO_DEFAULT_PATH REQUIRED)

# Licence texts, named after their packages ("fontslato_copyright", ...).
set(VORNA_LICENCE_DIR ${CMAKE_CURRENT_BINARY_DIR}/assets/licences)
set(VORNA_LICENCE_FILES)
foreach(package fonts-lato fonts-dotgothic16 fonts-dejavu-core bootstrap-icons)
    configure_file(/usr/share/doc/${package}/copyright ${VORNA_LICENCE_DIR}/${package}.copyright COPYONLY)
    list(APPEND VORNA_LICENCE_FILES ${VORNA_LICENCE_DIR}/${package}.copyright)
endforeach()

file(GLOB VORNA_DRAWN_ICONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/icons/*.svg)

# The names the tool makes: those of the map file, then letters, numbers and badges.
set(VORNA_ICON_MAP ${PROJECT_SOURCE_DIR}/assets/icons/bootstrap-icons.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORNA_ICON_MAP})
file(STRINGS ${VORNA_ICON_MAP} VORNA_ICON_MAP_LINES REGEX "^[A-Za-z]")
set(VORNA_MADE_ICON_NAMES)
foreach(line IN LISTS VORNA_ICON_MAP_LINES)
    string(REGEX REPLACE " .*" "" name "${line}")
    list(APPEND VORNA_MADE_ICON_NAMES ${name})
endforeach()
foreach(letter A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16)
    list(APPEND VORNA_MADE_ICON_NAMES inst_x${letter})
endforeach()
list(APPEND VORNA_MADE_ICON_NAMES inst_ZS inst_ZG inst_ZX inst_ZW inst_ZT inst_ZJ inst_ZY inst_ZQ vorna_large_ZG vorna_large_ZS vorna_large_ZTx
    vorna_large_ZT vorna_large_ZW vorna_large_ZX)

add_executable(vorna_make_icons MakeIcons.cpp)
target_link_libraries(vorna_make_icons PRIVATE vorna_juce)

set(VORNA_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/assets/icons)
set(VORNA_MADE_ICONS)
foreach(name IN LISTS VORNA_MADE_ICON_NAMES)
    set(file ${VORNA_ICON_DIR}/${name}.svg)
    # The binary-data step needs the files when the build is configured: empty stand-ins
    # are made once, and the first build replaces them.
    if(NOT EXISTS ${file})
        file(WRITE ${file} "")
    endif()
    list(APPEND VORNA_MADE_ICONS ${file})
endforeach()

add_custom_command(OUTPUT ${VORNA_MADE_ICONS}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
        $<TARGET_FILE:vorna_make_icons> ${VORNA_ICON_DIR} ${VORNA_BOOTSTRAP_ICONS} ${VORNA_ICON_MAP}
        ${VORNA_FONT_BLACK}
    DEPENDS vorna_make_icons ${VORNA_ICON_MAP}
    COMMENT "Making the generated icons"
    VERBATIM)

# Texts of our own that the interface shows (the headphone dialogs' terms).
set(VORNA_GUI_TEXTS ${PROJECT_SOURCE_DIR}/assets/texts/HeadphoneVolumeTermsAndConditions.txt)

set(VORNA_GUI_ASSET_FILES
    ${VORNA_FONT_REGULAR} ${VORNA_FONT_BLACK} ${VORNA_FONT_PIXEL} ${VORNA_FONT_FIXED}
    ${VORNA_LICENCE_FILES} ${VORNA_DRAWN_ICONS} ${VORNA_MADE_ICONS} ${VORNA_GUI_TEXTS})
set(VORNA_GUI_MADE_ASSET_FILES ${VORNA_MADE_ICONS})
