// The source that compiles the test programs' shared precompiled header (see kqz.cmake).
