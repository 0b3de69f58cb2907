# Fails when the program given as PROGRAM holds the test build's hold hook: the name of
# its variable is the one text that hook cannot do without.
file(STRINGS "${PROGRAM}" found REGEX "PELLARUNE_TEST_HOLD_AFTER_FRAMES")
if(found)
  message(FATAL_ERROR "${PROGRAM} carries the test-only hold: ${found}")
endif()
message(STATUS "${PROGRAM}: no test hooks")
