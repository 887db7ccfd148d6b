# marlin-bench: instructions per second of the processor cores (./dev bench).
# Never run by the tests.

# The benchmark's programs, assembled at build time.
find_program(PASMO pasmo REQUIRED)
set(BENCH_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/bench-programs)
file(MAKE_DIRECTORY ${BENCH_PROGRAMS_DIR})
set(bench_programs)
foreach(stem regloop regloop80 memmix memmix80 sieve clock80 pass80)
  string(TOUPPER ${stem} upper)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/programs/${stem}.asm)
  set(out ${BENCH_PROGRAMS_DIR}/${upper}.COM)
  set(flags --bin)
  if(stem MATCHES "80$")
    list(APPEND flags --w8080)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${PASMO} ${flags} ${source} ${out}
    DEPENDS ${source}
    COMMENT "Assembling ${upper}.COM")
  list(APPEND bench_programs ${out})
endforeach()
add_custom_target(bench_programs DEPENDS ${bench_programs})

# Further builds of the Z80 core: one that counts instructions (to learn a
# program's length), two that differ in how requestStop reaches the dispatch.
function(add_z80_variant name)
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/z80/core.cpp)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE -fno-gcse)  # as the production core
endfunction()
add_z80_variant(z80counting Z80_CORE_SYMBOL=z80CountingCore Z80_STEP_SYMBOL=StepZ80Counting
                Z80_COUNTER=z80CountedInstructions)
add_z80_variant(z80pointer Z80_CORE_SYMBOL=z80PointerCore Z80_STEP_SYMBOL=StepZ80Pointer
                Z80_STOP_BY_POINTER)
add_z80_variant(z80nostop Z80_CORE_SYMBOL=z80NoStopCore Z80_STEP_SYMBOL=StepZ80NoStop Z80_STOP_NEVER)
# The exact core's counting build (its programs run further: ZEXDOC to the end).
add_z80_variant(z80exactcounting Z80_EXACT Z80_CORE_SYMBOL=z80ExactCountingCore
                Z80_STEP_SYMBOL=StepZ80ExactCounting Z80_COUNTER=z80ExactCountedInstructions)

add_executable(marlin-bench
  ${CMAKE_CURRENT_SOURCE_DIR}/bench_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/variants.cpp
  $<TARGET_OBJECTS:z80timedobjects>
  $<TARGET_OBJECTS:z80exacttimedobjects>
  $<TARGET_OBJECTS:z80coreobjects>
  $<TARGET_OBJECTS:z80exactobjects>
  $<TARGET_OBJECTS:z80exactcounting>
  $<TARGET_OBJECTS:z80counting>
  $<TARGET_OBJECTS:z80pointer>
  $<TARGET_OBJECTS:z80nostop>
  $<TARGET_OBJECTS:z80tables>)
target_compile_definitions(marlin-bench PRIVATE
  BENCH_PROGRAMS_DIR="${BENCH_PROGRAMS_DIR}"
  SHARED_CPM_DIR="${SHARED_CPM_DIR}")
add_dependencies(marlin-bench bench_programs)
# minnow's core, when it is there (its objects only: the benchmark brings its
# own stand-ins for the machine).
if(TARGET i8080objects)
  target_sources(marlin-bench PRIVATE $<TARGET_OBJECTS:i8080objects> $<TARGET_OBJECTS:i8080exactobjects>
                 $<TARGET_OBJECTS:i8080timedobjects> $<TARGET_OBJECTS:i8080exacttimedobjects>)
  target_compile_definitions(marlin-bench PRIVATE HAVE_I8080_CORE)
endif()

# The end-to-end run of the whole emulator (marlin and minnow) at a
# pseudo-terminal.
add_executable(marlin-bench-e2e ${CMAKE_CURRENT_SOURCE_DIR}/end_to_end.cpp)
target_link_libraries(marlin-bench-e2e PRIVATE ptyharness)
target_compile_definitions(marlin-bench-e2e PRIVATE BENCH_PROGRAMS_DIR="${BENCH_PROGRAMS_DIR}")
add_dependencies(marlin-bench-e2e marlin minnow bench_programs)
include(${CMAKE_CURRENT_SOURCE_DIR}/records.cmake)
