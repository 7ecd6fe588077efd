# Third-party libraries. Everything comes from Debian packages, except SQLite (the amalgamation
# fetched by scripts/bootstrap) and BLAKE3 (the official C sources that librust-blake3-dev installs);
# both are compiled here from those installed files, never copied into the repository.

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# Compresses dictionary entry bodies at import; far cheaper than zlib's stream set-up per body.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# Noise suppression of echo recordings.
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
find_path(LZO2_INCLUDE_DIR lzo/lzo1x.h REQUIRED)
find_library(LZO2_LIBRARY lzo2 REQUIRED)
add_library(korvale_lzo2 INTERFACE)
target_include_directories(korvale_lzo2 SYSTEM INTERFACE ${LZO2_INCLUDE_DIR})
target_link_libraries(korvale_lzo2 INTERFACE ${LZO2_LIBRARY})

# --- SQLite ---------------------------------------------------------------------------------
if(NOT EXISTS "${KORVALE_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLite amalgamation not found in ${KORVALE_SQLITE_DIR}; run scripts/bootstrap")
endif()
add_library(korvale_sqlite3 STATIC "${KORVALE_SQLITE_DIR}/sqlite3.c")
target_include_directories(korvale_sqlite3 SYSTEM PUBLIC "${KORVALE_SQLITE_DIR}")
target_compile_definitions(korvale_sqlite3
  PUBLIC
    SQLITE_OMIT_DEPRECATED
  PRIVATE
    SQLITE_THREADSAFE=1
    SQLITE_ENABLE_FTS5
    SQLITE_ENABLE_MATH_FUNCTIONS
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_DEFAULT_WAL_SYNCHRONOUS=1
    SQLITE_LIKE_DOESNT_MATCH_BLOBS
    SQLITE_OMIT_LOAD_EXTENSION
    SQLITE_MAX_EXPR_DEPTH=0
    HAVE_USLEEP=1)
target_compile_options(korvale_sqlite3 PRIVATE -w -O2)
target_link_libraries(korvale_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)

# --- BLAKE3 ---------------------------------------------------------------------------------
file(GLOB KORVALE_BLAKE3_DIRS LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
list(SORT KORVALE_BLAKE3_DIRS)
list(POP_BACK KORVALE_BLAKE3_DIRS KORVALE_BLAKE3_DIR)
if(NOT KORVALE_BLAKE3_DIR OR NOT EXISTS "${KORVALE_BLAKE3_DIR}/blake3.c")
  message(FATAL_ERROR "BLAKE3 C sources not found; install librust-blake3-dev (scripts/bootstrap)")
endif()
add_library(korvale_blake3 STATIC
  ${KORVALE_BLAKE3_DIR}/blake3.c
  ${KORVALE_BLAKE3_DIR}/blake3_dispatch.c
  ${KORVALE_BLAKE3_DIR}/blake3_portable.c
  ${KORVALE_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
  ${KORVALE_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${KORVALE_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
  ${KORVALE_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(korvale_blake3 SYSTEM PUBLIC ${KORVALE_BLAKE3_DIR})
target_compile_options(korvale_blake3 PRIVATE -w -O2)
