# The base's start-up, trace and exit dump, error log, messages and boxes, and allocator.
kqz_library(KQZOAU
  core/austart.cpp
  core/autrace.cpp
  core/aumsg.cpp
  core/aumem.cpp
)
# The text functions are part of the base itself (one copy of their national
# settings and services per process); their headers are the base's.
target_link_libraries(KQZOAU
  PUBLIC kqzkernel kqzwindow KQZOCOCL
  PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kqzau_text>" KQZOAR KQZOUTFF)
target_include_directories(KQZOAU PUBLIC $<TARGET_PROPERTY:kqzau_text,INTERFACE_INCLUDE_DIRECTORIES>)
