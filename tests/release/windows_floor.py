#!/usr/bin/env python3
"""What the Windows binaries ask of Windows, function by function: every import
must exist on the oldest Windows the platform's supported releases run on,
Windows 7 SP1 / Server 2008 R2 (the same system DLLs, x86 and x64).

    windows_floor.py BINARY...

Lists the imports of each binary by DLL and function. A function known to come
with a later Windows fails with the version that brought it; any other function
that is not among those checked against Windows 7 fails too, until someone has
checked it and added it below: a missing import stops the platform's LoadLibrary
with nothing in the host's log but "failed to load", on the one system nobody
here runs. Then the check proves it can fail: it builds a small DLL that imports
a Windows 8 function and one nobody has checked, and both must be reported.
"""
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

FLOOR = "Windows 7 SP1"

# Every function the release set imports today, each looked up against what
# Windows 7's DLL of that name exports. Unmarked: there since XP / Server 2003
# or earlier; "Vista": since Vista / Server 2008; "x64": exported by the 64-bit
# kernel32 alone (forwarded to ntdll), since XP x64.
CHECKED = {
    "kernel32.dll": """
        AddVectoredExceptionHandler CloseHandle CreateEventA CreateSemaphoreA
        DeleteCriticalSection DuplicateHandle EnterCriticalSection FileTimeToSystemTime
        FormatMessageA FormatMessageW FreeLibrary GetCommandLineW GetConsoleOutputCP
        GetCurrentProcess GetCurrentProcessId GetCurrentThread GetCurrentThreadId
        GetHandleInformation GetLastError GetModuleHandleA GetModuleHandleExW GetModuleHandleW
        GetProcAddress GetProcessAffinityMask GetProcessTimes GetStartupInfoA
        GetSystemDirectoryA GetSystemTimeAdjustment GetSystemTimeAsFileTime GetTempPathW
        GetThreadContext GetThreadPriority GetThreadTimes GetTickCount InitializeCriticalSection
        IsDBCSLeadByteEx IsDebuggerPresent LeaveCriticalSection LoadLibraryA LoadLibraryW
        LocalFree MoveFileExW MultiByteToWideChar OpenProcess OutputDebugStringA
        QueryPerformanceCounter QueryPerformanceFrequency RaiseException ReleaseSemaphore
        RemoveVectoredExceptionHandler ResetEvent ResumeThread SetConsoleCtrlHandler
        SetConsoleOutputCP SetEvent SetLastError SetProcessAffinityMask SetSystemTime
        SetThreadContext SetThreadPriority SetUnhandledExceptionFilter Sleep SleepEx
        SuspendThread TlsAlloc TlsGetValue TlsSetValue TryEnterCriticalSection
        VerSetConditionMask VerifyVersionInfoW VirtualProtect VirtualQuery
        WaitForMultipleObjects WaitForSingleObject WaitForSingleObjectEx WideCharToMultiByte
        RtlCaptureContext
        AcquireSRWLockExclusive ReleaseSRWLockExclusive InitializeCriticalSectionEx GetTickCount64
        RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind __C_specific_handler
    """,
    "msvcrt.dll": """
        ___lc_codepage_func ___mb_cur_max_func __getmainargs __initenv __iob_func
        __mb_cur_max __set_app_type __setusermatherr _access _acmdln _amsg_exit _assert
        _beginthreadex _cexit _close _commode _endthreadex _errno _fdopen _filelengthi64
        _fileno _fmode _fstat64 _gmtime64 _initterm _iob _localtime64 _lock _lseeki64
        _mktime64 _onexit _read _setjmp _setjmp3 _setmode _strdup _stricmp _sys_errlist
        _sys_nerr _time64 _ultoa _unlock _wfopen _wfsopen _write abort atoi calloc exit
        fclose ferror fflush fgetc fgetpos fopen fprintf fputc fputs fread free fseek
        fsetpos ftell fwrite getc getwc isalpha islower isspace isupper iswctype isxdigit
        localeconv longjmp malloc memchr memcmp memcpy memmove memset printf putc putwc
        realloc setlocale setvbuf signal strchr strcmp strcoll strcpy strcspn strerror
        strftime strlen strncmp strncpy strpbrk strrchr strspn strstr strtol strtoul
        strxfrm tolower towlower towupper ungetc ungetwc vfprintf wcscoll wcsftime wcslen
        wcstombs wcsxfrm
    """,
    "ws2_32.dll": """
        WSACleanup WSACloseEvent WSACreateEvent WSAEnumNetworkEvents WSAEventSelect
        WSAGetLastError WSAIoctl WSAResetEvent WSASetEvent WSASetLastError WSASocketW
        WSAStartup WSAWaitForMultipleEvents __WSAFDIsSet accept bind closesocket connect
        freeaddrinfo getaddrinfo getnameinfo getpeername getsockname getsockopt htonl htons
        ioctlsocket listen ntohs recv select send setsockopt shutdown socket
        inet_ntop inet_pton
    """,
    "bcrypt.dll": "BCryptGenRandom",  # Vista
    "shell32.dll": "CommandLineToArgvW",
}
CHECKED = {dll: set(names.split()) for dll, names in CHECKED.items()}

