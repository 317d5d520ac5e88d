# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the window program links libsndfile or a codec library behind
# it: the window reads plain WAV through our own reader only.
#   cmake -DPROGRAM=ostrel-cx-decoder -DMULTIMEDIA=libQt6Multimedia.so -P window_links.cmake
# Qt Multimedia (the preview's audio output) reaches libsndfile on its own on
# some systems (PulseAudio's common library links it); what ldd lists beyond
# that chain, and anything the program itself names, is ours.
cmake_minimum_required(VERSION 3.25)
set(codecs_regex "lib(sndfile|FLAC|vorbis|vorbisenc|opus|ogg|mpg123|mp3lame)[.]so[.0-9]*")

execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED.*libQt6Widgets")
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed (${status}) or names no Qt Widgets:\n${dynamic}")
endif()
string(REGEX MATCHALL "NEEDED[^\n]*" needed "${dynamic}")
string(REGEX MATCHALL "${codecs_regex}" own "${needed}")
if(own)
  message(FATAL_ERROR "the window itself links ${own}")
endif()

execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE linked RESULT_VARIABLE status)
execute_process(COMMAND ldd ${MULTIMEDIA} OUTPUT_VARIABLE multimedia RESULT_VARIABLE status2)
if(NOT status EQUAL 0 OR NOT status2 EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${PROGRAM} (${status}) or ${MULTIMEDIA} (${status2})")
endif()
string(REGEX MATCHALL "${codecs_regex}" listed "${linked}")
string(REGEX MATCHALL "${codecs_regex}" through_qt "${multimedia}")
foreach(library IN LISTS listed)
  if(NOT library IN_LIST through_qt)
    message(FATAL_ERROR "the window reaches ${library}, which Qt Multimedia does not bring")
  endif()
endforeach()
list(REMOVE_DUPLICATES through_qt)
list(LENGTH through_qt count)
message(STATUS "no codec library of the window's own; ${count} reached through Qt Multimedia")
