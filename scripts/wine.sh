# The Wine of the Windows checks (scripts/windows-checks, scripts/win32-checks);
# sourced, not run, after scripts/simulators.sh.
#
#   wine_start        the prefix (made on first use), one wineserver kept for
#                     the whole stage and the prefix's own services started
#   wine_stop         stops the server and every Wine process of the prefix
#   x86_checks        every test suite of the x86 build through ctest and the
#                     plain-C host with the x86 DLL, under 32-bit Wine; sets
#                     failed=1 when one fails
#
# One server for the stage: without it each program starts its own, and the
# prefix's services (services.exe, winedevice.exe, ...) with it, which inherit
# the program's output, so ctest waits for them to go away long after the test
# has ended. Started here, they inherit nothing of a test.

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wine32=$(command -v wine || echo /usr/lib/wine/wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=$PWD/build/wine
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No Mono, no Gecko: their installers would wait for someone to click.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A user with a Cyrillic name, so %TEMP% is C:\users\Иван\Temp\, and an English
# locale, whose ANSI code page has no Cyrillic letters: only the wide API finds
# that folder. Local time away from UTC, for the simulator and both builds.
export USER=Иван LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=MSK-3
temp="$WINEPREFIX/drive_c/users/$USER/Temp"

wine_start() {
  mkdir -p "$work"
  if [ ! -d "$temp" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    local started=$SECONDS
    "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || {
      cat "$work/wineboot.log" >&2
      return 1
    }
    "$wineserver" -w
    echo "-- the Wine prefix: $((SECONDS - started)) s"
  fi
  "$wineserver" -p </dev/null >/dev/null 2>&1
  "$wine" cmd /c exit </dev/null >"$work/services.log" 2>&1
}

wine_stop() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}

x86_checks() {
  # Where the kernel refuses i386 programs, scripts/bootstrap has handed them to
  # qemu-i386; a 32-bit Wine that still does not start is a failure, not a skip.
  if ! "$wine32" --version >/dev/null 2>&1; then
    echo "FAILED: 32-bit Wine does not start ($wine32 --version); see scripts/i386-emulation"
    failed=1
    return
  fi
  local started=$SECONDS
  echo "-- every test suite, x86 (32-bit Wine)"
  cmake --build --preset win32 -j "$jobs"
  ctest --preset win32 -j "$jobs" || failed=1
  echo "-- the plain-C host, x86"
  start_sim "$work/runs/c_host32-register.log"
  "$wine32" build/win32/tests/c_host.exe "$PWD/build/win32/VeltoAddInNative_32.dll" "$sim_url" ||
    failed=1
  stop_sims
  echo "-- the x86 DLL under 32-bit Wine: $((SECONDS - started)) s"
}
