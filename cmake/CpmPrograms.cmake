# CP/M test programs: assembly sources assembled by pasmo at build time into
# ${CPM_PROGRAMS_DIR}/NAME.COM (upper-case name).
find_program(PASMO pasmo REQUIRED)
set(CPM_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/cpm-programs)
file(MAKE_DIRECTORY ${CPM_PROGRAMS_DIR})
if(NOT TARGET cpm_programs)
  add_custom_target(cpm_programs ALL)
endif()

# add_cpm_program(source.asm [W8080]): W8080 warns on Z80-only instructions.
function(add_cpm_program source)
  get_filename_component(stem ${source} NAME_WE)
  string(TOUPPER ${stem} upper)
  set(out ${CPM_PROGRAMS_DIR}/${upper}.COM)
  set(flags --bin)
  if("W8080" IN_LIST ARGN)
    list(APPEND flags --w8080)
  endif()
  get_filename_component(abs ${source} ABSOLUTE)
  # Routines shared by the programs of a folder: INCLUDE "name.inc".
  get_filename_component(folder ${abs} DIRECTORY)
  file(GLOB includes ${folder}/*.inc)
  add_custom_command(OUTPUT ${out}
    COMMAND ${PASMO} ${flags} -I ${folder} ${abs} ${out}
    DEPENDS ${abs} ${includes}
    COMMENT "Assembling ${upper}.COM")
  add_custom_target(cpm_${stem} DEPENDS ${out})
  add_dependencies(cpm_programs cpm_${stem})
endfunction()
