# marlin-bench-records: records moved by the BDOS in the whole emulator
# (records.cpp, programs/recbench.asm). Never run by the tests.
set(recbench ${BENCH_PROGRAMS_DIR}/RECBENCH.COM)
add_custom_command(OUTPUT ${recbench}
  COMMAND ${PASMO} --bin --w8080 ${CMAKE_CURRENT_SOURCE_DIR}/programs/recbench.asm ${recbench}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/recbench.asm
  COMMENT "Assembling RECBENCH.COM")
add_custom_target(recbench_program DEPENDS ${recbench})
add_executable(marlin-bench-records ${CMAKE_CURRENT_SOURCE_DIR}/records.cpp)
target_link_libraries(marlin-bench-records PRIVATE ptyharness)
target_compile_definitions(marlin-bench-records PRIVATE BENCH_PROGRAMS_DIR="${BENCH_PROGRAMS_DIR}")
add_dependencies(marlin-bench-records marlin recbench_program)
