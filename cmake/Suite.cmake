# Helpers shared by every area.
#
# suite_library(NAME [SUBDIRS dir ...]) builds one static library from the *.cpp/*.h
# directly in the calling folder, or in the named subfolders of it.
#
# suite_tests(PREFIX LIBS ...) turns the calling folder's tests/*.cpp into
# test programs, one per label, chosen by the file name's ending:
#   *_test.cpp   -> label unit        *_nettest.cpp -> label net
#   *_guitest.cpp -> label gui        *_itest.cpp   -> label integration
# The test mains give every test process a private, temporary HOME/XDG/REGISTRY_HOME
# (tests/support/main/TestHome.h); SUITE_TEST_ENV does the same for plain add_test
# programs, so no test can ever touch the real home folder.

function(suite_library name)
  cmake_parse_arguments(SL "" "" "SUBDIRS" ${ARGN})
  set(_globs)
  if(SL_SUBDIRS)
    foreach(_d ${SL_SUBDIRS})
      list(APPEND _globs ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.h)
    endforeach()
  else()
    set(_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${_globs})
  if(NOT _src)
    set(_src ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
endfunction()

set(SUITE_TEST_HOME ${PROJECT_BINARY_DIR}/test-home)
set(SUITE_TEST_ENV
  "HOME=${SUITE_TEST_HOME}"
  "XDG_CONFIG_HOME=${SUITE_TEST_HOME}/config"
  "XDG_DATA_HOME=${SUITE_TEST_HOME}/data"
  "XDG_CACHE_HOME=${SUITE_TEST_HOME}/cache"
  "XDG_RUNTIME_DIR=${SUITE_TEST_HOME}/runtime"
  "REGISTRY_HOME=${SUITE_TEST_HOME}/registry"
  "VANTREL_HOME=${SUITE_TEST_HOME}/vantrel"
  "OSKAVEL_HOME=${SUITE_TEST_HOME}/oskavel"
  "QT_QPA_PLATFORM=offscreen"
  "SUITE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

function(suite_tests prefix)
  if(NOT SUITE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ST "" "" "LIBS" ${ARGN})
  foreach(kind test nettest guitest itest)
    file(GLOB _files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_${kind}.cpp)
    if(NOT _files)
      continue()
    endif()
    if(kind STREQUAL "test")
      set(_label unit)
      set(_main suite_test_main)
    elseif(kind STREQUAL "nettest")
      set(_label net)
      set(_main suite_test_main)
    elseif(kind STREQUAL "guitest")
      set(_label gui)
      set(_main suite_test_main_gui)
    else()
      set(_label integration)
      set(_main suite_test_main)
    endif()
    set(_exe ${prefix}_${kind}s)
    add_executable(${_exe} ${_files})
    target_link_libraries(${_exe} PRIVATE ${ST_LIBS} test_support ${_main} GTest::gtest GTest::gmock)
    gtest_discover_tests(${_exe}
      DISCOVERY_TIMEOUT 120
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      PROPERTIES LABELS ${_label} TIMEOUT 300)
  endforeach()
endfunction()
