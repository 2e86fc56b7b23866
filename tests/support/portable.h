// What the tests need of the system, the same on every target: the
// environment, temporary folders, the process id, local time and loading a
// library. Tests use these in place of setenv, mkdtemp, getpid, localtime_r and
// dlopen, which a Windows build does not have.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace velto::test {

#if defined(_WIN32)
inline std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), bytes,
                        nullptr, nullptr);
    return utf8;
}
#endif

// ---- A pause of the calling thread, in place of std::this_thread::sleep_for:
// the x86 Windows build has a 64-bit time_t, and Debian's MinGW threads library,
// which sleep_for hands its timespec to, reads a 32-bit one, so there a pause of
// 400 ms took none and one of 1.5 s took one second.
inline void pause(std::chrono::microseconds length) {
#if defined(_WIN32)
    Sleep(static_cast<DWORD>((length.count() + 999) / 1000));
#else
    std::this_thread::sleep_for(length);
#endif
}

// ---- The environment, in UTF-8. On Windows both the C runtime's copy and the
// system's (which GetTempPathW reads) change.
inline std::optional<std::string> getEnv(const char* name) {
#if defined(_WIN32)
    const std::wstring wideName = widen(name);
    const DWORD units = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (units == 0) {
        return std::nullopt;
    }
    std::wstring value(units, L'\0');
    const DWORD written = GetEnvironmentVariableW(wideName.c_str(), value.data(), units);
    value.resize(written);
    return narrow(value);
#else
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
#endif
}

inline void setEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
    const std::wstring wideName = widen(name);
    const std::wstring wideValue = widen(value);
    SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
    _wputenv_s(wideName.c_str(), wideValue.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnv(const char* name) {
#if defined(_WIN32)
    const std::wstring wideName = widen(name);
    SetEnvironmentVariableW(wideName.c_str(), nullptr);
    _wputenv_s(wideName.c_str(), L"");
#else
    ::unsetenv(name);
#endif
}

// The variables the add-in takes its temporary folder (and so its log's folder)
// from: TMPDIR on Linux; TMP, then TEMP on Windows (GetTempPathW).
#if defined(_WIN32)
inline constexpr const char* kTempFolderVariables[] = {"TMP", "TEMP"};
#else
inline constexpr const char* kTempFolderVariables[] = {"TMPDIR"};
#endif

// The local time zone changes with TZ; the C runtime reads it again here.
inline void setTimeZone(const std::optional<std::string>& zone) {
    if (zone) {
        setEnv("TZ", *zone);
    } else {
        unsetEnv("TZ");
    }
#if defined(_WIN32)
    _tzset();
#else
    tzset();
#endif
}

inline std::tm localTime(std::time_t when) {
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &when);
#else
    localtime_r(&when, &parts);
#endif
    return parts;
}

inline long processId() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// A new, empty folder in `base` named prefix + random letters; empty on failure.
inline std::filesystem::path makeTempFolder(const std::filesystem::path& base,
                                            std::string_view prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               static_cast<unsigned long long>(processId())};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 10; ++i) {
            name += kLetters[random() % (sizeof kLetters - 1)];
        }
        std::error_code error;
        const std::filesystem::path folder = base / name;
        if (std::filesystem::create_directory(folder, error) && !error) {
            return folder;
        }
    }
    return {};
}

// A path as UTF-8 text, for the environment and messages.
inline std::string pathText(const std::filesystem::path& path) {
#if defined(_WIN32)
    return narrow(path.wstring());
#else
    return path.string();
#endif
}

// A path from its UTF-8 text (the add-in's paths, pathText's): on Windows a
// narrow path would be read in the ANSI code page.
inline std::filesystem::path pathOfText(const std::string& utf8) {
#if defined(_WIN32)
    return std::filesystem::path(widen(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

// The temporary folder as the tests see it (TMPDIR / TMP, else the system's).
inline std::filesystem::path systemTempFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path(".") : folder;
}

// ---- Loading a library by its path, as the platform does.
inline void* openLibrary(const std::filesystem::path& file, std::string& error) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryW(file.wstring().c_str());
    if (module == nullptr) {
        error = "LoadLibraryW failed with " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
#else
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = std::string("dlopen: ") + dlerror();
    }
    return handle;
#endif
}

inline void* librarySymbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

inline void closeLibrary(void* library) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

}  // namespace velto::test
