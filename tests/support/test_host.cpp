/*
 * Plays the add-in's host inside the test process. The library is loaded either once for the
 * process or as a private copy, and each AddIn pairs an object created from it with a memory
 * manager and a connection of its own. A call by name asks the object for the method's number,
 * hands it copies of the arguments' variants and returns those copies for typed reading. Texts the
 * add-in returns lie in the memory manager's blocks, so they must be read while that AddIn still
 * exists. The fixture at the end points the temporary-folder variables at a folder of its own and
 * reads the log from there.
 */
#include "test_host.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "portable.h"

namespace velto::test {

namespace fs = std::filesystem;

// ---- Text ---------------------------------------------------------------------
// The host's own converter on purpose, written apart from the add-in's: a fault
// in the add-in's conversion must not be hidden by making the tests' inputs and
// readings with the same code.

HostString toUtf16(std::string_view utf8) {
    HostString out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone decides the length, and the mask below keeps its payload bits. For
        // the bytes E2 82 AC the length is 3 and the value grows from 0x2 to 0x82 to 0x20AC.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Checked before the continuation bytes are read, so the loop below cannot run past the
        // end of the text.
        if (i + length > utf8.size()) {
            throw std::invalid_argument("cut UTF-8 sequence in a test text");
        }
        char32_t value = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
        for (int k = 1; k < length; ++k) {
            value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        // Values above 0xFFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
        // bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(static_cast<WCHAR_T>(0xD800 | (value >> 10)));
            out.push_back(static_cast<WCHAR_T>(0xDC00 | (value & 0x3FF)));
        } else {
            out.push_back(static_cast<WCHAR_T>(value));
        }
    }
    return out;
}

std::string toUtf8(HostView utf16) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t value = utf16[i];
        // Joins a surrogate pair: 0xD83D 0xDE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The inner ++i consumes the second unit, which the loop would otherwise encode again. A
        // high surrogate at the very end has no partner and takes the three-byte branch.
        if (value >= 0xD800 && value < 0xDC00 && i + 1 < utf16.size()) {
            value = 0x10000 + ((value - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        }
        if (value < 0x80) {
            out.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            // Six bits go into each continuation byte and the rest into the lead: U+041A splits
            // into 0x10 and 0x1A, which gives D0 9A.
            out.push_back(static_cast<char>(0xC0 | (value >> 6)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (value >> 12)));
            out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (value >> 18)));
            out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return out;
}

HostString hostText(const WCHAR_T* text) {
    // A null pointer counts as empty text, since building a string from it would be undefined.
    if (text == nullptr) {
        return {};
    }
    return HostString(text);
}

namespace {

std::string variantText(const tVariant& variant) {
    // A wrong type is recorded as a test failure and read as empty text, so the test runs on and
    // can report more.
    if (variant.vt != VTYPE_PWSTR) {
        ADD_FAILURE() << "expected a text variant, got type " << variant.vt;
        return {};
    }
    // Null is empty text and no failure. Input texts also read as empty after a call, because
    // invoke() clears their pointers.
    if (variant.pwstrVal == nullptr) {
        return {};
    }
    // The platform takes the length from wstrLen; the terminator must be there too.
    EXPECT_EQ(variant.pwstrVal[variant.wstrLen], u'\0') << "text without its terminating zero";
    return toUtf8(HostView(variant.pwstrVal, variant.wstrLen));
}

const tVariant& paramAt(const std::vector<tVariant>& params, std::size_t i) {
    // Throws where the wrong-type checks only record a failure: there is no variant a reference
    // could be returned to.
    if (i >= params.size()) {
        throw std::out_of_range("no such parameter in the call");
    }
    return params[i];
}

}  // namespace

// ---- Host objects -----------------------------------------------------------

MemoryManager::~MemoryManager() {
    // Frees what the add-in never gave back, which is the normal fate of its returned texts.
    // Pointers into these blocks, such as those in a CallResult, dangle from here on.
    for (const Block& block : blocks_) {
        std::free(block.data);
    }
}

