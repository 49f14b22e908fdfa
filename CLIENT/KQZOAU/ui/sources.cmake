# The look-ups, window, menu and container routines, user exits and work-basket adds.
target_sources(KQZOAU PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/corestub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auowin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auomnu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auocnr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auoux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auowb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auolkup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auocurvw.cpp
)
target_include_directories(KQZOAU PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(KQZOAU PUBLIC kqzwindow kqzapi_headers
  PRIVATE KQZOAR KQZOUTFF KQZOFI KQZOFI2 KQZOFO KQZOUTIL KQZOCOMN)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/ui/tests)
