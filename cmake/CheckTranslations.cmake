# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later

# Fails when a translatable text of the sources is missing from a .ts file (or a file still holds a text
# that is gone), and when a translation is unfinished: lupdate is run on a copy and must change nothing.
# It fails as well on anything lupdate has to say about the sources: a text it cannot place (a tr() in a
# class without Q_OBJECT, a QT_TR_NOOP outside a class) lands in a context that the program never asks,
# and is never shown translated although the .ts file holds it. Texts that no marker reaches at all are
# for TestTranslations, which looks at what the program shows.
file(GLOB ts_files ${ROOT}/translations/*.ts)
if(NOT ts_files)
    message(FATAL_ERROR "no translations found")
endif()
set(failures "")
foreach(ts IN LISTS ts_files)
    get_filename_component(name ${ts} NAME)
    set(copy ${WORK}/${name})
    configure_file(${ts} ${copy} COPYONLY)
    execute_process(COMMAND ${LUPDATE} -silent -no-obsolete -locations none -I . app store sync transfer ui -ts ${copy}
        WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE complained)
    if(NOT result EQUAL 0)
        list(APPEND failures "${name}: lupdate failed")
        continue()
    endif()
    string(STRIP "${said}${complained}" complaints)
    if(NOT complaints STREQUAL "")
        list(APPEND failures "${name}: lupdate warns about the sources:\n${complaints}")
    endif()
    file(READ ${ts} committed)
    file(READ ${copy} refreshed)
    if(NOT committed STREQUAL refreshed)
        list(APPEND failures "${name}: not up to date with the sources; run scripts/update-translations.sh")
    endif()
    string(REGEX MATCHALL "type=\"unfinished\"" unfinished "${refreshed}")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        list(APPEND failures "${name}: ${count} texts are not translated yet")
    endif()
endforeach()
if(failures)
    list(JOIN failures "\n  " listing)
    message(FATAL_ERROR "Translations:\n  ${listing}")
endif()
message(STATUS "translations complete")
