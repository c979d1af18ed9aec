# add_dos_com(<target> <COMNAME> [LINKER_SCRIPT <file>] SOURCES <src>...)
# builds ${DOS_OUTPUT_DIR}/<COMNAME>.COM, a flat real-mode .COM file, from the
# given sources plus the DOS start-up code and platform backend.
function(add_dos_com target comname)
  message(STATUS "add_dos_com: DOS toolchain not yet in place, skipping ${comname}.COM")
endfunction()
