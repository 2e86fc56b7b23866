#!/usr/bin/env python3
"""The add-in archive as the platform reads it.

    archive_check.py ARCHIVE C_HOST ADDIN_HOST

Unpacks the archive; MANIFEST.XML and INFO.XML must parse; every component of
the manifest must name a file of the archive built for its system and
processor, one for each of the five; the Linux x86_64 binary is loaded from the unpacked archive by the plain-C
host and by the console host, and the name, version and ProgID of INFO.XML
must be what the loaded driver says of itself.
"""
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

BUNDLE = "{http://v8.1c.ru/8.2/addin/bundle}"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def machine_of(path):
    """("Windows" | "Linux", "i386" | "x86_64" | "ARM64") of a PE or ELF file, or None."""
    data = path.read_bytes()[:4096]
    if data[:4] == b"\x7fELF" and len(data) >= 20:
        machine = struct.unpack_from("<H", data, 18)[0]
        return "Linux", {3: "i386", 62: "x86_64", 183: "ARM64"}.get(machine,
                                                                         hex(machine))
    if data[:2] == b"MZ" and len(data) >= 64:
        pe = struct.unpack_from("<I", data, 60)[0]
        if data[pe:pe + 4] == b"PE\0\0":
            machine = struct.unpack_from("<H", data, pe + 4)[0]
            return "Windows", {0x14C: "i386", 0x8664: "x86_64"}.get(machine, hex(machine))
    return None


def main(archive, c_host, addin_host):
    with tempfile.TemporaryDirectory(prefix="velto-archive-") as folder:
        root = Path(folder)
        with zipfile.ZipFile(archive) as z:
            z.extractall(root)

        manifest = ET.parse(root / "MANIFEST.XML").getroot()
        check(manifest.tag == BUNDLE + "bundle", "MANIFEST.XML is a bundle: " + manifest.tag)
        components = manifest.findall(BUNDLE + "component")
        targets = set()
        for c in components:
            os_name, arch, path = c.get("os"), c.get("arch"), c.get("path") or ""
            targets.add((os_name, arch))
            check(c.get("type") == "native", path + ": type native")
            binary = root / path
            check(binary.is_file(), path + " is in the archive")
            if binary.is_file():
                check(machine_of(binary) == (os_name, arch),
                      "%s is built for %s %s, not %s" % (path, os_name, arch, machine_of(binary)))
        check(len(components) == 5 and targets == {("Windows", "i386"), ("Windows", "x86_64"),
                                                    ("Linux", "i386"), ("Linux", "x86_64"),
                                                    ("Linux", "ARM64")},
              "one component per binary: %s" % sorted(targets, key=str))

        info = ET.parse(root / "INFO.XML").getroot()
        check(info.tag == "drivers", "INFO.XML lists drivers")
        driver = info.find("component")
        check(driver is not None, "INFO.XML has the component")
        if driver is None:
            return

        # The hosts given are this machine's: they load the Linux x86_64 binary.
        linux = [c.get("path") for c in components
                 if c.get("os") == "Linux" and c.get("arch") == "x86_64"]
        if not linux or not (root / linux[0]).is_file():
            return
        binary = str(root / linux[0])
        run = subprocess.run([c_host, binary], capture_output=True, text=True)
        check(run.returncode == 0, "the plain-C host loads the unpacked add-in:\n" + run.stdout)

        run = subprocess.run([addin_host, "--addin", binary, "call", "GetDescription", "out",
                              ";", "GetVersion"], capture_output=True, text=True)
        check(run.returncode == 0, "the console host calls the unpacked add-in:\n" + run.stdout)
        said = {
            "extension": re.search(r"extension (\S+)", run.stdout),
            "name": re.search(r'DriverDescription\s+Name = "([^"]*)"', run.stdout),
            "version": re.search(r'DriverVersion = "([^"]*)"', run.stdout),
            "property": re.search(r"GetVersion\n  CallAsFunc: true\n  return: (\S+)", run.stdout),
        }
        said = {k: (m.group(1) if m else None) for k, m in said.items()}
        check(driver.get("progid") == "AddIn." + str(said["extension"]),
              "ProgID %s for the extension %s" % (driver.get("progid"), said["extension"]))
        check(driver.get("type") == "KKT", "the driver is a cash register's")
        check(driver.get("name") == said["name"],
              "INFO.XML name %r, the driver's %r" % (driver.get("name"), said["name"]))
        check(driver.get("version") == said["version"] == said["property"],
              "INFO.XML version %s, the driver's %s and %s"
              % (driver.get("version"), said["version"], said["property"]))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    print("archive: %s" % ("FAILED" if failures else "ok"))
    sys.exit(1 if failures else 0)
