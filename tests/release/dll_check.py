#!/usr/bin/env python3
"""The Windows DLLs as the platform sees them, read from the files.

    dll_check.py VeltoAddInNative_64.dll VeltoAddInNative_32.dll

Both: only system DLLs among the imports (the compiler's libraries are inside),
and exactly the four exports under their plain names.

The x86 DLL, which no machine here can run: the component's table of virtual
functions, read from the file, has each interface at the offset the platform
reaches it by (+0, +4, +8) and in each slot the method the platform calls
there; every method returns popping its arguments as __stdcall does (ret $N,
N being 4 times its stack words with `this`), and the destructor placeholder
as the platform's thiscall destructor does (ret $4, its flags).
"""
import re
import struct
import subprocess
import sys

EXPORTS = {"GetClassNames", "GetClassObject", "DestroyObject", "SetPlatformCapabilities"}
# What Windows itself provides; nothing of the toolchain (libstdc++-6.dll,
# libgcc_s_*.dll, libwinpthread-1.dll) may appear.
SYSTEM_DLLS = {
    "kernel32.dll", "msvcrt.dll", "ws2_32.dll", "bcrypt.dll", "advapi32.dll", "crypt32.dll",
    "iphlpapi.dll", "secur32.dll", "user32.dll", "shell32.dll", "ole32.dll", "ntdll.dll",
    "normaliz.dll", "wldap32.dll", "ucrtbase.dll",
}

