# Fails when a file above the platform seams includes a back end's header:
# PulseAudio, D-Bus (Qt's or libdbus), GLib/GIO or one of the back-end
# directories of src/ (audio/pulse, platform/dbus, platform/xdg, platform/gnome). Those headers belong in the
# back ends' own directories only; everything else must build on a machine
# that has none of them. Fails too when an include points up the layers:
# platform uses none of ours, config only platform, service, audio and ui
# only config and platform (and themselves), app everything.
#   cmake -DSOURCE_DIR=<src> [-DSTAMP=<file>] -P CheckSeams.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckSeams.cmake: pass -DSOURCE_DIR=<the src directory>")
endif()

set(back_end_directories audio/pulse audio/webrtc platform/dbus platform/xdg platform/gnome)
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](pulse/|webrtc/|QtDBus|QDBus|dbus/|gio/|glib|audio/pulse/|audio/webrtc/|platform/dbus/|platform/xdg/|platform/gnome/)")

# What each layer may include besides itself.
set(below_platform "")
set(below_config platform)
set(below_service config platform)
set(below_audio config platform)
set(below_ui config platform)
set(below_app ui service audio config platform)
set(layers platform config service audio ui app)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.in)
set(leaks "")
set(upward "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(layer IN_LIST layers)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([a-z]+)/" named "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(target IN_LIST layers AND NOT target STREQUAL layer AND NOT target IN_LIST below_${layer})
        string(STRIP "${line}" line)
        list(APPEND upward "  ${file}: ${line}")
      endif()
    endforeach()
  endif()

  set(in_back_end FALSE)
  foreach(directory IN LISTS back_end_directories)
    string(FIND "${file}" "${directory}/" at)
    if(at EQUAL 0)
      set(in_back_end TRUE)
    endif()
  endforeach()
  if(in_back_end)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "${include_pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND leaks "  ${file}: ${line}")
  endforeach()
endforeach()

if(upward)
  list(JOIN upward "\n" report)
  message(FATAL_ERROR "An include points up the layers (platform, config, then service, audio "
                      "and ui, then app; move the code down or pass it in from above):\n${report}")
endif()
if(leaks)
  list(JOIN leaks "\n" report)
  message(FATAL_ERROR "A back end's header is included above the platform seams "
                      "(move the code into the back end, behind its seam):\n${report}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
