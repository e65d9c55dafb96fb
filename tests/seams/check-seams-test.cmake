# The seam check against small source trees: back-end headers in the back
# ends' directories pass; each kind of leak above the seams fails, naming the
# file and the line.
#   cmake -DCHECK=<CheckSeams.cmake> -DWORK=<scratch directory> -P check-seams-test.cmake
set(failures "")

# run_check(NAME EXPECT_PASS|EXPECT_FAIL FILE CONTENT [FILE CONTENT...])
function(run_check name expectation)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  # Every tree has the back ends as they are: their own headers are theirs to include.
  file(WRITE ${tree}/audio/pulse/PulseConnection.h "#include <pulse/context.h>\n")
  file(WRITE ${tree}/platform/dbus/DBusNotifier.cpp "#include <QDBusConnection>\n")
  file(WRITE ${tree}/platform/xdg/AutostartEntry.cpp "#include \"platform/xdg/AutostartEntryText.h\"\n")
  file(WRITE ${tree}/platform/gnome/GnomeKeybinding.cpp "#include <gio/gio.h>\n")
  file(WRITE ${tree}/ui/StatusPanel.cpp "#include \"platform/Notifications.h\"\n#include <QWidget>\n// #include <pulse/simple.h> is only a comment\n")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path content)
    file(WRITE ${tree}/${path} "${content}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result ERROR_VARIABLE output)
  if(expectation STREQUAL "EXPECT_PASS" AND NOT result EQUAL 0)
    list(APPEND failures "${name}: failed a clean tree:\n${output}")
  elseif(expectation STREQUAL "EXPECT_FAIL")
    list(GET ARGN 0 leaking_file)
    if(result EQUAL 0)
      list(APPEND failures "${name}: passed a leak in ${leaking_file}")
    elseif(NOT output MATCHES "${leaking_file}: #")
      list(APPEND failures "${name}: did not name ${leaking_file}:\n${output}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

run_check(clean EXPECT_PASS)
run_check(pulse_in_ui EXPECT_FAIL ui/LevelMeters.cpp "#include <pulse/simple.h>")
run_check(qtdbus_in_app EXPECT_FAIL app/Application.cpp "#include <QDBusInterface>")
run_check(qtdbus_module_path EXPECT_FAIL app/ControlService.cpp "#  include <QtDBus/QDBusReply>")
run_check(libdbus EXPECT_FAIL platform/Log.cpp "#include <dbus/dbus.h>")
run_check(gio_in_ui EXPECT_FAIL ui/SettingsWindow.cpp "#include <gio/gio.h>")
run_check(xdg_back_end_header EXPECT_FAIL app/AppServices.h "#include \"platform/xdg/AutostartEntry.h\"")
run_check(pulse_back_end_header EXPECT_FAIL app/Application.cpp "#include \"audio/pulse/PulseAudioPlatform.h\"")
run_check(dbus_back_end_header EXPECT_FAIL audio/RecordingSession.cpp "#include \"platform/dbus/DBusNotifier.h\"")
# The layers: down passes, up or sideways between service, audio and ui fails.
run_check(down_the_layers EXPECT_PASS app/TrayController.cpp "#include \"ui/StatusPanel.h\"\n#include \"audio/RecordingSession.h\""
          config/ConfigLoader.cpp "#include \"platform/Log.h\"")
run_check(ui_includes_app EXPECT_FAIL ui/TrayItem.cpp "#include \"app/TrayController.h\"")
run_check(config_includes_service EXPECT_FAIL config/StateFile.cpp "#include \"service/ServiceJson.h\"")
run_check(audio_includes_ui EXPECT_FAIL audio/AudioCapture.cpp "#include \"ui/LevelMeters.h\"")
run_check(platform_includes_config EXPECT_FAIL platform/Log.cpp "#include \"config/Timing.h\"")

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "The seam check holds for every case")
