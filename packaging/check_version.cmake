# Runs ${KESTRAND} with -version and --version: each must print exactly
# "kestrand ${VERSION}" on one line of standard output and exit 0, so the
# binary answers with the project's VERSION and on the stream scripts read.
foreach(flag -version --version)
  execute_process(COMMAND "${KESTRAND}" ${flag}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kestrand ${flag}: exit status ${status}, want 0 (stderr: ${err})")
  endif()
  if(NOT out STREQUAL "kestrand ${VERSION}\n")
    message(FATAL_ERROR "kestrand ${flag}: stdout \"${out}\", want \"kestrand ${VERSION}\\n\"")
  endif()
endforeach()
