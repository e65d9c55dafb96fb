# Fails when a file above the platform seams includes a back end's header:
# PulseAudio, D-Bus (Qt's or libdbus) or one of the back-end directories of
# src/ (audio/pulse, platform/dbus, platform/xdg). Those headers belong in the
# back ends' own directories only; everything else must build on a machine
# that has none of them.
#   cmake -DSOURCE_DIR=<src> [-DSTAMP=<file>] -P CheckSeams.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckSeams.cmake: pass -DSOURCE_DIR=<the src directory>")
endif()

set(back_end_directories audio/pulse platform/dbus platform/xdg)
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](pulse/|QtDBus|QDBus|dbus/|audio/pulse/|platform/dbus/|platform/xdg/)")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.in)
set(leaks "")
foreach(file IN LISTS files)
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

if(leaks)
  list(JOIN leaks "\n" report)
  message(FATAL_ERROR "A back end's header is included above the platform seams "
                      "(move the code into the back end, behind its seam):\n${report}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
