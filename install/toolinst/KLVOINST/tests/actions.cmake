# The actions' own pieces in one process (label toolinst).
kqz_test(toolinst_actions_test toolinst configsys_test.cpp unpackout_test.cpp profiles_test.cpp desktop_test.cpp
  LIBS klvoinstact)
# The steps on a root of the test's own, with the installer's state set as the
# frame sets it, and a program of the tests' own to start.
kqz_program(toolinst_step_child step_child.cpp LIBS kqzkernel)
set_target_properties(toolinst_step_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
kqz_test(toolinst_steps_test toolinst steps_test.cpp LIBS klvoinst_core kqzpackfile kqzkernel)
target_compile_definitions(toolinst_steps_test PRIVATE KQZ_STEP_CHILD="$<TARGET_FILE:toolinst_step_child>")
add_dependencies(toolinst_steps_test toolinst_step_child UNPACK kqz_msg_kvi kqz_msg_kvisys)
