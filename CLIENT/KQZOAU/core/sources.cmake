# The base's start-up, trace and exit dump, error log, messages and boxes, and allocator.
kqz_library(KQZOAU
  core/austart.cpp
  core/autrace.cpp
  core/aumsg.cpp
  core/aumem.cpp
  core/auattr.cpp
)
# The text functions are part of the base itself (one copy of their national
# settings and services per process); their headers are the base's.
target_link_libraries(KQZOAU
  PUBLIC kqzkernel kqzwindow KQZOCOCL kqzapi_headers
  PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kqzau_text>" KQZOAR KQZOUTFF KQZOFI)
target_include_directories(KQZOAU PUBLIC $<TARGET_PROPERTY:kqzau_text,INTERFACE_INCLUDE_DIRECTORIES>)
