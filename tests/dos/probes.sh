#!/usr/bin/env bash
# probes.sh SCENARIO: the test bench's own DOS programs and DOSBox set-up,
# checked before the scenarios rely on them.
source "$(dirname "$0")/bench.sh"

# DOS and BIOS output both reach the screen; only DOS output is redirected.
scenario_screen_and_redirection() {
  bench_new
  bench_batch HELLO 'HELLO > OUT.TXT'
  bench_run
  expect_screen <<EOT
Hello through DOS
Hello through the BIOS
Hello through the BIOS
EOT
  expect_file OUT.TXT <<< 'Hello through DOS'
}

# HOOKTSR hooks INT 21h (every call through its previous handler and back),
# programs work under it, and its removal gives all memory back.
scenario_second_resident_hook() {
  bench_new
  bench_batch 'MEMPROBE > M1.TXT' HOOKTSR 'MEMPROBE > M2.TXT' HELLO 'HOOKTSR /U' 'HOOKTSR /U' \
              'MEMPROBE > M3.TXT'
  bench_run
  expect_screen <<EOT
HOOKTSR installed
Hello through DOS
Hello through the BIOS
HOOKTSR removed
HOOKTSR is not the first INT 21h handler
EOT
  local free
  free=$(probe_value M1.TXT FREE)
  [ "$(probe_value M2.TXT FREE)" -lt "$free" ] || fail "HOOKTSR did not stay resident"
  [ "$(probe_value M3.TXT FREE)" == "$free" ] || fail "HOOKTSR's memory not given back"
  tr -d '\r' < "$BENCH_DIR/M2.TXT" | grep -q '^MCB .* HOOKTSR$' || fail "no HOOKTSR block"
}

# A key put into the BIOS buffer is read by the next program.
scenario_key_stuffer() {
  bench_new
  bench_batch 'KEYSTUF 316E' 'choice /c:yn Answer' 'if errorlevel 2 echo got n' \
              'KEYSTUF 1579' 'choice /c:yn Answer' 'if not errorlevel 2 echo got y'
  bench_run
  # CHOICE ends its line only after the answer.
  expect_screen <<EOT
Answer [Y,N]?Ngot n
Answer [Y,N]?Ygot y
EOT
}

# The disk image paths of the bench: files go in with mtools, DOS writes on
# the hard-disk image (C:) and the floppy image (A:), the results come out.
scenario_disk_image() {
  bench_new
  local image=$BENCH_DIR/hd.img floppy=$BENCH_DIR/fl.img
  make_hd_image "$image"
  make_floppy_image "$floppy"
  bench_batch 'MEMPROBE > M.TXT' 'HELLO' 'A:' 'C:\HELLO > OUT.TXT' 'C:'
  img mcopy "$image" "$DOS_BIN/MEMPROBE.COM" "$DOS_BIN/HELLO.COM" "$BENCH_DIR/RUN.BAT" ::/
  bench_run -i "$image" -a "$floppy"
  flop mcopy "$floppy" ::/OUT.TXT "$BENCH_DIR/OUT.TXT"
  expect_file OUT.TXT <<< 'Hello through DOS'
  expect_screen <<EOT
Hello through DOS
Hello through the BIOS
Hello through the BIOS
EOT
  img mcopy "$image" ::/M.TXT "$BENCH_DIR/M.TXT"
  [ -n "$(probe_value M.TXT FREE)" ] || fail "no memory figure written on the image"
}

bench_main "$@"
