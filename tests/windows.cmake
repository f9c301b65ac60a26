# The Windows build's tests, under Wine (CMAKE_CROSSCOMPILING_EMULATOR is the
# build's wine-run). Listed test executables are built and run as on Linux,
# their cases found when CTest runs (no Wine during the build). Left out, and why:
#   set_password_tests  types at a terminal (openpty): no pseudo-terminal for a Windows program
#   fault_tests, the desktop smoke test, the demo and package tests: Linux tools around them
set(ORVANTA_WINDOWS_TESTS
  service_tests lenient_number_tests schedule_tests settings_tests unattended_tests
  settings_command_tests status_command_tests command_refusals_tests
  db_tests intake_tests feedback_tests serve_tests orvanta_tool_tests concurrent_links_tests app_tests
  CACHE STRING "Test executables built and run under Wine")
set(ORVANTA_TEST_DISCOVERY DISCOVERY_MODE PRE_TEST)

# Windows-only tests: each program says the version of its own resource; the
# installer installs silently and uninstalls; the service runs under Wine's
# service manager and stops at its stop.
function(orvanta_windows_tests)
  add_test(NAME windows_tool_version COMMAND orvanta-tool --version)
  set_tests_properties(windows_tool_version PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "^orvanta-tool ${ORVANTA_FILE_VERSION}\n$")
  add_test(NAME windows_window_version COMMAND orvanta --version)
  set_tests_properties(windows_window_version PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "^orvanta ${ORVANTA_FILE_VERSION}\n$")
  add_test(NAME windows_installer
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows_installer_test.sh"
            "${CMAKE_BINARY_DIR}/wine-run" "${CMAKE_BINARY_DIR}/orvanta-setup-${PROJECT_VERSION}.exe" "${CMAKE_BINARY_DIR}/wine-installer-prefix")
  set_tests_properties(windows_installer PROPERTIES TIMEOUT 300 PASS_REGULAR_EXPRESSION "installer ok")
  add_test(NAME windows_service
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/headless/windows_service_test.sh"
            "${CMAKE_BINARY_DIR}/wine-run" "$<TARGET_FILE:orvanta-tool>" "${CMAKE_BINARY_DIR}/windows-service-test")
  set_tests_properties(windows_service PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE PASS_REGULAR_EXPRESSION "service ok")
endfunction()