bool ADDIN_API MemoryManager::AllocMemory(void** block, unsigned long bytes) {
    switch (mode_) {
        // The failure modes cover the ways an allocator can let its caller down: a refusal with a
        // null block, a standard exception, and a thrown int that only a handler for int or catch
        // (...) would stop. The throwing modes leave *block as it was.
        case Mode::Fail:
            ++refused_;
            *block = nullptr;
            return false;
        case Mode::ThrowStd:
            throw std::runtime_error("host allocator gave up");
        case Mode::ThrowOther:
            throw 42;
        case Mode::Normal:
            break;
    }
    // A request for zero bytes still allocates one, because malloc(0) may return null and look
    // like a failure. The block is recorded with the size that was asked for.
    void* data = std::malloc(bytes == 0 ? 1 : bytes);
    // Garbage, not zeros: a text copied without its terminator must show.
    std::memset(data, 0xA5, bytes == 0 ? 1 : bytes);
    blocks_.push_back({data, bytes});
    *block = data;
    return true;
}

// The add-in hands its texts over and never frees them; the one block it may
// give back is one it never handed over (the return value of a method called
// through CallAsProc). A block the host never gave out is a fault.
void ADDIN_API MemoryManager::FreeMemory(void** block) {
    const auto found = std::find_if(blocks_.begin(), blocks_.end(),
                                    [block](const Block& b) { return b.data == *block; });
    // The lookup goes by start address, so a null pointer, an address inside a block and a block
    // already freed are all reported here.
    if (found == blocks_.end()) {
        ADD_FAILURE() << "the add-in freed a block the host never handed out";
    } else {
        std::free(found->data);
        // The entry must go along with the memory: otherwise the destructor would free it again
        // and a second release would pass unnoticed.
        blocks_.erase(found);
        ++freed_;
    }
    *block = nullptr;
}

bool MemoryManager::owns(const void* data) const {
    for (const Block& block : blocks_) {
        // Only the start of a block still held counts; an address further inside it does not.
        if (block.data == data) {
            return true;
        }
    }
    return false;
}

bool ADDIN_API Connection::SetEventBufferDepth(long depth) {
    depth_ = depth;
    // The history keeps repeated values in order, while depth_ holds just the latest one.
    depthCalls_.push_back(depth);
    return true;
}

// ---- Arguments and results --------------------------------------------------

Arg Arg::text(std::string_view utf8) {
    return units(toUtf16(utf8));
}

Arg Arg::units(HostString units, std::optional<std::uint32_t> wstrLen) {
    Arg arg;
    // The buffer is shared so that its address survives copies of the Arg. The variant holds a
    // bare pointer, and characters kept inside the Arg itself could move when it is copied into
    // the argument vector.
    arg.text_ = std::make_shared<HostString>(std::move(units));
    arg.variant_.vt = VTYPE_PWSTR;
    arg.variant_.pwstrVal = arg.text_->data();
    // A given length overrides the real one, so a test can pass three units and announce two.
    // Without it the two agree.
    arg.variant_.wstrLen = wstrLen.value_or(static_cast<std::uint32_t>(arg.text_->size()));
    return arg;
}

Arg Arg::boolean(bool value) {
    Arg arg;
    arg.variant_.vt = VTYPE_BOOL;
    arg.variant_.bVal = value;
    return arg;
}

Arg Arg::integer(std::int32_t value) {
    Arg arg;
    arg.variant_.vt = VTYPE_I4;
    arg.variant_.lVal = value;
    return arg;
}

Arg Arg::real(double value) {
    Arg arg;
    arg.variant_.vt = VTYPE_R8;
    arg.variant_.dblVal = value;
    return arg;
}

Arg Arg::out() {
    // With neither buffer set, invoke() notes no input address for this argument, so a text the
    // add-in writes there stays readable.
    return Arg{};
}

Arg Arg::narrow(std::string bytes, std::optional<std::uint32_t> strLen) {
    Arg arg;
    arg.bytes_ = std::make_shared<std::string>(std::move(bytes));
    arg.variant_.vt = VTYPE_PSTR;
    arg.variant_.pstrVal = arg.bytes_->data();
    // The length counts bytes, not characters, and can be overridden as in units().
    arg.variant_.strLen = strLen.value_or(static_cast<std::uint32_t>(arg.bytes_->size()));
    return arg;
}

Arg Arg::raw(const tVariant& variant) {
    Arg arg;
    // Nothing is owned here: a pointer inside the variant must stay valid until the call is over.
    arg.variant_ = variant;
    return arg;
}

