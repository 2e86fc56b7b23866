// A host for tests: loads the built add-in the way the platform does and calls
// it through the exports and the component's interfaces only.
//
//   AddIn addin = AddIn::loadFresh();   // own copy of the library: fresh library-wide state
//   auto r = addin.call("GetLastError", {Arg::out()});
//   r.ok, r.retInt(), r.text(0)
//
// Library-wide state (settings, last error) lives as long as the loaded library:
// AddIn::load() shares the one instance of the built file with every other test
// of the process, AddIn::loadFresh() loads a copy under a new name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/native_api.h"

namespace velto::test {

// The platform's text: UTF-16 units of WCHAR_T (char16_t on Linux, wchar_t on
// Windows). A test writes a host text as u"Касса"_host and keeps it in a
// HostString; nothing casts between char16_t and wchar_t.
using HostString = std::basic_string<WCHAR_T>;
using HostView = std::basic_string_view<WCHAR_T>;

// Test-side text conversion, written independently of the add-in's converter so
// that a fault in one is not hidden by the same fault in the other.
HostString toUtf16(std::string_view utf8);
std::string toUtf8(HostView utf16);
HostString hostText(const WCHAR_T* text);  // up to the terminating zero

// ---- The host's memory manager: keeps every block it hands out until it dies.
class MemoryManager final : public IMemoryManager {
  public:
    enum class Mode { Normal, Fail, ThrowStd, ThrowOther };
    struct Block {
        void* data;
        unsigned long bytes;
    };

    MemoryManager() = default;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;
#if defined(_WIN32)
    ~MemoryManager();
    // How the platform's own objects die; the add-in never calls it on ours.
    void* msvcDeletingDestructor(unsigned int) override {
        return this;
    }
#else
    ~MemoryManager() override;
#endif

    bool ADDIN_API AllocMemory(void** block, unsigned long bytes) override;
    void ADDIN_API FreeMemory(void** block) override;

    void setMode(Mode mode) { mode_ = mode; }
    const std::vector<Block>& blocks() const { return blocks_; }
    std::size_t refused() const { return refused_; }
    std::size_t freed() const { return freed_; }
    bool owns(const void* data) const;

  private:
    Mode mode_ = Mode::Normal;
    std::vector<Block> blocks_;
    std::size_t refused_ = 0;
    std::size_t freed_ = 0;
};

// ---- The host connection: records what the add-in asks of it.
class Connection final : public IAddInDefBase {
  public:
#if defined(_WIN32)
    void* msvcDeletingDestructor(unsigned int) override {
        return this;
    }
#endif
    bool ADDIN_API AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) override {
        return true;
    }
    bool ADDIN_API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override {
        return false;
    }
    bool ADDIN_API Write(WCHAR_T*, tVariant*) override {
        return false;
    }
    bool ADDIN_API RegisterProfileAs(WCHAR_T*) override {
        return false;
    }
    bool ADDIN_API SetEventBufferDepth(long depth) override;
    long ADDIN_API GetEventBufferDepth() override {
        return depth_;
    }
    bool ADDIN_API ExternalEvent(WCHAR_T*, WCHAR_T*, WCHAR_T*) override {
        return false;
    }
    void ADDIN_API CleanEventBuffer() override {}
    bool ADDIN_API SetStatusLine(WCHAR_T*) override {
        return false;
    }
    void ADDIN_API ResetStatusLine() override {}

    const std::vector<long>& eventBufferDepthCalls() const {
        return depthCalls_;
    }

  private:
    long depth_ = 0;
    std::vector<long> depthCalls_;
};

// ---- One argument of a call, as the host builds it.
class Arg {
  public:
    static Arg text(std::string_view utf8);
    // Raw UTF-16 units (a zero is appended); wstrLen defaults to their number.
    static Arg units(HostString units, std::optional<std::uint32_t> wstrLen = std::nullopt);
    static Arg boolean(bool value);
    static Arg integer(std::int32_t value);
    static Arg real(double value);
    static Arg out();  // VTYPE_EMPTY, for an output parameter
    // A narrow text (VTYPE_PSTR): the bytes (a zero is appended); strLen defaults
    // to their number.
    static Arg narrow(std::string bytes, std::optional<std::uint32_t> strLen = std::nullopt);
    // The variant exactly as given, whatever its members hold: a host that
    // leaves garbage in the members its type code does not name.
    static Arg raw(const tVariant& variant);

