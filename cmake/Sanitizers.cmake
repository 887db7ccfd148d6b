# Two extra builds, each in a folder of its own:
#   MARLIN_SANITIZE  everything under AddressSanitizer and
#                    UndefinedBehaviorSanitizer, stopping at the first report
#   MARLIN_FUZZ      the fuzz targets of tests/fuzz with libFuzzer (clang),
#                    the same sanitizers, no other tests
option(MARLIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MARLIN_FUZZ "Build the libFuzzer targets (needs clang++)" OFF)

set(MARLIN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if((MARLIN_FUZZ OR MARLIN_SANITIZE) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # The processor cores carry tuning that only g++ knows (-fno-gcse, noclone).
  add_compile_options(-Wno-ignored-optimization-argument -Wno-unknown-attributes)
  # clang's check of calls through function pointers exports type data from
  # libtackle.so beside its six functions.
  list(APPEND MARLIN_SANITIZER_FLAGS -fno-sanitize=function)
endif()
if(MARLIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MARLIN_FUZZ needs clang++ (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${MARLIN_SANITIZER_FLAGS})
  add_link_options(${MARLIN_SANITIZER_FLAGS})
elseif(MARLIN_SANITIZE)
  add_compile_options(${MARLIN_SANITIZER_FLAGS})
  add_link_options(${MARLIN_SANITIZER_FLAGS})
endif()
