# SPDX-License-Identifier: GPL-3.0-or-later
# CHANGELOG.md read once, written as the package's Debian changelog and the
# AppStream releases. An entry is
#
#   ## VERSION (YYYY-MM-DD)
#
#   Optional paragraph line.
#   - item
#     continued
#
# CMake lists split on ";" and pair "[" with "]", so those characters travel
# as stand-ins until the text is written.
set(OSTREL_SEMICOLON "__ostrel_semicolon__")
set(OSTREL_OPEN_BRACKET "__ostrel_open_bracket__")
set(OSTREL_CLOSE_BRACKET "__ostrel_close_bracket__")

function(ostrel_changelog_restore text out)
  string(REPLACE "${OSTREL_SEMICOLON}" ";" text "${text}")
  string(REPLACE "${OSTREL_OPEN_BRACKET}" "[" text "${text}")
  string(REPLACE "${OSTREL_CLOSE_BRACKET}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# "Thu, 17 Dec 2026 00:00:00 +0000" for "2026-12-17" (Zeller's congruence).
function(ostrel_rfc2822_date iso out)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: ${iso} is no YYYY-MM-DD date")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  set(m ${month})
  set(y ${year})
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR h "(${day} + (13 * (${m} + 1)) / 5 + ${y} % 100 + (${y} % 100) / 4 + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
  set(weekdays Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${h} weekday)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${out} "${weekday}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

function(ostrel_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Reads CHANGELOG.md and sets, in the caller:
#   <prefix>_VERSIONS        the versions, newest first
#   <prefix>_DEBIAN          the Debian changelog's text
#   <prefix>_APPSTREAM       the AppStream <release> elements
# PACKAGE, REVISION and MAINTAINER fill the Debian stanzas.
function(ostrel_read_changelog file prefix package revision maintainer)
  file(READ "${file}" text)
  string(REPLACE ";" "${OSTREL_SEMICOLON}" text "${text}")
  string(REPLACE "[" "${OSTREL_OPEN_BRACKET}" text "${text}")
  string(REPLACE "]" "${OSTREL_CLOSE_BRACKET}" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(APPEND lines "## end")

  set(versions)
  set(debian "")
  set(appstream "")
  set(version "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      if(version)
        # Close the entry in hand.
        ostrel_rfc2822_date(${date} stamp)
        string(APPEND debian
               "${package} (${version}-${revision}) unstable; urgency=medium\n\n"
               "${items}\n -- ${maintainer}  ${stamp}\n\n")
        if(list_items MATCHES "<li>[^\n]*$")
          string(APPEND list_items "</li>\n")
        endif()
        if(list_items)
          set(list_items "        <ul>\n${list_items}        </ul>\n")
        endif()
        string(APPEND appstream "    <release version=\"${version}\" date=\"${date}\">\n"
               "      <description>\n${paragraphs}${list_items}      </description>\n"
               "    </release>\n")
      endif()
      set(version "")
      if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9-]+)\\)$")
        set(version ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
        list(APPEND versions ${version})
        set(items "")
        set(paragraphs "")
        set(list_items "")
      elseif(NOT line STREQUAL "## end")
        message(FATAL_ERROR "CHANGELOG.md: \"${line}\" is no \"## VERSION (YYYY-MM-DD)\" heading")
      endif()
    elseif(version)
      if(line MATCHES "^- (.*)")
        string(APPEND items "  * ${CMAKE_MATCH_1}\n")
        ostrel_xml_escape("${CMAKE_MATCH_1}" escaped)
        if(list_items MATCHES "<li>[^\n]*$")
          string(APPEND list_items "</li>\n")
        endif()
        string(APPEND list_items "          <li>${escaped}")
      elseif(line MATCHES "^  +(.*)")
        string(APPEND items "    ${CMAKE_MATCH_1}\n")
        ostrel_xml_escape("${CMAKE_MATCH_1}" escaped)
        string(APPEND list_items " ${escaped}")
      elseif(line STREQUAL "")
        if(list_items MATCHES "<li>[^\n]*$")
          string(APPEND list_items "</li>\n")
        endif()
      else()
        string(APPEND items "  * ${line}\n")
        ostrel_xml_escape("${line}" escaped)
        string(APPEND paragraphs "        <p>${escaped}</p>\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "\n\n$" "\n" debian "${debian}")
  ostrel_changelog_restore("${debian}" debian)
  ostrel_changelog_restore("${appstream}" appstream)
  set(${prefix}_VERSIONS ${versions} PARENT_SCOPE)
  set(${prefix}_DEBIAN "${debian}" PARENT_SCOPE)
  set(${prefix}_APPSTREAM "${appstream}" PARENT_SCOPE)
endfunction()
