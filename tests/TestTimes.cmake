# The tests' times, which give each test its COST: ctest -j starts the longest tests first, so
# that none of them starts late and lengthens the end of the run. CTest's own record of the
# last run's times cannot serve: it reads a test's name up to its first space.
#
# A table holds one "seconds<TAB>test name" per line; tests/test-times.txt holds those of a
# full run (written by tools/summarize-tests.py --times), and the build folder's
# Testing/Temporary/TestTimes.txt those of its last ./test.sh, which count over the first.

# Reads the table in FILE (when there is one) into the variables "vorna_time_<test name>".
macro(vorna_read_test_times file)
    if(EXISTS "${file}")
        file(STRINGS "${file}" _vornaTimeLines REGEX "^[0-9]+(\\.[0-9]+)?\t.")
        foreach(_vornaLine IN LISTS _vornaTimeLines)
            string(FIND "${_vornaLine}" "\t" _vornaTab)
            string(SUBSTRING "${_vornaLine}" 0 ${_vornaTab} _vornaSeconds)
            math(EXPR _vornaStart "${_vornaTab} + 1")
            string(SUBSTRING "${_vornaLine}" ${_vornaStart} -1 _vornaName)
            set("vorna_time_${_vornaName}" "${_vornaSeconds}")
        endforeach()
    endif()
endmacro()

# Sets OUT to the time of TEST in the tables read, else to DEFAULT.
function(vorna_test_cost test default out)
    if(DEFINED "vorna_time_${test}")
        set(${out} "${vorna_time_${test}}" PARENT_SCOPE)
    else()
        set(${out} "${default}" PARENT_SCOPE)
    endif()
endfunction()
