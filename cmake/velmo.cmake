# velmo_test(NAME SOURCES... LIBS... LABEL label [PROPERTIES name value...])
# Builds one GoogleTest executable and registers its tests with CTest under a label, with further test properties
# when given.
function(velmo_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32)
    # Windows finds a program's DLLs (the node library) in the program's folder: each test gets copies of those it
    # imports.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E $<IF:$<BOOL:$<TARGET_RUNTIME_DLLS:${name}>>,copy_if_different,true>
              $<TARGET_RUNTIME_DLLS:${name}> $<TARGET_FILE_DIR:${name}>
      COMMAND_EXPAND_LISTS)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} ${T_PROPERTIES} DISCOVERY_TIMEOUT 60)
  if(TARGET velmo_tests)
    add_dependencies(velmo_tests ${name})
  endif()
endfunction()

# velmo_gui_test(NAME SOURCES... LIBS... LABEL label)
# A GoogleTest executable that needs a display: discovery and every test run under a virtual X server of their own
# (cmake/xvfb-run.sh), so the tests run the same on a desktop, a headless machine and CI.
function(velmo_gui_test name)
  if(NOT VELMO_DESKTOP_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL integration)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/cmake/xvfb-run.sh")
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()
