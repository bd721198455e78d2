# Warnings for the project's own targets; JUCE brings its own set for the plug-in.
add_library(kestrine_warnings INTERFACE)
target_compile_options(kestrine_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion>)
