# marend_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LABELS <l...>])
# Builds one QtTest program and registers it with CTest. Every test gets a
# timeout so a hang fails fast instead of waiting out QTest's watchdog, and
# runs offscreen with an isolated per-user settings store.
function(marend_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    MAREND_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    MAREND_RECEIVER_SIM="$<TARGET_FILE:receiver-sim>")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name};${T_ENV}")
endfunction()
