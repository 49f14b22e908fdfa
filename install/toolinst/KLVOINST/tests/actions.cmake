# The actions' own pieces in one process (label toolinst).
kqz_test(toolinst_actions_test toolinst configsys_test.cpp unpackout_test.cpp profiles_test.cpp desktop_test.cpp
  LIBS klvoinstact)
