# The Windows build's tests, under Wine (CMAKE_CROSSCOMPILING_EMULATOR is the
# build's wine-run). Listed test executables are built as on Linux and each run
# as one test. Left out, and why:
#   set_password_tests  types at a terminal (openpty): no pseudo-terminal for a Windows program
#   fault_tests, the desktop smoke test, the demo and package tests: Linux tools around them
set(ORVANTA_WINDOWS_TESTS
  service_tests lenient_number_tests schedule_tests settings_tests unattended_tests
  settings_command_tests status_command_tests command_refusals_tests
  db_tests intake_tests feedback_tests serve_tests orvanta_tool_tests concurrent_links_tests app_tests
  CACHE STRING "Test executables built and run under Wine")

# One CTest test per executable under Wine (all its cases in one process):
# starting a Windows process costs a good part of a second, and per case that
# would be most of the run. A failure names its cases in the output.
function(orvanta_windows_test_run name)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 ${ARGN})
endfunction()
# Test files of those executables left out under Wine, and why.
set(ORVANTA_POSIX_ONLY_TESTS
  platform/journal_stdout_test.cpp    # the systemd journal's stream
  headless/systemd_notify_test.cpp    # systemd's notify socket
  platform/durable_file_test.cpp      # POSIX file modes and owners
  eventlog/daily_log_file_test.cpp    # a full disk made with RLIMIT_FSIZE
  shell/link_files_test.cpp           # XDG folders and the units' folders
  config/password_protector_test.cpp  # two processes raced by fork; file modes
  config/settings_store_test.cpp      # the same
  db/waits_test.cpp                   # a silent server by fork; the host driver's sockets are out of the login deadline's reach
  intake/round_trips_test.cpp         # the counting relay (POSIX sockets); the same host drivers as on Linux
  tools/status_odd_files_test.cpp     # pipes, devices and links to them
  jobs/database_connections_test.cpp  # fork/exec of a listener
  headless/serve_test.cpp             # SIGHUP and poll
  tools/unit_trial_test.cpp           # systemd units, chown
  app/version_reader_test.cpp         # reads ELF executables; windows_window_version reads the .exe's own resource
)

# The Windows build of a test executable made without orvanta_test().
function(orvanta_windows_test_sources target)
  get_target_property(sources ${target} SOURCES)
  list(REMOVE_ITEM sources ${ORVANTA_POSIX_ONLY_TESTS})
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()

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
            "${CMAKE_BINARY_DIR}/wine-run" "${CMAKE_BINARY_DIR}/orvanta-setup-${PROJECT_VERSION}.exe"
            "${CMAKE_BINARY_DIR}/windows-service-test")
  set_tests_properties(windows_service PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE PASS_REGULAR_EXPRESSION "service ok")
  # A serve that refuses its settings before it is started up ends with exit code 2, and the
  # manager shows it (serve runs inside the manager's control: systemd::underServiceManager).
  add_test(NAME windows_service_refusal
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/headless/windows_service_test.sh"
            "${CMAKE_BINARY_DIR}/wine-run" "${CMAKE_BINARY_DIR}/orvanta-setup-${PROJECT_VERSION}.exe"
            "${CMAKE_BINARY_DIR}/windows-service-refusal-test" refusal)
  set_tests_properties(windows_service_refusal PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE PASS_REGULAR_EXPRESSION "service ok")
  # The real window program on Xvfb with a tray host.
  add_test(NAME windows_tray_run
    COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_tray_run.py" "${CMAKE_BINARY_DIR}/wine-run"
            "$<TARGET_FILE:orvanta>" "${ORVANTA_FILE_VERSION}" "${CMAKE_BINARY_DIR}/wine-tray-prefix")
  set_tests_properties(windows_tray_run PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE PASS_REGULAR_EXPRESSION "windows tray run ok")
endfunction()
