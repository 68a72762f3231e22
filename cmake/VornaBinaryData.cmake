# vorna_add_binary_data(target [NAMESPACE ns] [HEADER_NAME name] SOURCES files...)
#
# The framework's juce_add_binary_data, except that its list of inputs is rewritten only
# when it changes: the framework's own step writes it on every configure, which regenerates
# and recompiles every embedded source at each configure (and so at each launch of
# start.sh) although no input changed.
function(vorna_add_binary_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})

    list(LENGTH ARG_SOURCES count)
    if(count LESS 1)
        message(FATAL_ERROR "vorna_add_binary_data needs at least one file to embed")
    endif()
    if(NOT ARG_NAMESPACE)
        set(ARG_NAMESPACE BinaryData)
    endif()
    if(NOT ARG_HEADER_NAME)
        set(ARG_HEADER_NAME BinaryData.h)
    endif()

    add_library(${target} STATIC)
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    file(MAKE_DIRECTORY ${folder})

    set(outputs)
    foreach(index RANGE 1 ${count})
        list(APPEND outputs "${folder}/BinaryData${index}.cpp")
    endforeach()
    list(APPEND outputs "${folder}/${ARG_HEADER_NAME}")

    set(lines "")
    foreach(name IN LISTS ARG_SOURCES)
        get_filename_component(name "${name}" ABSOLUTE)
        if(NOT EXISTS "${name}")
            message(FATAL_ERROR "vorna_add_binary_data: no file ${name}")
        endif()
        string(APPEND lines "${name}\n")
    endforeach()

    # Written beside and copied over only when different, which keeps its time stamp.
    set(list_file "${folder}/input_file_list")
    file(WRITE "${list_file}.new" "${lines}")
    configure_file("${list_file}.new" "${list_file}" COPYONLY)

    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER_NAME}" ${folder} "${list_file}"
        WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
        DEPENDS "${list_file}"
        VERBATIM)

    target_sources(${target} PRIVATE ${outputs})
    target_include_directories(${target} INTERFACE ${folder})
    target_compile_features(${target} PRIVATE cxx_std_17)
    if(ARG_HEADER_NAME STREQUAL "BinaryData.h")
        target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    endif()
endfunction()
