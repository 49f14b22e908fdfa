kqz_library(KQZOAU core/austart.cpp)
target_link_libraries(KQZOAU PUBLIC kqzau_text PRIVATE kqzkernel)
