# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra)
if(ROVANA_WERROR)
  add_compile_options(-Werror)
endif()
# A program loads only the shared libraries it calls into: the player host, for
# one, links the platform layer but neither prints nor reads JPEG, and loading
# CUPS, cairo and OpenCV's ninety dependencies cost it some 35 MB.
add_link_options(LINKER:--as-needed)

if(ROVANA_FUZZ)
  # Every library gets libFuzzer's coverage hooks; only the fuzz programs link libFuzzer itself.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT ROVANA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ROVANA_FUZZ needs clang (CC=clang CXX=clang++) and no ROVANA_SANITIZE")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(ROVANA_FUZZ_COVERAGE)
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
  endif()
elseif(ROVANA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ROVANA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ROVANA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ROVANA_SANITIZE must be empty, address or thread")
endif()

# rovana_test(NAME name LABEL area [SERIAL] SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest program; each of its tests is labelled with the area so that
# `ctest -L area` runs one folder's tests. SERIAL runs its tests with no other
# test beside them: for programs that play in real time, which a machine busy
# with other tests can starve.
function(rovana_test)
  cmake_parse_arguments(T "SERIAL" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} rovana_test_support GTest::gtest GTest::gmock)
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  # NO_PRETTY_VALUES: a test of a table keeps the row's name, which its
  # suite gives; else the parameter's bytes (pointers among them) would be
  # printed into the name, different in every build.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} RUN_SERIAL ${serial}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()

# rovana_library(name [DEPS target ...])
# The static library of one source folder: every .cpp directly in the folder.
# Until a folder has sources it is an interface library, so dependents can
# already name it.
function(rovana_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()
