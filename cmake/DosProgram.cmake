# add_dos_com(<target> <COMNAME> [LINKER_SCRIPT <file>] [RESIDENT_CHECK]
#             [COMPILE_OPTIONS <opt>...] SOURCES <src>...)
# builds ${DOS_OUTPUT_DIR}/<COMNAME>.COM, a flat real-mode .COM file, from the
# given sources plus the DOS start-up code, the DOS platform backend and the
# shared code and the table kit (only what the program references stays:
# --gc-sections).
# Beside it stay <COMNAME>.elf and <COMNAME>.map for size measurements.
# RESIDENT_CHECK fails the link when code or data of the resident region
# (the linker script's .resident section) refers to anything outside it.
# KIT_WITHOUT_INSERTION and KIT_WITHOUT_NUMERIC link the kit without its
# insertion path or its numeric keys (src/kit/dbkit_internal.h),
# for a program that never runs them. OWN_KIT compiles the kit for this
# program alone, in the directory that calls add_dos_com, so that source file
# properties set there (compile options per file) reach its copy of the kit
# and no other program's.
# Every link prints the program's budget and fails when the program's end
# and its stack bound do not fit below FFFCh (cmake/check-stack.pl, from the
# call graph GCC writes beside each object): STACK_RECURSION NAME=N lets NAME
# nest N deep in itself, STACK_INDIRECT NAME=TARGET names what the indirect
# calls in NAME reach.
#
# The DOS code is built by the machine's g++ in 16-bit mode: -march=i386
# because DOSBox does not execute CMOV; no exceptions, RTTI, PIC or libgcc
# (the 32-bit libgcc hangs in a 16-bit segment). -mregparm=3 passes the
# first three arguments in EAX, EDX, ECX: 6 to 7% less code, which the
# logger's 3 KB resident part needs; every assembly routine that takes
# arguments (src/platform/dos) is written for it.

find_program(DOS_LD ld REQUIRED)
find_program(DOS_OBJCOPY objcopy REQUIRED)

# libstdc++'s freestanding headers want gnu/stubs-32.h from the 32-bit libc;
# an empty one is all they need.
set(DOS_SYSINCLUDE ${CMAKE_BINARY_DIR}/dos-sysinclude)
file(MAKE_DIRECTORY ${DOS_SYSINCLUDE}/gnu)
file(TOUCH ${DOS_SYSINCLUDE}/gnu/stubs-32.h)

set(DOS_CXX_FLAGS
  -m16 -march=i386 -Os -mregparm=3 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -fno-use-cxa-atexit
  -mpreferred-stack-boundary=2 -malign-data=abi -fomit-frame-pointer -ffunction-sections -fdata-sections -fcallgraph-info=su
  -Wall -Wextra -Wshadow -Wno-unused-parameter -Werror=unused-result)
set(DOS_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../src/platform/dos/program.ld)
set(DOS_RESIDENT_CHECK ${CMAKE_CURRENT_LIST_DIR}/check-resident.sh)
set(DOS_STACK_CHECK ${CMAKE_CURRENT_LIST_DIR}/check-stack.pl)

# What runs on a program's stack outside its call graph: each INT 21h call
# takes 6 bytes for the interrupt and 18 for the registers DOS saves before
# it moves to its own stack; our logger's hook takes 8 more before it moves
# to its own; the critical-error handler 6; the hardware interrupts of the
# BIOS and of resident programs (timer, keyboard, disk), which may nest, take
# a few dozen bytes each. 1 KB is several times all of them together.
set(DOS_STACK_MARGIN 1024)
# Frames of the routines written in assembly, as GCC counts frames (the
# 4-byte return address included): what each pushes, at its deepest.
set(DOS_ASM_FRAMES
  _Z7DosOpenPKchPt=12 _Z9DosCreatePKctPt=12 _Z8DosCloset=12 _Z7DosReadtPvtPt=12
  _Z8DosWritetPKvtPt=12 _Z7DosSeekthiPj=12
  _Z12DosGetDtaFarv=10 _Z12DosSetDtaFar6FarPtr=6
  _Z16CritErrFailBeginv=10 _Z14CritErrFailEndv=6
  _Z10DosSwapPspt6FarPtr=16
  _Z7FarRead6FarPtrPvt=14 _Z8FarWrite6FarPtrPKvt=14
  DosInterrupt=50)

# Applies the DOS compile flags to a library target built from .cpp and .S.
function(dos_compile_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${DOS_CXX_FLAGS}>
    $<$<COMPILE_LANGUAGE:ASM>:-m16 -march=i386>)
  target_include_directories(${target} SYSTEM PRIVATE ${DOS_SYSINCLUDE})
  target_include_directories(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/src/platform ${CMAKE_SOURCE_DIR}/src/shared
    ${CMAKE_SOURCE_DIR}/src/kit/include)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

