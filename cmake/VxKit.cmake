# The tests that take seconds each (a file over 4 GiB, kills at every step,
# transfers throttled on purpose), labelled "slow" so that `ctest -LE slow`
# is a quick run.  GoogleTest filter patterns, wherever their test lives.
set(VXKIT_SLOW_TESTS
    Pkzip2.AFileOverFourGibibytesGetsZip64Sizes
    Pkzip2.ArchivesItWritesReadBackInEveryReader
    Pkzip2.KilledAtAnyMomentLeavesTheOldOrTheNewZip
    InterruptedRun.*
    CodepushKill.*
    FtpApiTest.FailuresGiveTheirCodeAndLeaveNoPartialFile
    WorkerTest.StoppedDownloadWritesAndPostsNothingMore
    VerifiedDownloadTest.EveryUnverifiedUpdateIsRefusedAndChangesNothing
    InternetDialogTest.AVersionChosenDuringAFetchReplacesIt
    FetchTest.ServerFaults
    VxpdsendDialog.FindDuringATransferLeavesTheTransferAlone
    TufKeys.AgreeWithSecuresystemslib)
list(JOIN VXKIT_SLOW_TESTS ":" VXKIT_SLOW_FILTER)

# vxkit_test(NAME SOURCES src... LIBS lib...)
# A GoogleTest executable registered with CTest test by test.  Test
# executables live in <build>/tests so that, like the programs in
# <build>/bin, they find the kit one level up.  Without VXKIT_TESTS it
# defines nothing: what a folder adds to its tests stands under
# if(TARGET test) or if(VXKIT_TESTS).
function(vxkit_test name)
  if(NOT VXKIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VXKIT_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VXKIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Only one ENVIRONMENT entry survives this CMake's test discovery, so
  # tests get just the offscreen platform here; they find the build's
  # settings through the kit layout (<build>/tests -> <build>/etc), and a
  # test that needs more sets it itself.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-${VXKIT_SLOW_FILTER}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${VXKIT_SLOW_FILTER}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300
               LABELS slow)
endfunction()

# vxkit_test_at_scales(TARGET FILTER)
# Runs the tests of TARGET that FILTER matches again at display scales 1.5
# and 2, as a scaled-up desktop shows the dialogs (Qt reads the scale when
# it starts, so each scale is a process of its own).
function(vxkit_test_at_scales target filter)
  if(NOT VXKIT_TESTS OR NOT TARGET ${target})
    return()
  endif()
  foreach(scale 1.5 2)
    add_test(NAME ${target}.AtScale${scale}
             COMMAND ${target} --gtest_filter=${filter}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${target}.AtScale${scale} PROPERTIES
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${scale}"
                         TIMEOUT 300)
  endforeach()
endfunction()

# vxkit_static_runtime(TARGET)
# Links the C++ runtime (libstdc++, libgcc) into a program statically, so
# that starting it maps and relocates only the C library: a program users
# start often, whose start is part of what they wait for.  Only for a
# program that loads no module of the kit (a module brings the shared
# runtime, and two copies of it in one process must never meet).  A
# sanitizer build keeps the shared runtime that its interceptors need.
function(vxkit_static_runtime target)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
