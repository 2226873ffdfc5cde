# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later

# corkwren_add_qtest(<name> SOURCES <files...> LIBS <targets...> [GUI] [SESSION_BUS] [ENVIRONMENT <k=v...>]
#                    [LABELS <labels...>])
#
# Builds one QtTest executable and registers it with CTest. GUI tests run on the offscreen platform;
# every test gets a private HOME and XDG folders inside the build tree so no user folder is touched. A
# test with SESSION_BUS runs in a D-Bus session of its own (dbus-run-session), never on the user's.
function(corkwren_add_qtest name)
    cmake_parse_arguments(arg "GUI;SESSION_BUS" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS;FIXTURES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${arg_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    if(arg_SESSION_BUS)
        add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}>)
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
    endif()
    if(arg_FIXTURES)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES}")
    endif()
endfunction()
