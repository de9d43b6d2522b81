# Build helpers shared by every module.
#
# Firmware code is written as for the device: it calls malloc, free, calloc, realloc and strdup.
# On the host those calls must reach the system heap, while the simulator, the tests and the
# host's own libraries keep the host allocator. Every firmware library is therefore archived and
# then has those five symbols renamed (objcopy --redefine-syms) to the system heap's entry points;
# abort and __assert_fail are routed to the fatal-error path the same way.
# The heap module itself defines malloc & co. and is renamed the same way, so no firmware symbol
# ever shadows the host's allocator.

find_program(VELA_OBJCOPY NAMES objcopy REQUIRED)
set(VELA_HEAP_SYMS ${CMAKE_SOURCE_DIR}/cmake/firmware_heap.syms)

set(VELA_FIRMWARE_CXX_FLAGS -fno-exceptions -fno-rtti)

# vela_firmware_library(<name> <sources>...)
function(vela_firmware_library name)
    add_library(${name} STATIC ${ARGN})
    set_property(GLOBAL APPEND PROPERTY VELA_FIRMWARE_LIBRARIES ${name})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VELA_FIRMWARE_CXX_FLAGS}>)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${VELA_OBJCOPY} --redefine-syms=${VELA_HEAP_SYMS} $<TARGET_FILE:${name}>
        COMMENT "Routing ${name} allocations to the system heap")
endfunction()

# vela_host_library(<name> <sources>...): simulator, models and tools; host allocator.
function(vela_host_library name)
    add_library(${name} STATIC ${ARGN})
    # The simulator's hot paths run through many small calls between its models: optimised across
    # files in the usual build (GCC); sanitised and fuzzing builds stay as they are.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VELA_SANITIZE AND NOT VELA_FUZZ)
        set_property(TARGET ${name} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
endfunction()

# Sanitized programs run several times slower: the longest cases need more than the usual limit.
set(VELA_TEST_TIMEOUT 300)
if(VELA_SANITIZE OR VELA_FUZZ)
    set(VELA_TEST_TIMEOUT 1500)
endif()

# vela_test(<name> SOURCES <files>... LIBS <targets>...)
# One GoogleTest program; every test case runs in its own process under CTest.
function(vela_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} vela_test_main GTest::gtest GTest::gmock Threads::Threads)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${VELA_TEST_TIMEOUT} ENVIRONMENT "VELA_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()
