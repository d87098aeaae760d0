# Read right after project() when scripts/build_static.sh configures (through
# CMAKE_PROJECT_INCLUDE): every library is taken from its static archive, the
# executable is linked as a static position-independent one, and debug
# sections are zlib-compressed (libbacktrace reads those) to keep it small;
# source paths are recorded relative to the clone, wherever it is.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(Boost_USE_STATIC_LIBS ON)
add_compile_options(-gz=zlib)
add_link_options(-static-pie -gz=zlib)
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