# The platform's table per interface, in slot order: the method and the bytes
# it takes from the stack with `this`. Slot 0 is the destructor placeholder.
PLACEHOLDER = ("msvcDeletingDestructor", 4)
INTERFACES = [
    ("IInitDoneBase", 0, [PLACEHOLDER, ("Init", 8), ("setMemManager", 8), ("GetInfo", 4),
                          ("Done", 4)]),
    ("ILanguageExtenderBase", 4, [
        PLACEHOLDER, ("RegisterExtensionAs", 8), ("GetNProps", 4), ("FindProp", 8),
        ("GetPropName", 12), ("GetPropVal", 12), ("SetPropVal", 12), ("IsPropReadable", 8),
        ("IsPropWritable", 8), ("GetNMethods", 4), ("FindMethod", 8), ("GetMethodName", 12),
        ("GetNParams", 8), ("GetParamDefValue", 16), ("HasRetVal", 8), ("CallAsProc", 16),
        ("CallAsFunc", 20)]),
    ("LocaleBase", 8, [PLACEHOLDER, ("SetLocale", 8)]),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def objdump(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def imports_and_exports(tool, dll):
    text = objdump(tool, "-p", dll)
    imports = set(re.findall(r"DLL Name: (\S+)", text))
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    exports = set(re.findall(r"^\s+\[\s*\d+\] (\S+)$", table[1], re.M)) if len(table) == 2 else set()
    return imports, exports


class Image:
    """Sections and symbols of a PE file, addresses as loaded at its image base."""

    def __init__(self, tool, path):
        self.data = open(path, "rb").read()
        pe = struct.unpack_from("<I", self.data, 60)[0]
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        self.base = struct.unpack_from("<I" if magic == 0x10B else "<Q", self.data,
                                       optional + (28 if magic == 0x10B else 24))[0]
        self.sections = []
        for i in range(sections):
            entry = optional + optional_size + 40 * i
            _, size, rva, raw_size, raw = struct.unpack_from("<8sIIII", self.data, entry)
            self.sections.append((self.base + rva, max(size, raw_size), raw))
        self.symbols = {}
        # Every start, also of the local functions that several object files
        # name alike (one copy each of a static template clone): the name
        # keeps one address, and a function would seem to run on into the next.
        starts = set()
        for m in re.finditer(r"\(sec\s+(\d+)\).*?0x([0-9a-f]+) (\S+)$",
                             objdump(tool, "-t", path), re.M):
            section = int(m.group(1))
            if 1 <= section <= len(self.sections):
                address = self.sections[section - 1][0] + int(m.group(2), 16)
                self.symbols[m.group(3)] = address
                starts.add(address)
        self.starts = sorted(starts)
        self.names = {}
        for name, address in self.symbols.items():
            self.names.setdefault(address, name)

    def words(self, address, count):
        for start, size, raw in self.sections:
            if start <= address < start + size:
                return struct.unpack_from("<%di" % count, self.data, raw + address - start)
        raise ValueError("address %#x is in no section" % address)

    def end_of(self, address):
        later = [a for a in self.starts if a > address]
        return later[0] if later else address + 4096


def method_of(symbol):
    """The method a symbol of the component implements (its own or a thunk)."""
    m = re.match(r"_+(?:ZThn\d+_N|ZN)5velto9innNative(\d+)", symbol or "")
    if not m:
        return None
    length = int(m.group(1))
    return symbol[m.end():m.end() + length]


def returns_of(tool, dll, image, address, seen):
    """The `ret` operands of the code at `address`, of its cold part and of the
    component's functions it jumps on to."""
    if address in seen:
        return []
    seen.add(address)
    name = image.names.get(address, "")
    pieces = [address]
    if name + ".cold" in image.symbols:
        pieces.append(image.symbols[name + ".cold"])
    found = []
    for start in pieces:
        code = objdump(tool, "-d", "--no-show-raw-insn", "--start-address=%#x" % start,
                       "--stop-address=%#x" % image.end_of(start), dll)
        for line in code.splitlines():
            ret = re.search(r"\tret\s*(\$0x[0-9a-f]+)?\s*$", line)
            if ret:
                found.append(int(ret.group(1)[3:], 16) if ret.group(1) else 0)
            jump = re.search(r"\tjmp\s+([0-9a-f]+) <([^>+]+)>", line)
            if jump and method_of(jump.group(2)) and int(jump.group(1), 16) in image.names:
                found += returns_of(tool, dll, image, int(jump.group(1), 16), seen)
    return found


def check_x86_slots(tool, dll):
    image = Image(tool, dll)
    vtable = image.symbols.get("__ZTVN5velto9innNativeE")
    check(vtable is not None, "the x86 DLL has the component's virtual table")
    if vtable is None:
        return
    # One group per base: the offset from the base back to the whole object, the
    # type's info, the slots. The first group, shared with IInitDoneBase, goes on
    # with the component's own entries; the other bases' groups follow it.
    words = image.words(vtable, 64)
    typeinfo = words[1]
    for interface, offset, slots in INTERFACES:
        group = [i for i in range(len(words) - 1) if words[i] == -offset and words[i + 1] == typeinfo]
        check(group, "the virtual table has a group for %s at +%d" % (interface, offset))
        if not group:
            continue
        for slot, (method, pops) in enumerate(slots):
            address = words[group[0] + 2 + slot] & 0xFFFFFFFF
            symbol = image.names.get(address)
            check(method_of(symbol) == method,
                  "%s slot %d is %s, not %s" % (interface, slot, method, symbol))
            returns = returns_of(tool, dll, image, address, set())
            check(returns and all(r == pops for r in returns),
                  "%s::%s (slot %d) returns with ret $%d, found %s"
                  % (interface, method, slot, pops, returns))


def main(dll64, dll32):
    for dll, tool in ((dll64, "x86_64-w64-mingw32-objdump"), (dll32, "i686-w64-mingw32-objdump")):
        imports, exports = imports_and_exports(tool, dll)
        print("%s imports %s" % (dll, ", ".join(sorted(imports))))
        check(imports and all(i.lower() in SYSTEM_DLLS for i in imports),
              "%s imports only system DLLs: %s" % (dll, sorted(imports)))
        check(exports == EXPORTS, "%s exports exactly the four: %s" % (dll, sorted(exports)))
    check_x86_slots("i686-w64-mingw32-objdump", dll32)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    print("DLLs: %s" % ("FAILED" if failures else "ok"))
    sys.exit(1 if failures else 0)
