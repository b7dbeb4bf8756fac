# Helpers shared by every area.
#
# suite_library(NAME [SUBDIRS dir ...]) builds one static library from the *.cpp/*.h
# directly in the calling folder, or in the named subfolders of it.
#
# suite_tests(PREFIX LIBS ...) turns the calling folder's tests/*.cpp into
# test programs, one per label, chosen by the file name's ending (each registered as a
# few sharded ctest entries, see below):
#   *_test.cpp   -> label unit        *_nettest.cpp -> label net
#   *_guitest.cpp -> label gui        *_itest.cpp   -> label integration
#   *_browsertest.cpp -> label browser (a copy opened in Chromium; exit code 77 = skipped)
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
  suite_moc_follows_sources(${name} ${_src})
endfunction()

# With globbed sources, Ninja does not rerun a target's moc step when a new header appears
# (the step's command line stays the same), so a class added by a merge would link without
# its moc code. The glob check reconfigures; when the source list changed since the last
# configure, the step's stamp is removed so it runs again.
function(suite_moc_follows_sources target)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" _content "${ARGN}")
  set(_old "")
  if(EXISTS ${_list})
    file(READ ${_list} _old)
  endif()
  if(NOT _old STREQUAL _content)
    file(WRITE ${_list} "${_content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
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
  foreach(kind test nettest guitest itest browsertest)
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
    elseif(kind STREQUAL "browsertest")
      set(_label browser)
      set(_main suite_test_main)
    else()
      set(_label integration)
      set(_main suite_test_main)
    endif()
    set(_exe ${prefix}_${kind}s)
    add_executable(${_exe} ${_files})
    target_link_libraries(${_exe} PRIVATE ${ST_LIBS} test_support ${_main} GTest::gtest GTest::gmock)
    # A few ctest entries per program, not one process per test: gtest's own sharding
    # splits the program's tests into shards of about 40 tests written (fewer for the
    # slower net, gui and integration tests; at most 8 shards), so the run stays
    # parallel while each process runs many tests.
    set(_count 0)
    foreach(_f ${_files})
      file(STRINGS ${_f} _tests REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      list(LENGTH _tests _n)
      math(EXPR _count "${_count} + ${_n}")
    endforeach()
    if(kind STREQUAL "test")
      set(_per 40)
    elseif(kind STREQUAL "itest")
      set(_per 5)
    else()
      set(_per 12)
    endif()
    math(EXPR _shards "(${_count} + ${_per} - 1) / ${_per}")
    if(_shards LESS 1)
      set(_shards 1)
    elseif(_shards GREATER 8)
      set(_shards 8)
    endif()
    math(EXPR _last "${_shards} - 1")
    foreach(_i RANGE ${_last})
      set(_name ${_exe})
      if(_shards GREATER 1)
        math(EXPR _no "${_i} + 1")
        set(_name "${_exe}:${_no}/${_shards}")
      endif()
      add_test(NAME ${_name} COMMAND ${_exe} --gtest_brief=1)
      set_tests_properties(${_name} PROPERTIES LABELS ${_label} TIMEOUT 600
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_i}")
      if(kind STREQUAL "browsertest")
        set_tests_properties(${_name} PROPERTIES SKIP_RETURN_CODE 77)
      endif()
    endforeach()
  endforeach()
endfunction()