function(add_dos_com target comname)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "RESIDENT_CHECK;NO_LTO;KIT_WITHOUT_INSERTION;KIT_WITHOUT_NUMERIC;OWN_KIT"
                        "LINKER_SCRIPT" "SOURCES;COMPILE_OPTIONS;STACK_RECURSION;STACK_INDIRECT")
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "add_dos_com(${target}): no SOURCES")
  endif()
  if(ARG_NO_LTO AND (ARG_KIT_WITHOUT_INSERTION OR ARG_KIT_WITHOUT_NUMERIC OR ARG_OWN_KIT))
    message(FATAL_ERROR "add_dos_com(${target}): the kit's parts are left out only with LTO")
  endif()
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT ${DOS_LINKER_SCRIPT})
  endif()
  get_filename_component(script ${ARG_LINKER_SCRIPT} ABSOLUTE)

  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  dos_compile_flags(${target}_objects)
  set_target_properties(${target}_objects PROPERTIES DOS_PROGRAM 1)
  if(ARG_COMPILE_OPTIONS)
    target_compile_options(${target}_objects PRIVATE ${ARG_COMPILE_OPTIONS})
  endif()

  set(com ${DOS_OUTPUT_DIR}/${comname}.COM)
  set(elf ${DOS_OUTPUT_DIR}/${comname}.elf)
  set(map ${DOS_OUTPUT_DIR}/${comname}.map)
  set(program_objects $<TARGET_OBJECTS:${target}_objects>)
  set(check)
  if(ARG_RESIDENT_CHECK)
    set(check COMMAND ${DOS_RESIDENT_CHECK} ${elf})
  endif()
  set(stack_options --margin ${DOS_STACK_MARGIN})
  foreach(option IN LISTS DOS_ASM_FRAMES)
    list(APPEND stack_options --frame ${option})
  endforeach()
  foreach(option IN LISTS ARG_STACK_RECURSION)
    list(APPEND stack_options --recursion ${option})
  endforeach()
  foreach(option IN LISTS ARG_STACK_INDIRECT)
    list(APPEND stack_options --indirect ${option})
  endforeach()

  if(ARG_NO_LTO)
    set(shared shared_dos)
    set(kit kit_dos)
    set(link ${DOS_LD} -m elf_i386 -nostdlib -T ${script} --gc-sections --no-warn-rwx-segments
             --emit-relocs -Map=${map} -o ${elf} $<TARGET_OBJECTS:dos_startup> ${program_objects}
             --start-group $<TARGET_FILE:kit_dos> $<TARGET_FILE:shared_dos> $<TARGET_FILE:platform_dos>
             --end-group)
    set(graphs ${program_objects} $<TARGET_OBJECTS:kit_dos> $<TARGET_OBJECTS:shared_dos>)
    set(byproducts)
  else()
    # Link-time optimisation over the program, the kit and the shared code,
    # in one partition; the platform library (with its assembly) and the start-up
    # code come in as they are. The frames are the ones GCC gives the code
    # it made at the link: <COMNAME>.ltrans0.ltrans.ci.
    set(shared shared_dos_lto)
    set(kit kit_dos_lto)
    if(ARG_KIT_WITHOUT_INSERTION OR ARG_KIT_WITHOUT_NUMERIC)
      string(APPEND kit _without)
    endif()
    if(ARG_KIT_WITHOUT_INSERTION)
      string(APPEND kit _insertion)
    endif()
    if(ARG_KIT_WITHOUT_NUMERIC)
      string(APPEND kit _numeric)
    endif()
    if(ARG_OWN_KIT)
      get_target_property(kit_sources kit_dos SOURCES)
      get_target_property(kit_dir kit_dos SOURCE_DIR)
      set(kit ${target}_kit)
      add_library(${kit} OBJECT ${kit_sources})
      dos_compile_flags(${kit})
      target_include_directories(${kit} PRIVATE ${kit_dir})
      target_compile_options(${kit} PRIVATE -flto)
      set_target_properties(${kit} PROPERTIES DOS_KIT 1)
      if(ARG_KIT_WITHOUT_INSERTION)
        target_compile_definitions(${kit} PRIVATE KIT_INSERTION=0)
      endif()
      if(ARG_KIT_WITHOUT_NUMERIC)
        target_compile_definitions(${kit} PRIVATE KIT_NUMERIC_KEYS=0)
      endif()
    endif()
    target_compile_options(${target}_objects PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-flto>)
    set(graph ${DOS_OUTPUT_DIR}/${comname}.ltrans0.ltrans.ci)
    set(link ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -flto -flto-partition=one
             -dumpdir ${DOS_OUTPUT_DIR}/${comname}. -nostdlib -no-pie
             -Wl,-T,${script} -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,--emit-relocs
             -Wl,--build-id=none -Wl,-Map=${map} -o ${elf}
             $<TARGET_OBJECTS:dos_startup> ${program_objects} $<TARGET_OBJECTS:${kit}>
             $<TARGET_OBJECTS:${shared}> $<TARGET_FILE:platform_dos>)
    set(graphs ${graph})
    set(byproducts BYPRODUCTS ${graph})
  endif()
  list(APPEND check COMMAND ${DOS_STACK_CHECK} ${stack_options} ${elf} ${graphs}
       $<TARGET_OBJECTS:platform_dos>)
  add_custom_command(
    OUTPUT ${com} ${elf} ${map}
    ${byproducts}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OUTPUT_DIR}
    COMMAND ${link}
    ${check}
    COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${com}
    DEPENDS $<TARGET_OBJECTS:dos_startup> ${program_objects} $<TARGET_OBJECTS:${kit}>
            $<TARGET_OBJECTS:${shared}> $<TARGET_FILE:platform_dos> ${script}
            ${DOS_RESIDENT_CHECK} ${DOS_STACK_CHECK}
            dos_startup ${target}_objects ${kit} ${shared} platform_dos
    COMMENT "Linking ${comname}.COM"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${com})
endfunction()