bool CallResult::retBool() const {
    EXPECT_EQ(ret.vt, VTYPE_BOOL) << "return value is not a boolean";
    // EXPECT_EQ does not stop the test, so the type is checked again and any other type reads as
    // false.
    return ret.vt == VTYPE_BOOL && ret.bVal;
}

std::int32_t CallResult::retInt() const {
    EXPECT_EQ(ret.vt, VTYPE_I4) << "return value is not an integer";
    return ret.lVal;
}

std::string CallResult::retText() const {
    return variantText(ret);
}

std::string CallResult::text(std::size_t i) const {
    return variantText(paramAt(params, i));
}

bool CallResult::boolean(std::size_t i) const {
    const tVariant& v = paramAt(params, i);
    EXPECT_EQ(v.vt, VTYPE_BOOL) << "parameter " << i << " is not a boolean";
    return v.bVal;
}

std::int32_t CallResult::integer(std::size_t i) const {
    const tVariant& v = paramAt(params, i);
    EXPECT_EQ(v.vt, VTYPE_I4) << "parameter " << i << " is not an integer";
    return v.lVal;
}

std::uint16_t CallResult::type(std::size_t i) const {
    // Expects nothing of the type, unlike the typed readers, so a test can inspect a parameter the
    // add-in may have left alone.
    return paramAt(params, i).vt;
}

// ---- The loaded library -----------------------------------------------------

struct AddIn::Library {
    // Closed by the destructor. The AddIns hold the Library through shared pointers, so it is
    // unloaded only after the last of them has let go.
    void* handle = nullptr;
    fs::path copyDir;  // set for a fresh copy, removed on unload
    GetClassNamesFn getClassNames = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    DestroyObjectFn destroyObject = nullptr;
    SetPlatformCapabilitiesFn setPlatformCapabilities = nullptr;

