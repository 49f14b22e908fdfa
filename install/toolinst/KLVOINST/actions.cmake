# The installer's actions that need no run state: the start-up file editor, the
# unpack program's report, the profile rules and the desktop entries.
add_library(klvoinstact STATIC src/configsys.cpp src/drivepath.cpp src/unpackout.cpp src/profilerules.cpp
  src/desktop.cpp)
target_include_directories(klvoinstact PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(klvoinstact PUBLIC kqzdesktop kqzvarpool kqzkernel)
kqz_test(toolinst_actions_test toolinst tests/configsys_test.cpp tests/unpackout_test.cpp
  tests/profiles_test.cpp tests/desktop_test.cpp LIBS klvoinstact)
if(KQZ_FUZZ)
  kqz_fuzz(toolinst_startup_fuzz toolinst fuzz/startup_fuzz.cpp LIBS klvoinstact)
endif()