# Functions of the system DLLs that came after Windows 7, with the version
# that brought them: what a newer MinGW-w64, curl or winpthread is known to
# reach for when built for a newer Windows. Named here so that the failure
# says why rather than "not checked".
NEWER = {
    "Windows 8": """
        GetSystemTimePreciseAsFileTime CreateFile2 CopyFile2 GetCurrentThreadStackLimits
        WaitOnAddress WakeByAddressSingle WakeByAddressAll InitializeSynchronizationBarrier
        EnterSynchronizationBarrier DeleteSynchronizationBarrier CreateFileMappingFromApp
        MapViewOfFileFromApp GetOverlappedResultEx PrefetchVirtualMemory
        GetProcessMitigationPolicy SetProcessMitigationPolicy GetFirmwareType
        GetCurrentPackageId GetCurrentPackageFullName GetPackageFamilyName
        SetThreadInformation GetThreadInformation SetProcessInformation GetProcessInformation
        SetDefaultDllDirectories AddDllDirectory RemoveDllDirectory
        GetAddrInfoExCancel GetAddrInfoExOverlappedResult BCryptKeyDerivation
    """,
    "Windows 8.1": "DiscardVirtualMemory OfferVirtualMemory ReclaimVirtualMemory",
    "Windows 10": """
        SetThreadDescription GetThreadDescription VirtualAlloc2 MapViewOfFile3
        QueryInterruptTime QueryInterruptTimePrecise QueryUnbiasedInterruptTimePrecise
        GetSystemCpuSetInformation SetThreadSelectedCpuSets IsWow64Process2 BCryptHash
    """,
    "Windows 11": "GetTempPath2A GetTempPath2W",
}
NEWER = {name: version for version, names in NEWER.items() for name in names.split()}
# Whole DLLs that Windows 7 lacks: the universal C runtime (an optional update
# there) and the API sets, whose names resolve only on later systems.
NEWER_DLLS = (("ucrtbase.dll", "the universal C runtime (Windows 10)"),
              ("api-ms-win-", "an API set (Windows 8)"))

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def objdump_for(binary):
    data = Path(binary).read_bytes()
    pe = struct.unpack_from("<I", data, 60)[0]
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    return "i686-w64-mingw32-objdump" if machine == 0x14C else "x86_64-w64-mingw32-objdump"


def imports(binary):
    """{dll (lower case): [function, ...]}, an import by ordinal as "#N"."""
    text = subprocess.run([objdump_for(binary), "-p", binary], check=True, capture_output=True,
                          text=True).stdout
    table = text.split("The Import Tables", 1)[-1].split("The Export Tables", 1)[0]
    found, dll = {}, None
    for line in table.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1).lower()
            found.setdefault(dll, [])
            continue
        entry = re.match(r"\s+[0-9a-f]+\s+(\d+)\s+(\S+)\s*$", line)
        if dll and entry:
            name = entry.group(2)
            found[dll].append("#%d" % int(entry.group(1)) if name == "<none>" else name)
    return found


def problems(binary, listing):
    """What keeps the binary of these imports from loading on the floor."""
    found = []
    for dll, functions in sorted(listing.items()):
        newer = [why for prefix, why in NEWER_DLLS if dll.startswith(prefix)]
        if newer:
            found.append("%s imports %s, %s, which %s lacks" % (binary, dll, newer[0], FLOOR))
            continue
        for function in functions:
            if function in NEWER:
                found.append("%s imports %s!%s, which came with %s" % (binary, dll, function,
                                                                      NEWER[function]))
            elif function not in CHECKED.get(dll, ()):
                found.append("%s imports %s!%s, not checked against %s (look it up, then add it "
                             "to CHECKED in %s)" % (binary, dll, function, FLOOR,
                                                    Path(__file__).name))
    return found


def check_binary(binary):
    listing = imports(binary)
    check(listing, "%s: objdump lists imports" % binary)
    for dll, functions in sorted(listing.items()):
        # A function can be imported in more than one table of the same DLL.
        names = sorted(set(functions))
        print("%s: %s (%d): %s" % (Path(binary).name, dll, len(names), " ".join(names)))
    for problem in problems(binary, listing):
        check(False, problem)


PROBE = r"""
#include <windows.h>
__declspec(dllexport) unsigned long long probe(void) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return now.dwLowDateTime + GetTickCount() + (unsigned long long)GetActiveProcessorCount(0);
}
"""


def check_the_check():
    """A DLL that imports a Windows 8 function and an unchecked one fails on both."""
    with tempfile.TemporaryDirectory() as folder:
        source, dll = Path(folder, "probe.c"), Path(folder, "probe.dll")
        source.write_text(PROBE)
        subprocess.run(["x86_64-w64-mingw32-gcc", "-shared", "-O1", "-o", str(dll), str(source)],
                       check=True)
        found = problems(str(dll), imports(str(dll)))
    check(any("GetSystemTimePreciseAsFileTime, which came with Windows 8" in f for f in found),
          "the check names a Windows 8 function as such: %s" % found)
    check(any("GetActiveProcessorCount, not checked" in f for f in found),
          "the check refuses a function nobody checked: %s" % found)
    check(not any("GetTickCount," in f for f in found),
          "the check passes a function checked against %s: %s" % (FLOOR, found))


def main(binaries):
    for binary in binaries:
        check_binary(binary)
    check_the_check()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
    print("imports on %s: %s" % (FLOOR, "FAILED" if failures else "ok"))
    sys.exit(1 if failures else 0)
