# marend_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LABELS <l...>] [DBUS])
# Builds one QtTest program and registers it with CTest. Every test gets a
# timeout so a hang fails fast instead of waiting out QTest's watchdog, and
# runs offscreen with an isolated per-user settings store. DBUS runs it on a
# private session bus of its own (dbus-run-session with the configuration
# MAREND_TEST_BUS_CONFIG, whose only activatable services are the tests' own
# in MAREND_TEST_SERVICE_DIR).
set(MAREND_TEST_SERVICE_DIR "${CMAKE_BINARY_DIR}/dbus/test-services")
set(MAREND_TEST_BUS_CONFIG "${CMAKE_BINARY_DIR}/dbus/test-session.conf")
function(marend_add_test name)
  cmake_parse_arguments(T "DBUS" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    MAREND_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    MAREND_RECEIVER_SIM="$<TARGET_FILE:receiver-sim>")
  if(T_DBUS)
    add_test(NAME ${name} COMMAND dbus-run-session --config-file=${MAREND_TEST_BUS_CONFIG}
      -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name};${T_ENV}")
endfunction()
