# tuvane_gtest(TARGET [LABELS label...] [TIMEOUT seconds] [DISCOVERY_TIMEOUT seconds])
#
# Registers a GoogleTest binary with CTest. A plain build registers every
# case on its own, so CTest runs them in parallel and names the case that
# failed. A sanitizer build registers the binary once: a sanitized process
# takes 0.2 to 0.9 s to start and end (shadow memory, the leak check at
# exit), which over some 400 cases cost minutes of the sanitizer stage, and
# any report fails the stage whichever case it came from. TIMEOUT is per case;
# the whole binary gets the CTest default.
function(tuvane_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;DISCOVERY_TIMEOUT" "LABELS")
  if(TUVANE_SANITIZE)
    add_test(NAME ${target} COMMAND ${target})
    if(arg_LABELS)
      set_tests_properties(${target} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    return()
  endif()
  set(properties)
  if(arg_LABELS)
    list(APPEND properties LABELS "${arg_LABELS}")
  endif()
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  # A case of a value-parameterized suite is named by its index or its name
  # generator, not by its printed value: a struct without a printer prints
  # as its raw bytes, pointers included, so the name changed from build to
  # build and told nobody which case it was.
  set(discovery NO_PRETTY_VALUES)
  if(arg_DISCOVERY_TIMEOUT)
    list(APPEND discovery DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})
  endif()
  if(properties)
    gtest_discover_tests(${target} ${discovery} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} ${discovery})
  endif()
endfunction()
