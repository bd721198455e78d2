# JUCE comes from Debian's packages, extracted by scripts/setup.sh into .deps.
set(KESTRINE_JUCE_DIR "${CMAKE_SOURCE_DIR}/.deps/juce-9.0.4" CACHE PATH "Extracted JUCE 9 tree")
if(NOT EXISTS "${KESTRINE_JUCE_DIR}/.complete")
    message(FATAL_ERROR "JUCE is missing from ${KESTRINE_JUCE_DIR}. Run scripts/setup.sh first.")
endif()
list(APPEND CMAKE_PREFIX_PATH "${KESTRINE_JUCE_DIR}/usr/lib/x86_64-linux-gnu/cmake")
find_package(JUCE CONFIG REQUIRED)
