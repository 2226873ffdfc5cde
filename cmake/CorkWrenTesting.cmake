# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later

# corkwren_add_qtest(<name> SOURCES <files...> LIBS <targets...> [GUI] [ENVIRONMENT <k=v...>] [LABELS <labels...>]
#                    [WRAPPER <command...>])
#
# Builds one QtTest executable and registers it with CTest. GUI tests run on the offscreen platform;
# every test gets a private HOME and XDG folders inside the build tree so no user folder is touched. A
# WRAPPER command (a private bus, a keyring) runs the test executable as its last argument.
#
# A test with neither a wrapper, nor a fixture, nor labels of its own needs nothing a build machine lacks:
# it is labelled "distribution", the set a distribution's package build runs (tests that join the Apache
# fixture later are labelled "apache" too, and left out by that label).
function(corkwren_add_qtest name)
    cmake_parse_arguments(arg "GUI" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS;FIXTURES;WRAPPER" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${arg_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    if(arg_WRAPPER)
        add_test(NAME ${name} COMMAND ${arg_WRAPPER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}-home)
    set(env
        "HOME=${home}"
        "XDG_DATA_HOME=${home}/.local/share"
        "XDG_CONFIG_HOME=${home}/.config"
        "XDG_CACHE_HOME=${home}/.cache"
        "QT_LOGGING_RULES=qt.qpa.*=false"
        "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
        ${arg_ENVIRONMENT})
    if(arg_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    if(arg_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    else()
        set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    endif()
    if(arg_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
    elseif(NOT arg_WRAPPER AND NOT arg_FIXTURES)
        set_tests_properties(${name} PROPERTIES LABELS distribution)
    endif()
    if(arg_FIXTURES)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES}")
    endif()
endfunction()
