#!/usr/bin/env python3
"""The Windows x64 programs of the release set (register-sim.exe), read from
the files: only system DLLs among the imports (the compiler's libraries and
libqrencode are inside), so that a till with nothing installed runs them.

    program_check.py PROGRAM.exe...
"""
import sys

from dll_check import SYSTEM_DLLS, check, failures, imports_and_exports


def main(programs):
    for program in programs:
        imports, exports = imports_and_exports("x86_64-w64-mingw32-objdump", program)
        print("%s imports %s" % (program, ", ".join(sorted(imports))))
        check(imports and all(i.lower() in SYSTEM_DLLS for i in imports),
              "%s imports only system DLLs: %s" % (program, sorted(imports)))
        check(not exports, "%s exports nothing: %s" % (program, sorted(exports)))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
    print("programs: %s" % ("FAILED" if failures else "ok"))
    sys.exit(1 if failures else 0)
