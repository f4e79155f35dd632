# Fails when a suite left settings of the program in the configuration folder it was given, that
# is, wrote the user's settings instead of a file of its own.
file(GLOB_RECURSE left "${FOLDER}/zurno/*")
if(left)
    message(FATAL_ERROR "a suite wrote the user's settings instead of a file of its own: ${left}")
endif()
