# The actions of the installer's steps. Those that need no run state (the
# start-up file editor, the unpack program's report, the profile rules and the
# desktop entries) are a library of their own, which their tests link; the
# steps themselves join the installer's core.
add_library(klvoinstact STATIC src/configsys.cpp src/drivepath.cpp src/unpackout.cpp src/profilerules.cpp
  src/desktop.cpp)
target_include_directories(klvoinstact PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(klvoinstact PUBLIC kqzdesktop kqzvarpool kqzsyslevel kqzkernel)
set_target_properties(klvoinstact PROPERTIES POSITION_INDEPENDENT_CODE ON)
list(APPEND klvoinst_action_sources src/runprog.cpp src/copyfiles.cpp src/unpackall.cpp src/configupdate.cpp
  src/desktopstep.cpp)
# The core is made after this file is read.
cmake_language(DEFER CALL target_link_libraries klvoinst_core PUBLIC klvoinstact)
if(KQZ_FUZZ)
  kqz_fuzz(toolinst_startup_fuzz toolinst fuzz/startup_fuzz.cpp LIBS klvoinstact)
endif()
