/*
 * Loads an add-in library at run time, looks up its exports, and drives the component objects it
 * creates. Opening the library also makes a first object, and later calls go to whichever object
 * is current. A call turns script arguments into variants, lets the component fill in results, and
 * copies those into plain text before the blocks behind them are freed. Teardown runs the other
 * way: objects first, the library last, since their code lives in it.
 */
#include "host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <charconv>
#include <cstdlib>
#include <memory>

using namespace velto;

namespace host {

namespace {

// The dynamic loader of the system, as the platform uses it.
#if defined(_WIN32)
void* loadLibrary(const std::string& path, std::string& reason) {
    // LoadLibraryW takes UTF-16, so a path that cannot be converted is refused with a reason of
    // its own before the system is asked.
    const std::optional<WideString> widePath = tryUtf8ToWide(path);
    if (!widePath) {
        reason = "the path is not UTF-8";
        return nullptr;
    }
    HMODULE module = LoadLibraryW(widePath->c_str());
    if (module == nullptr) {
        reason = "LoadLibrary error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}
void* librarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void unloadLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* loadLibrary(const std::string& path, std::string& reason) {
    // RTLD_NOW resolves the library's undefined functions during loading, so a missing dependency
    // fails here with a reason and not in the middle of a later call. RTLD_LOCAL keeps its symbols
    // from serving libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message once read, so it is called once and kept. It may return null,
        // which must not reach std::string.
        const char* text = dlerror();
        reason = text != nullptr ? text : "unknown reason";
    }
    return handle;
}
void* librarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}
void unloadLibrary(void* library) {
    dlclose(library);
}
#endif

// Copies the text, so the result outlives the component's block. No length is given, so the text
// must end with a zero; null becomes an empty string.
std::string fromHost(const WCHAR_T* text) {
    if (text == nullptr) {
        return {};
    }
    const std::optional<std::string> utf8 = tryWideToUtf8(WideStringView(text));
    return utf8 ? *utf8 : "(text that is not UTF-16)";
}

// Looks up one export and adds its name to `missing` when it is absent, so several failed lookups
// end up in one message, such as "GetClassNames, DestroyObject". The result may be null: check
// `missing` before calling through it.
template <typename Fn>
Fn exported(void* handle, const char* name, std::string& missing) {
    void* symbol = librarySymbol(handle, name);
    if (symbol == nullptr) {
        missing += missing.empty() ? name : std::string(", ") + name;
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

// A request for zero bytes takes one, because malloc(0) may return null and would look like a lack
// of memory. The block is recorded so that releaseAll can find it later.
bool HostMemory::AllocMemory(void** block, unsigned long bytes) {
    if (block == nullptr) {
        return false;
    }
    *block = std::malloc(bytes == 0 ? 1 : bytes);
    if (*block == nullptr) {
        return false;
    }
    blocks_.insert(*block);
    return true;
}

void HostMemory::FreeMemory(void** block) {
    if (block == nullptr || *block == nullptr) {
        return;
    }
    // Only blocks recorded by this manager are freed; for an unknown pointer the caller's variable
    // is just set to null.
    if (blocks_.erase(*block) > 0) {
        std::free(*block);
    }
    *block = nullptr;
}

// Pointers still held elsewhere dangle after this, so texts must be copied out first.
void HostMemory::releaseAll() {
    for (void* block : blocks_) {
        std::free(block);
    }
    blocks_.clear();
}

// The result owns its text and stays valid after the memory manager has released the variant's
// block.
Shown showVariant(const tVariant& value) {
    Shown shown;
    shown.type = value.vt;
    switch (value.vt) {
        case VTYPE_EMPTY:
            shown.text = "(empty)";
            break;
        case VTYPE_BOOL:
            shown.text = value.bVal ? "true" : "false";
            break;
        case VTYPE_I4:
            shown.text = std::to_string(value.lVal);
            break;
        case VTYPE_R8: {
            char text[64];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, so 0.1 prints as "0.1" in any locale.
            const auto [end, ec] = std::to_chars(text, text + sizeof text, value.dblVal);
            shown.text = ec == std::errc{} ? std::string(text, end) : "(number)";
            break;
        }
        case VTYPE_PWSTR: {
            if (value.pwstrVal == nullptr) {
                shown.text = "(no text)";
                break;
            }
            // Uses the stored length, so the text needs no terminating zero.
            const std::optional<std::string> utf8 =
                tryWideToUtf8(WideStringView(value.pwstrVal, value.wstrLen));
            shown.text = utf8 ? *utf8 : "(text that is not UTF-16)";
            break;
        }
        default:
            shown.text = "(value of type " + std::to_string(value.vt) + ")";
            break;
    }
    return shown;
}

std::unique_ptr<AddInLibrary> AddInLibrary::open(const std::string& path, std::string& error) {
    // The constructor is private, which rules out make_unique. Owning the object from the start
    // means that every early return below runs the destructor, which unloads whatever was loaded.
    std::unique_ptr<AddInLibrary> library(new AddInLibrary());
    std::string reason;
    library->handle_ = loadLibrary(path, reason);
    if (library->handle_ == nullptr) {
        error = "cannot load " + path + ": " + reason;
        return nullptr;
    }

    std::string missing;
    void* handle = library->handle_;
    const auto getClassNames = exported<GetClassNamesFn>(handle, "GetClassNames", missing);
    library->getClassObject_ = exported<GetClassObjectFn>(handle, "GetClassObject", missing);
    library->destroyObject_ = exported<DestroyObjectFn>(handle, "DestroyObject", missing);
    const auto setCapabilities =
        exported<SetPlatformCapabilitiesFn>(handle, "SetPlatformCapabilities", missing);
    // None of the exports is called until all four are known to exist.
    if (!missing.empty()) {
        error = path + " does not export " + missing;
        return nullptr;
    }

    setCapabilities(eAppCapabilities3);
    library->classNames_ = fromHost(getClassNames());
    // With names "A|B" this keeps "A". Without a separator, find returns npos and substr keeps the
    // whole string.
    library->firstClass_ = library->classNames_.substr(0, library->classNames_.find('|'));
    // A successful open always leaves current_ set, and the other methods use it without a check.
    if (!library->selectObject("main", error)) {
        return nullptr;
    }
    return library;
}

std::unique_ptr<AddInLibrary::Object> AddInLibrary::makeObject(const std::string& name,
                                                               std::string& error) {
    auto object = std::make_unique<Object>();
    object->name = name;
    const std::optional<WideString> className = tryUtf8ToWide(firstClass_);
    if (!className || getClassObject_(className->c_str(), &object->component) == 0 ||
        object->component == nullptr) {
        error = "GetClassObject(\"" + firstClass_ + "\") created no object";
        return nullptr;
    }
    IComponentBase* component = object->component;
    // The component receives addresses of members inside Object. They stay valid because Object
    // sits on the heap and only its unique_ptr moves into objects_.
    if (!component->Init(&object->connection) || !component->setMemManager(&object->memory)) {
        error = "the component refused the connection or the memory manager";
        destroyObject_(&object->component);
        return nullptr;
    }
    component->GetInfo();
    WCHAR_T* extension = nullptr;
    if (component->RegisterExtensionAs(&extension)) {
        // Shared by the whole library: a later object that registers an extension name replaces
        // the earlier one.
        extensionName_ = fromHost(extension);
    }
    // The name has been copied by now, so its block can go. FreeMemory does nothing if the pointer
    // is still null.
    object->memory.FreeMemory(reinterpret_cast<void**>(&extension));
    return object;
}

bool AddInLibrary::selectObject(const std::string& name, std::string& error) {
    for (const auto& object : objects_) {
        if (object->name == name) {
            current_ = object.get();
            return true;
        }
    }
    // On failure current_ is untouched, so calls keep going to the object selected before.
    std::unique_ptr<Object> made = makeObject(name, error);
    if (!made) {
        return false;
    }
    objects_.push_back(std::move(made));
    current_ = objects_.back().get();
    return true;
}

// Each component is shut down and destroyed while its connection and memory manager still exist,
// since both are members of the Object freed by clear(). After a failed open the list may be empty
// and the handle null.
AddInLibrary::~AddInLibrary() {
    for (const auto& object : objects_) {
        object->component->Done();
        destroyObject_(&object->component);
        object->memory.releaseAll();
    }
    objects_.clear();
    if (handle_ != nullptr) {
        unloadLibrary(handle_);
    }
}

void AddInLibrary::setLocale(const std::string& locale) {
    const std::optional<WideString> wide = tryUtf8ToWide(locale);
    // A locale that is not valid UTF-8 is ignored and the component keeps its current one.
    if (wide) {
        current_->component->SetLocale(wide->c_str());
    }
}

CallOutcome AddInLibrary::call(const std::string& method, const std::vector<Argument>& arguments) {
    CallOutcome outcome;
    const std::optional<WideString> name = tryUtf8ToWide(method);
    // A name that cannot be converted is treated like an unknown method: `found` stays false and
    // failed() reports true.
    const long number = name ? current_->component->FindMethod(name->c_str()) : -1;
    if (number < 0) {
        return outcome;
    }
    outcome.found = true;

    // Like the platform: the texts the host passes in belong to the host, the
    // ones the component writes back come from the memory manager.
    std::vector<WideString> texts;
    // Reserving keeps the strings in place. If the vector grew, short strings stored inside their
    // own objects would move, and pwstrVal pointers taken earlier would dangle.
    texts.reserve(arguments.size());
    std::vector<tVariant> params(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const Argument& argument = arguments[i];
        tVariant& param = params[i];
        switch (argument.kind) {
            case Argument::Kind::Text:
                texts.push_back(utf8ToWide(argument.text));
                param.vt = VTYPE_PWSTR;
                param.pwstrVal = texts.back().data();
                // Counts 16-bit units, without the terminating zero.
                param.wstrLen = static_cast<std::uint32_t>(texts.back().size());
                break;
            case Argument::Kind::Bool:
                param.vt = VTYPE_BOOL;
                param.bVal = argument.boolean;
                break;
            case Argument::Kind::Int:
                param.vt = VTYPE_I4;
                param.lVal = argument.integer;
                break;
            case Argument::Kind::Real:
                param.vt = VTYPE_R8;
                param.dblVal = argument.real;
                break;
            case Argument::Kind::Out:
                param.vt = VTYPE_EMPTY;
                // Remembers where the output sits: for Text, Out, Int, Out the list becomes 1, 3,
                // and the results are read from those positions after the call.
                outcome.outputIndex.push_back(i);
                break;
        }
    }

    tVariant returned{};
    returned.vt = VTYPE_EMPTY;
    const long count = static_cast<long>(params.size());
    tVariant* data = params.empty() ? nullptr : params.data();
    // A method without a return value leaves `returned` empty, so it shows as "(empty)" and cannot
    // set returnedFalse.
    if (current_->component->HasRetVal(number)) {
        outcome.callResult = current_->component->CallAsFunc(number, &returned, data, count);
    } else {
        outcome.callResult = current_->component->CallAsProc(number, data, count);
    }

    outcome.returned = showVariant(returned);
    outcome.returnedFalse = returned.vt == VTYPE_BOOL && !returned.bVal;
    for (std::size_t index : outcome.outputIndex) {
        outcome.outputs.push_back(showVariant(params[index]));
    }
    // Must come after the showVariant calls, which still read the component's blocks.
    current_->memory.releaseAll();
    return outcome;
}

// Lists both names of a method, for alias 0 and alias 1, as in "0 First / Second, 2 parameter(s),
// return value". The leading number is the one CallAsFunc and CallAsProc take.
std::vector<std::string> AddInLibrary::describeMethods() {
    std::vector<std::string> lines;
    const long methods = current_->component->GetNMethods();
    for (long i = 0; i < methods; ++i) {
        std::string line = std::to_string(i) + " " +
                           fromHost(current_->component->GetMethodName(i, 0)) + " / " +
                           fromHost(current_->component->GetMethodName(i, 1)) + ", " +
                           std::to_string(current_->component->GetNParams(i)) + " parameter(s)";
        if (current_->component->HasRetVal(i)) {
            line += ", return value";
        }
        lines.push_back(std::move(line));
    }
    // Safe for the lines only because fromHost has already copied the names.
    current_->memory.releaseAll();
    return lines;
}

}  // namespace host
