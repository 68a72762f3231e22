# The JUCE modules are compiled once, into one static library that every target links.
add_library(vorna_juce STATIC)

target_link_libraries(vorna_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_osc
        juce::juce_cryptography
    PUBLIC
        PkgConfig::VORNA_SYSLIBS)

target_compile_definitions(vorna_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_ALSA=1
        JUCE_JACK=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        DONT_SET_USING_JUCE_NAMESPACE=1)

# Consumers see the module headers and settings without compiling the modules again.
target_include_directories(vorna_juce
    INTERFACE $<TARGET_PROPERTY:vorna_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vorna_juce
    INTERFACE $<TARGET_PROPERTY:vorna_juce,COMPILE_DEFINITIONS>)
set_target_properties(vorna_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# The sanitizer build names the framework's functions in its reports without their lines.
if(VORNA_SANITIZE)
    target_compile_options(vorna_juce PRIVATE -g0)
endif()
if(VORNA_TSAN)
    target_compile_options(vorna_juce PRIVATE -fsanitize=thread -g0)
    target_link_options(vorna_juce INTERFACE -fsanitize=thread)
endif()

# The framework's DSP module on its own, for the tests and benchmarks that measure against
# it; the program does not use it.
add_library(vorna_juce_dsp STATIC EXCLUDE_FROM_ALL ${JUCE_MODULES_DIR}/juce_dsp/juce_dsp.cpp)
target_link_libraries(vorna_juce_dsp PUBLIC vorna_juce)
if(VORNA_SANITIZE)
    target_compile_options(vorna_juce_dsp PRIVATE -g0)
endif()
if(VORNA_TSAN)
    target_compile_options(vorna_juce_dsp PRIVATE -fsanitize=thread -g0)
endif()
set_target_properties(vorna_juce_dsp PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
