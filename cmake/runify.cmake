# Helpers shared by every folder: Python extension modules, GoogleTest suites,
# pytest suites.

# runify_python_module(<target> NAME <import name> SOURCES ... STUB <.pyi> [STANDIN]
#                      [PACKAGE <dir>] [FILES ...] [LIBRARIES ...])
# Builds an extension module, its stub beside it. Its code is also the object
# library <target>_objects, which the program links to carry the module built in.
# A STANDIN lands in build/python (or build/python/<PACKAGE>) and installs with
# its stub into runify_standins/<PACKAGE>. Any other module is the package
# <NAME>, in build/python as installed: the module its __init__, typed
# (PEP 561), with the package's FILES beside it.
function(runify_python_module target)
  cmake_parse_arguments(ARG "STANDIN" "NAME;PACKAGE;STUB" "SOURCES;FILES;LIBRARIES" ${ARGN})
  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  target_link_libraries(${target}_objects PUBLIC pyglue Python3::Module ${ARG_LIBRARIES})
  Python3_add_library(${target} MODULE WITH_SOABI)
  add_dependencies(runify_shipped ${target})
  target_link_libraries(${target} PRIVATE ${target}_objects)
  if(ARG_STANDIN)
    set(dir ${RUNIFY_PYTHON_DIR}/${ARG_PACKAGE})
    set(file_name ${ARG_NAME})
    set(destination ${RUNIFY_INSTALL_DIR}/runify_standins/${ARG_PACKAGE})
  else()
    set(dir ${RUNIFY_PYTHON_DIR}/${ARG_NAME})
    set(file_name __init__)
    set(destination ${RUNIFY_INSTALL_DIR}/${ARG_NAME})
    list(APPEND ARG_FILES ${CMAKE_SOURCE_DIR}/packaging/py.typed)
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${dir})
  configure_file(${ARG_STUB} ${dir}/${file_name}.pyi COPYONLY)
  install(TARGETS ${target} LIBRARY DESTINATION ${destination})
  install(FILES ${ARG_STUB} DESTINATION ${destination} RENAME ${file_name}.pyi)
  foreach(file ${ARG_FILES})
    get_filename_component(name ${file} NAME)
    configure_file(${file} ${dir}/${name} COPYONLY)
  endforeach()
  install(FILES ${ARG_FILES} DESTINATION ${destination})
endfunction()

# runify_function_group(<name> SOURCE <binding.cpp> TEST <core test.cpp>)
# A group of the runify module's functions: the header-only pure core
# <name>_core, its binding <name> (linked into the module and the program),
# the core's GoogleTest suite <folder>_core_tests and the folder's pytest
# suite <folder>_pytest.
function(runify_function_group name)
  cmake_parse_arguments(ARG "" "SOURCE;TEST" "" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  add_library(${name}_core INTERFACE)
  target_include_directories(${name}_core INTERFACE ${CMAKE_SOURCE_DIR})
  add_library(${name} STATIC ${ARG_SOURCE})
  target_link_libraries(${name} PUBLIC pyglue Python3::Module PRIVATE ${name}_core)
  runify_gtest(${folder}_core_tests SOURCES ${ARG_TEST} LIBRARIES ${name}_core)
  runify_pytest(${folder}_pytest ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endfunction()

# runify_gtest(<target> SOURCES ... LIBRARIES ...)
# Like every test helper, does nothing unless RUNIFY_TESTS.
function(runify_gtest target)
  if(NOT RUNIFY_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # Cases are named by their suites' name generators (testing/case_names.hpp),
  # never by the printed bytes of their parameters.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "RUNIFY_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# runify_pytest(<name> <folder with test_*.py>)
# Runs pytest with Debian's interpreter over build/python's modules.
function(runify_pytest name folder)
  if(NOT RUNIFY_TESTS)
    return()
  endif()
  set(env
    "PYTHONPATH=${RUNIFY_PYTHON_DIR}:${CMAKE_SOURCE_DIR}/testing"
    "PYTHONDONTWRITEBYTECODE=1"
    "RUNIFY_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "RUNIFY_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(RUNIFY_SANITIZE)
    # The interpreter itself is not instrumented: load the runtime first, with
    # libstdc++, whose __cxa_throw ASan must find to intercept C++ throws.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
      OUTPUT_VARIABLE stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND env "LD_PRELOAD=${asan}:${stdcxx}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${folder})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# runify_fuzzer(<name> SOURCE <target.cpp> LIBRARIES ... CORPUS <folder> [SECONDS <n>])
# With RUNIFY_FUZZ (a clang build): <name>, a libFuzzer program, which
# scripts/fuzz runs for n seconds (20 unless given). Otherwise:
# <name>_replay, run by ctest over the committed corpus as a regression test.
function(runify_fuzzer name)
  if(NOT RUNIFY_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS;SECONDS" "LIBRARIES" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  if(RUNIFY_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    set_property(GLOBAL APPEND PROPERTY RUNIFY_FUZZERS "$<TARGET_FILE:${name}>\t${ARG_CORPUS}\t${ARG_SECONDS}")
  else()
    add_executable(${name}_replay ${ARG_SOURCE} ${CMAKE_SOURCE_DIR}/fuzzing/replay.cpp)
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBRARIES})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${ARG_CORPUS})
  endif()
endfunction()