  private:
    friend class AddIn;
    tVariant variant_{};
    std::shared_ptr<HostString> text_;    // keeps the host's text alive for the call
    std::shared_ptr<std::string> bytes_;  // the same for a narrow text
};

// ---- What a call left behind: the answer, the return value and the parameters.
struct CallResult {
    bool found = true;  // false when FindMethod did not know the name
    bool ok = false;    // CallAsFunc's own answer
    tVariant ret{};
    std::vector<tVariant> params;

    bool retBool() const;
    std::int32_t retInt() const;
    std::string retText() const;
    std::string text(std::size_t i) const;
    bool boolean(std::size_t i) const;
    std::int32_t integer(std::size_t i) const;
    std::uint16_t type(std::size_t i) const;
};

struct LastErrorInfo {
    std::int32_t code = 0;
    std::string text;
};

// The add-in the tests load: the one built beside them, or the one
// VELTO_TEST_ADDIN names, so that this build's host drives a build of another
// toolchain (the shipped one, built with another C++ library) as the platform
// would.
std::string addinPath();
bool addinFromAnotherBuild();

class AddIn {
  public:
    struct Options {
        bool init = true;           // Init with the connection
        bool memoryManager = true;  // setMemManager with the memory manager
    };

    // The built library itself, shared with every other AddIn of the process.
    static AddIn load(Options options);
    static AddIn load() { return load(Options{}); }
    // A copy of the built library under a new name: a new instance for the loader.
    static AddIn loadFresh(Options options);
    static AddIn loadFresh() { return loadFresh(Options{}); }

    AddIn(AddIn&&) noexcept;
    AddIn& operator=(AddIn&&) noexcept;
    ~AddIn();

    // A second component object of the same loaded library.
    AddIn anotherObject(Options options) const;
    AddIn anotherObject() const { return anotherObject(Options{}); }

    CallResult call(std::string_view name, std::initializer_list<Arg> args = {});
    CallResult call(long number, std::initializer_list<Arg> args = {});
    // The same through CallAsProc, as a host calls a method as a statement: `ok`
    // is CallAsProc's answer, `ret` stays empty.
    CallResult callAsProc(std::string_view name, std::initializer_list<Arg> args = {});
    // For a table of calls whose arguments are built case by case.
    CallResult callWith(std::string_view name, const std::vector<Arg>& args);
    long findMethod(std::string_view name);
    LastErrorInfo lastError();
    bool setParameter(std::string_view name, bool value);
    bool setParameter(std::string_view name, std::int32_t value);
    bool setParameter(std::string_view name, std::string_view value);
    bool setParameter(std::string_view name, const char* value) {
        return setParameter(name, std::string_view(value));
    }

    // The platform's view of the library and the object.
    GetClassNamesFn getClassNames() const;
    GetClassObjectFn getClassObject() const;
    DestroyObjectFn destroyObject() const;
    SetPlatformCapabilitiesFn setPlatformCapabilities() const;
    IComponentBase* object() const { return object_; }
    IInitDoneBase* initDone() const { return object_; }
    ILanguageExtenderBase* extender() const { return object_; }
    LocaleBase* locale() const { return object_; }

    MemoryManager& memory() { return *memory_; }
    Connection& connection() { return *connection_; }

  private:
    struct Library;
    AddIn(std::shared_ptr<Library> library, Options options);
    bool setParameterArg(std::string_view name, const Arg& value);
    CallResult invoke(long number, const std::vector<Arg>& args, bool asProc);

    std::shared_ptr<Library> library_;
    std::unique_ptr<MemoryManager> memory_;
    std::unique_ptr<Connection> connection_;
    IComponentBase* object_ = nullptr;
};

// ---- Each test in its own temporary folder, which TMPDIR (TMP and TEMP on
// Windows) points at, so the add-in's log lands there and can be read back.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& tempDir() const { return dir_; }
    std::string logText() const;
    // The messages of the log entries, without their date and version stamps.
    std::vector<std::string> logMessages() const;
    bool logHas(std::string_view message) const;

  private:
    std::filesystem::path dir_;
    std::vector<std::optional<std::string>> savedTemp_;
};

}  // namespace velto::test

// u"..."_host: the literal's UTF-16 units, embedded zeros included, as host text.
inline velto::test::HostString operator""_host(const char16_t* units, std::size_t count) {
    return velto::test::HostString(units, units + count);
}
