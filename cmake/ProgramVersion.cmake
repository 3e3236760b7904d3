# The one version of the program: the project's version, plus the commit (git describe) when
# configured from a checkout. Worked out once at configure time: redoing it at every build would
# relink every program after each commit. Debian versions take no '-' before the revision, so the
# describe's dashes become dots ("0.1+e1ae271.dirty").
set(VELMOR_FULL_VERSION "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --always --dirty
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE velmor_describe
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE velmor_describe_result)
  if(velmor_describe_result EQUAL 0 AND NOT velmor_describe STREQUAL "")
    string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." velmor_describe "${velmor_describe}")
    string(APPEND VELMOR_FULL_VERSION "+${velmor_describe}")
  endif()
endif()
message(STATUS "Velmor version: ${VELMOR_FULL_VERSION}")
