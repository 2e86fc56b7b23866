// The platform's side of the boundary, for a console: loads the add-in through
// its four exports, creates the component object, hands it a connection and a
// memory manager, and calls its methods by name through CallAsFunc.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/host_values.h"
#include "platform/native_api.h"

namespace host {

using namespace velto;

// Hands out blocks with malloc and takes back every block it still holds when
// told to (after each call, once the results are printed) or when it dies.
class HostMemory final : public IMemoryManager {
  public:
    HostMemory() = default;
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;
    ~HostMemory() { releaseAll(); }

#if defined(_WIN32)
    // How the platform's own objects die; the add-in never calls it on ours.
    void* msvcDeletingDestructor(unsigned int) override {
        return this;
    }
#endif
    bool ADDIN_API AllocMemory(void** block, unsigned long bytes) override;
    void ADDIN_API FreeMemory(void** block) override;
    void releaseAll();

  private:
    std::set<void*> blocks_;
};

// The add-in only sets the event buffer depth; everything else is refused.
class HostConnection final : public IAddInDefBase {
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
    bool ADDIN_API SetEventBufferDepth(long depth) override {
        depth_ = depth;
        return true;
    }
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

  private:
    long depth_ = 0;
};

// One argument as the script gives it.
struct Argument {
    enum class Kind { Text, Bool, Int, Real, Out };
    Kind kind = Kind::Text;
    std::string text;  // Text: UTF-8
    bool boolean = false;
    std::int32_t integer = 0;
    double real = 0;
    std::string shown;  // how the script wrote it, for the echo
};

// A value the add-in left behind, already turned into text for printing.
struct Shown {
    std::uint16_t type = VTYPE_EMPTY;
    std::string text;
};

struct CallOutcome {
    bool found = false;       // FindMethod knew the name
    bool callResult = false;  // CallAsFunc's own answer
    Shown returned;
    bool returnedFalse = false;            // the return value is the boolean false
    std::vector<Shown> outputs;            // one per Out argument, in order
    std::vector<std::size_t> outputIndex;  // their parameter positions
    bool failed() const { return !found || !callResult || returnedFalse; }
};

class AddInLibrary {
  public:
    // Loads the library and creates its first component object, "main";
    // nullptr with the reason in `error` when any step fails.
    static std::unique_ptr<AddInLibrary> open(const std::string& path, std::string& error);
    ~AddInLibrary();
    AddInLibrary(const AddInLibrary&) = delete;
    AddInLibrary& operator=(const AddInLibrary&) = delete;

    const std::string& classNames() const { return classNames_; }
    const std::string& extensionName() const { return extensionName_; }

    // Calls go to the object of that name from now on; it is made (with a
    // connection and a memory manager of its own) on first use. False with the
    // reason when the add-in makes no object.
    bool selectObject(const std::string& name, std::string& error);
    const std::string& objectName() const { return current_->name; }

    void setLocale(const std::string& locale);
    CallOutcome call(const std::string& method, const std::vector<Argument>& arguments);
    // The method table as the object reports it, one line per method.
    std::vector<std::string> describeMethods();

  private:
    // One component object with the host's side of it.
    struct Object {
        std::string name;
        IComponentBase* component = nullptr;
        HostMemory memory;
        HostConnection connection;
    };

    AddInLibrary() = default;
    std::unique_ptr<Object> makeObject(const std::string& name, std::string& error);

    void* handle_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    DestroyObjectFn destroyObject_ = nullptr;
    std::string firstClass_;
    std::vector<std::unique_ptr<Object>> objects_;
    Object* current_ = nullptr;
    std::string classNames_;
    std::string extensionName_;
};

// A value in a form fit for one line or an indented block.
Shown showVariant(const tVariant& value);

}  // namespace host