    explicit Library(const fs::path& file, fs::path dir = {}) : copyDir(std::move(dir)) {
        std::string error;
        handle = openLibrary(file, error);
        if (handle == nullptr) {
            throw std::runtime_error(error);
        }
        getClassNames = reinterpret_cast<GetClassNamesFn>(librarySymbol(handle, "GetClassNames"));
        getClassObject =
            reinterpret_cast<GetClassObjectFn>(librarySymbol(handle, "GetClassObject"));
        destroyObject = reinterpret_cast<DestroyObjectFn>(librarySymbol(handle, "DestroyObject"));
        setPlatformCapabilities = reinterpret_cast<SetPlatformCapabilitiesFn>(
            librarySymbol(handle, "SetPlatformCapabilities"));
        if (!getClassNames || !getClassObject || !destroyObject || !setPlatformCapabilities) {
            // The destructor does not run for an object whose constructor throws, so the handle is
            // closed by hand.
            closeLibrary(handle);
            throw std::runtime_error("the add-in lacks one of its four exports");
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        // Unloading comes first because Windows does not delete the file of a loaded library.
        closeLibrary(handle);
        if (!copyDir.empty()) {
            // The error code keeps remove_all from throwing out of a destructor; a folder left
            // behind does not fail the test.
            std::error_code ignored;
            fs::remove_all(copyDir, ignored);
        }
    }
};

std::string addinPath() {
    // Read once per process, so a later change of the variable has no effect.
    static const std::string path = getEnv("VELTO_TEST_ADDIN").value_or(VELTO_ADDIN_PATH);
    return path;
}

bool addinFromAnotherBuild() {
    // Compares the text of the paths, so another spelling of the same file counts as a different
    // build.
    return addinPath() != VELTO_ADDIN_PATH;
}

AddIn AddIn::load(Options options) {
    // Held for the whole process, so that its state really is shared by the tests.
    static const auto shared = std::make_shared<Library>(fs::path(addinPath()));
    return AddIn(shared, options);
}

AddIn AddIn::loadFresh(Options options) {
    // The loader hands back the library already in memory when asked for the same file. A copy
    // under its own path is what gives the test global state of its own.
    const fs::path dir = makeTempFolder(systemTempFolder(), "velto-addin-");
    if (dir.empty()) {
        throw std::runtime_error("cannot create a folder for a fresh copy of the add-in");
    }
    static std::atomic<int> counter{0};
    const fs::path built(addinPath());
    // The process id separates parallel test processes and the counter separates copies within
    // one: the second copy in process 4242 is named VeltoAddInNative_4242_2 plus the built file's
    // extension.
    const fs::path copy = dir / ("VeltoAddInNative_" + std::to_string(processId()) + "_" +
                                 std::to_string(++counter) + built.extension().string());
    fs::copy_file(built, copy);
    // Passing the folder on makes the Library remove it after unloading.
    return AddIn(std::make_shared<Library>(copy, dir), options);
}

AddIn::AddIn(std::shared_ptr<Library> library, Options options)
    : library_(std::move(library)),
      memory_(std::make_unique<MemoryManager>()),
      connection_(std::make_unique<Connection>()) {
    if (library_->getClassObject(VELTO_WIDE("VeltoAddInNative"), &object_) == 0 ||
        object_ == nullptr) {
        throw std::runtime_error("GetClassObject created no object");
    }
    // The add-in receives bare addresses of the connection and the memory manager. Both live on
    // the heap, so the addresses stay good when the AddIn is moved.
    if (options.init) {
        object_->Init(connection_.get());
    }
    if (options.memoryManager) {
        object_->setMemManager(memory_.get());
    }
}

AddIn::AddIn(AddIn&& other) noexcept
    : library_(std::move(other.library_)),
      memory_(std::move(other.memory_)),
      connection_(std::move(other.connection_)),
      object_(std::exchange(other.object_, nullptr)) {}

AddIn& AddIn::operator=(AddIn&& other) noexcept {
    if (this != &other) {
        // Takes over the present contents and destroys them at the end of the block, object before
        // library. Assigning library_ directly could unload the code while the old object still
        // needs it. The self-check matters because this step would empty the source as well.
        AddIn old(std::move(*this));
        library_ = std::move(other.library_);
        memory_ = std::move(other.memory_);
        connection_ = std::move(other.connection_);
        object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
}

AddIn::~AddIn() {
    // This body runs before the members are released, so the library, the memory manager and the
    // connection are all still there while the object is destroyed.
    if (object_ != nullptr && library_ != nullptr) {
        library_->destroyObject(&object_);
    }
}

AddIn AddIn::anotherObject(Options options) const {
    // Shares the loaded library, and with it any global state, but gets its own memory manager and
    // connection.
    return AddIn(library_, options);
}

GetClassNamesFn AddIn::getClassNames() const {
    // This pointer and the three below are valid only while the library stays loaded, so an AddIn
    // that uses it must be kept alive.
    return library_->getClassNames;
}
GetClassObjectFn AddIn::getClassObject() const {
    return library_->getClassObject;
}
DestroyObjectFn AddIn::destroyObject() const {
    return library_->destroyObject;
}
SetPlatformCapabilitiesFn AddIn::setPlatformCapabilities() const {
    return library_->setPlatformCapabilities;
}

long AddIn::findMethod(std::string_view name) {
    const HostString wide = toUtf16(name);
    return object_->FindMethod(wide.c_str());
}

CallResult AddIn::call(std::string_view name, std::initializer_list<Arg> args) {
    const long number = findMethod(name);
    // A negative number means an unknown name. The result is then marked as not found and no call
    // is made, so a misspelt name shows up as a failure of its own.
    if (number < 0) {
        ADD_FAILURE() << "the add-in does not know the method " << name;
        CallResult missing;
        missing.found = false;
        return missing;
    }
    return call(number, args);
}

CallResult AddIn::call(long number, std::initializer_list<Arg> args) {
    return invoke(number, std::vector<Arg>(args), false);
}

CallResult AddIn::callWith(std::string_view name, const std::vector<Arg>& args) {
    const long number = findMethod(name);
    if (number < 0) {
        ADD_FAILURE() << "the add-in does not know the method " << name;
        CallResult missing;
        missing.found = false;
        return missing;
    }
    return invoke(number, args, false);
}

CallResult AddIn::callAsProc(std::string_view name, std::initializer_list<Arg> args) {
    const long number = findMethod(name);
    if (number < 0) {
        ADD_FAILURE() << "the add-in does not know the method " << name;
        CallResult missing;
        missing.found = false;
        return missing;
    }
    // The return slot is not passed in this form, so ret keeps its initial value.
    return invoke(number, std::vector<Arg>(args), true);
}

CallResult AddIn::invoke(long number, const std::vector<Arg>& args, bool asProc) {
    CallResult result;
    std::vector<const void*> inputTexts;
    result.params.reserve(args.size());
    for (const Arg& arg : args) {
        // The add-in works on copies, so the caller's Arg keeps its original variant and can be
        // used again.
        result.params.push_back(arg.variant_);
        inputTexts.push_back(arg.text_ != nullptr    ? static_cast<const void*>(arg.text_->data())
                             : arg.bytes_ != nullptr ? static_cast<const void*>(arg.bytes_->data())
                                                     : nullptr);
    }
    // A call without arguments passes a null array and a count of zero.
    tVariant* params = result.params.empty() ? nullptr : result.params.data();
    const auto count = static_cast<long>(result.params.size());
    result.ok = asProc ? object_->CallAsProc(number, params, count)
                       : object_->CallAsFunc(number, &result.ret, params, count);
    // Input texts are not read back after the call; drop the dangling pointers.
    for (std::size_t i = 0; i < result.params.size(); ++i) {
        // An unchanged address means the add-in did not replace the text, and its buffer may
        // vanish with the caller's temporary Arg. A text it did write has another address and is
        // kept. Comparing pwstrVal covers narrow texts too, since both pointers share the
        // variant's union.
        if (inputTexts[i] != nullptr && result.params[i].pwstrVal == inputTexts[i]) {
            result.params[i].pwstrVal = nullptr;
        }
    }
    return result;
}

LastErrorInfo AddIn::lastError() {
    // The code arrives as the return value and the description through the first parameter.
    const CallResult r = call("GetLastError", {Arg::out()});
    return {r.retInt(), r.text(0)};
}

bool AddIn::setParameterArg(std::string_view name, const Arg& value) {
    const CallResult r = call("SetParameter", {Arg::text(name), value});
    // Reads the variant directly and not through retBool(), so a refusal or a return of another
    // type gives false without failing the test.
    return r.ok && r.ret.vt == VTYPE_BOOL && r.ret.bVal;
}

bool AddIn::setParameter(std::string_view name, bool value) {
    return setParameterArg(name, Arg::boolean(value));
}

bool AddIn::setParameter(std::string_view name, std::int32_t value) {
    return setParameterArg(name, Arg::integer(value));
}

bool AddIn::setParameter(std::string_view name, std::string_view value) {
    return setParameterArg(name, Arg::text(value));
}

// ---- Per-test temporary folder ----------------------------------------------

void TempDirTest::SetUp() {
    for (const char* name : kTempFolderVariables) {
        // Saved before anything is changed, in the order of kTempFolderVariables, because
        // TearDown() matches the two by index. An absent variable is kept as nullopt.
        savedTemp_.push_back(getEnv(name));
    }
    dir_ = makeTempFolder(systemTempFolder(), "velto-test-");
    // Ends SetUp() on failure, before the variables are redirected to an empty path.
    ASSERT_FALSE(dir_.empty()) << "cannot create the test's temporary folder";
    for (const char* name : kTempFolderVariables) {
        setEnv(name, pathText(dir_));
    }
}

void TempDirTest::TearDown() {
    for (std::size_t i = 0; i < savedTemp_.size(); ++i) {
        if (savedTemp_[i]) {
            setEnv(kTempFolderVariables[i], *savedTemp_[i]);
        } else {
            // A variable that was absent is removed again, not left behind as an empty one.
            unsetEnv(kTempFolderVariables[i]);
        }
    }
    savedTemp_.clear();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

std::string TempDirTest::logText() const {
    // Binary mode keeps the line ends as written, which is why logMessages() strips the CR. A log
    // that was never created reads as empty text.
    std::ifstream in(dir_ / "veltoAddInNativeLog.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> TempDirTest::logMessages() const {
    std::vector<std::string> messages;
    std::istringstream lines(logText());
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the Windows log ends its lines with CR LF
        }
        const auto stamp = line.find(" v.");
        if (stamp == std::string::npos) {
            continue;  // the date line of a two-line entry
        }
        // The search starts at the stamp, so earlier dashes do not count, and the first pair after
        // it ends the prefix: "p--q v.1--a--b" gives "a--b".
        const auto dashes = line.find("--", stamp);
        if (dashes != std::string::npos) {
            messages.push_back(line.substr(dashes + 2));
        }
    }
    return messages;
}

bool TempDirTest::logHas(std::string_view message) const {
    for (const std::string& line : logMessages()) {
        // The whole message must match; a part of it is not enough.
        if (line == message) {
            return true;
        }
    }
    return false;
}

}  // namespace velto::test
