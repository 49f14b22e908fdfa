# Helpers shared by every folder's CMakeLists.txt.

# A folder's CMake file reaches the other top folders through their targets only, never by a path
# (scripts/cmake-reaches checks it): each kind of target has its helper below, and a folder whose
# headers others need offers them as a target of kqz_headers.

# kqz_headers(NAME [DIRS folders...] [LIBS targets...]): the headers of the calling folder for the
# targets of others: an interface target with the folders (relative to the calling folder) on the
# include path, and the targets that those headers name.
function(kqz_headers name)
  cmake_parse_arguments(H "" "" "DIRS;LIBS" ${ARGN})
  add_library(${name} INTERFACE)
  foreach(dir IN LISTS H_DIRS)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  endforeach()
  target_link_libraries(${name} INTERFACE ${H_LIBS})
endfunction()

# kqz_program(NAME SOURCES... [LIBS targets...]): a program, NAME in the root's BIN folder.
function(kqz_program name)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  add_executable(${name} ${P_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
endfunction()

# kqz_tool(NAME SOURCES... [LIBS targets...]): a program of the build, not of a root (generators,
# the renderers of scripts/screenshot), in the build's tools folder.
function(kqz_tool name)
  kqz_program(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endfunction()

# kqz_module(NAME SOURCES...): a plug-in module loaded by name, NAME.so in the root's DLL folder.
function(kqz_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
endfunction()

# Test sources are compiled without optimisation: the GoogleTest macros make them the slowest
# part of the build at -O2 (more than twice as slow), while what they test is built as shipped.
# Their debug information is line tables only (a failing test's backtrace still names files and
# lines): full debug information of the instantiated test templates doubled their compile time.
# They are all position-independent as Qt asks of its users, so that one precompiled header
# serves every test program.
function(kqz_test_compile_options name)
  target_compile_options(${name} PRIVATE -O0 -g1 -fPIC)
endfunction()

# A test of a value-parameterized suite is named by its case name alone ("Backends/Chaos.Run/SQLite"), not
# with the "  # GetParam() = ..." that GoogleTest lists after it (our cases are named, so the module's own
# shortening does not apply): CTest reads the times it keeps of each test (which it uses to start the
# longest first) from lines split at spaces, and a name with spaces never gets its time back.
function(gtest_discover_tests target)
  _gtest_discover_tests(${target} NO_PRETTY_VALUES ${ARGN})
endfunction()

# The headers nearly every test source reads (GoogleTest and the standard library) take most of
# a test's compile time; with GCC they are compiled once into a precompiled header that every
# test program shares. Clang builds (the sanitizer tree) read the headers as text.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_executable(kqz_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(kqz_test_pch PRIVATE GTest::gtest GTest::gtest_main)
  kqz_test_compile_options(kqz_test_pch)
  set_target_properties(kqz_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_precompile_headers(kqz_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread> <vector>)
endif()

# Compile options and the shared precompiled header of a test program, or of a library of the fixtures
# and stand-ins that test programs share (those read GoogleTest too).
function(kqz_test_target name)
  kqz_test_compile_options(${name})
  if(TARGET kqz_test_pch)
    target_precompile_headers(${name} REUSE_FROM kqz_test_pch)
  endif()
endfunction()

# kqz_test(NAME LABEL SOURCES... [LIBS libs...] [ENVIRONMENT VAR=value...]): one GoogleTest
# executable, run through CTest (with the environment given, for what a program reads as it
# loads). Test programs stay out of the root's BIN folder.
function(kqz_test name label)
  cmake_parse_arguments(T "" "" "LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  kqz_test_target(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(env)
  if(T_ENVIRONMENT)
    set(env ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${env} DISCOVERY_TIMEOUT 30)
endfunction()

# kqz_db_test(NAME LABEL SOURCES... [LIBS libs...]): a test over the database layer,
# built once. Its cases run on SQLite and on PostgreSQL (named .../PostgreSQL; they skip
# unless KQZ_TEST_PG names a server), all under LABEL: discovered tests keep one label.
function(kqz_db_test name label)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kqzsql_testfixture GTest::gtest GTest::gtest_main)
  kqz_test_target(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 30)
endfunction()

# kqz_message_file(TARGET SOURCE NAME): compiles a message source into NAME at the root's top.
function(kqz_message_file target source name)
  set(out ${KQZ_BUILD_ROOT}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND kqzmsgc ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${out}
    DEPENDS kqzmsgc ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    COMMENT "Compiling message file ${name}")
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# kqz_library(NAME SOURCES...): a shared library deliverable, NAME.so in the root's DLL
# folder. Only names marked for export (KQZAPI) are visible to other modules.
function(kqz_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# kqz_room(NAME SOURCES...): one room of a deliverable, an object library that the deliverable
# links (target_link_libraries) and so builds in; compiled as a deliverable's own sources are,
# only names marked for export (KQZAPI) visible outside the deliverable.
function(kqz_room name)
  add_library(${name} OBJECT ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# kqz_fuzz(NAME LABEL SOURCES... [LIBS libs...]): a libFuzzer target, with a short
# bounded run as a test labelled fuzz; run it longer by hand with -max_total_time=N.
function(kqz_fuzz name label)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME ${name} COMMAND ${name} -max_total_time=10 -rss_limit_mb=2048)
  set_tests_properties(${name} PROPERTIES LABELS "fuzz;${label}" TIMEOUT 120)
endfunction()

# kqz_bind_file(TARGET NAME PACKAGE [CONSTANTS] [FROM target] [SOURCES files...]): writes the bind
# file NAME into the root's BIND folder with the statement texts that SOURCES declare (with
# CONSTANTS, their constant texts "const char kName[] = ...;", as generated modules keep them),
# read from their preprocessed form (compiled with the settings of the FROM target). A
# source is a file beside the calling CMake file or, with FROM, the file name of one of
# that target's own sources (a package of another folder's statements names no path
# of that folder). A package without sources gets a bind file without statements.
function(kqz_bind_file target name package)
  cmake_parse_arguments(B "CONSTANTS" "FROM" "SOURCES" ${ARGN})
  set(out ${KQZ_BUILD_ROOT}/BIND/${name})
  set(form "")
  if(B_CONSTANTS)
    set(form --constants)
  endif()
  set(texts "")
  if(B_SOURCES)
    set(sources "")
    foreach(source IN LISTS B_SOURCES)
      if(B_FROM AND NOT IS_ABSOLUTE ${source} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
        _kqz_source_of(source ${B_FROM} ${source})
      endif()
      list(APPEND sources ${source})
    endforeach()
    add_library(${target}_texts OBJECT ${sources})
    target_compile_options(${target}_texts PRIVATE -E)
    if(B_FROM)
      target_include_directories(${target}_texts PRIVATE $<TARGET_PROPERTY:${B_FROM},INCLUDE_DIRECTORIES>)
      target_compile_definitions(${target}_texts PRIVATE $<TARGET_PROPERTY:${B_FROM},COMPILE_DEFINITIONS>)
      # Headers the target's build makes are there before its sources are read.
      add_dependencies(${target}_texts ${B_FROM})
    endif()
    set(texts $<TARGET_OBJECTS:${target}_texts>)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KQZ_BUILD_ROOT}/BIND
    COMMAND kqzbndgen ${form} ${out} ${package} ${texts}
    DEPENDS kqzbndgen ${texts}
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Writing bind file ${name}")
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# The target's own sources (not those of generator expressions) as absolute paths, into var.
function(_kqz_target_sources var target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(paths "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "^\\$<")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      list(APPEND paths ${path})
    endif()
  endforeach()
  set(${var} ${paths} PARENT_SCOPE)
endfunction()

# The one source of the target whose file name is file, as an absolute path, into var.
function(_kqz_source_of var target file)
  _kqz_target_sources(sources ${target})
  set(found "")
  foreach(path IN LISTS sources)
    get_filename_component(name ${path} NAME)
    if(name STREQUAL file)
      list(APPEND found ${path})
    endif()
  endforeach()
  list(LENGTH found n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "kqz_bind_file: ${target} builds ${n} sources named ${file}")
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# kqz_test_sources(NAME FROM targets... [DEFINES definitions...] SOURCES files...): sources that several tests build in
# (a fixture they share) compiled once, each into an object library of its own (NAME.<source's base name>), rather than
# into each test again. They are compiled as a test's own sources are (with GoogleTest's settings, which the shared
# precompiled header was made with) and with the headers of the FROM targets. A test takes the objects it names
# (kqz_test_objects), and its build builds those and no others.
function(kqz_test_sources name)
  cmake_parse_arguments(L "" "" "FROM;DEFINES;SOURCES" ${ARGN})
  foreach(source IN LISTS L_SOURCES)
    get_filename_component(base ${source} NAME_WE)
    add_library(${name}.${base} OBJECT ${source})
    target_link_libraries(${name}.${base} PRIVATE GTest::gtest)
    target_compile_definitions(${name}.${base} PRIVATE ${L_DEFINES})
    kqz_test_target(${name}.${base})
    foreach(from IN LISTS L_FROM)
      target_include_directories(${name}.${base} PRIVATE $<TARGET_PROPERTY:${from},INCLUDE_DIRECTORIES>)
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KQZ_TEST_SOURCES_${name} ${base})
    set_property(GLOBAL PROPERTY KQZ_TEST_OBJECT_${name}.${base} $<TARGET_OBJECTS:${name}.${base}>)
  endforeach()
endfunction()

# kqz_shipped_objects(NAME FROM target SOURCES files...): shipped sources that tests link in place of the library they
# ship in (to put a stand-in under them, or to reach what the library keeps to itself), taken as that library's build
# compiled them rather than compiled once more for the tests: kqz_test_objects finds them under NAME as it finds those
# of kqz_test_sources. Several calls may add to one NAME, one for each target. The end of the configuration checks that
# the target builds each source, and that no other source of the target has its file name.
function(kqz_shipped_objects name)
  cmake_parse_arguments(L "" "FROM" "SOURCES" ${ARGN})
  foreach(source IN LISTS L_SOURCES)
    get_filename_component(file ${source} NAME)
    get_filename_component(base ${source} NAME_WE)
    get_filename_component(path ${source} ABSOLUTE)
    string(REPLACE "." "\\." pattern "/${file}.o$")
    set_property(GLOBAL APPEND PROPERTY KQZ_TEST_SOURCES_${name} ${base})
    set_property(GLOBAL PROPERTY KQZ_TEST_OBJECT_${name}.${base}
      "$<FILTER:$<TARGET_OBJECTS:${L_FROM}>,INCLUDE,${pattern}>")
    # A deferred call reads its arguments' variables when it runs: the values go in now.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _kqz_check_shipped_object [[${L_FROM}]] [[${path}]])")
  endforeach()
endfunction()

function(_kqz_check_shipped_object target path)
  get_filename_component(file ${path} NAME)
  _kqz_target_sources(sources ${target})
  set(found 0)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    if(source STREQUAL path)
      set(found 1)
    elseif(name STREQUAL file)
      message(FATAL_ERROR "kqz_shipped_objects: ${target} builds ${source} as well as ${path}")
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "kqz_shipped_objects: ${target} does not build ${path}")
  endif()
endfunction()

# kqz_test_objects(VAR FROM names... NAMES sources...): into VAR, in the order given, the objects that those
# kqz_test_sources or kqz_shipped_objects named (fipcache for src/fipcache.cpp): exactly the objects a test links, no
# more, so that none of them can take the place of a definition the test finds elsewhere.
function(kqz_test_objects var)
  cmake_parse_arguments(O "" "" "FROM;NAMES" ${ARGN})
  set(objects "")
  foreach(source IN LISTS O_NAMES)
    set(found "")
    foreach(from IN LISTS O_FROM)
      get_property(names GLOBAL PROPERTY KQZ_TEST_SOURCES_${from})
      if(source IN_LIST names)
        set(found ${from}.${source})
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "kqz_test_objects: none of ${O_FROM} builds ${source}")
    endif()
    get_property(object GLOBAL PROPERTY KQZ_TEST_OBJECT_${found})
    list(APPEND objects ${object})
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()
