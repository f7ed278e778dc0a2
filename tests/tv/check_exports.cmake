# Fails unless the library at LIBRARY defines exactly tvEncrypt, tvDecrypt and
# tvCryptAt in its dynamic symbol table, as listed by the nm at NM.
execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()

# Each line is "address type name"; an unreadable line yields no name and is caught
# by the comparison below.
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* +[A-Za-z] +([^ ]+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)

if(NOT names STREQUAL "tvCryptAt;tvDecrypt;tvEncrypt")
  message(FATAL_ERROR "${LIBRARY} exports [${names}], expected [tvCryptAt;tvDecrypt;tvEncrypt]")
endif()
