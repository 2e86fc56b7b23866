// The four exported entry points and the object they create.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "component/component.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::hostText;

using Exports = velto::test::TempDirTest;

#if defined(_WIN32)
// A DLL's imports and exports are read by tests/release/dll_check.py in the
// windows stage (objdump -p); nm and readelf read ELF files only.
TEST(ExportTable, TheDllIsReadByTheWindowsStage) {
    // Reports the test as skipped rather than passed, so the output shows that nothing was checked
    // here.
    GTEST_SKIP() << "ELF export and NEEDED checks; the DLL's are in tests/release/dll_check.py";
}
#else
// Runs nm on the library's dynamic symbols and keeps the last field of each output line, so a line
// ending in "T GetClassNames" yields "GetClassNames". The path is quoted for the shell so that
// spaces in it do no harm.
std::set<std::string> exportedSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = std::string(VELTO_NM) + " -D --defined-only '" + library + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a set.
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // fgets keeps the line end, which would otherwise become part of the name and spoil the
        // comparison.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const auto space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    // A tool that fails to run still gives a pipe, but an empty or partial list; its exit status
    // tells this apart from a library with the wrong exports.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(ExportTable, TheLibraryExportsExactlyTheFourEntryPoints) {
    const std::set<std::string> expected = {"GetClassNames", "GetClassObject", "DestroyObject",
                                            "SetPlatformCapabilities"};
    // Equality of sets fails for a missing entry point as well as for an additional exported
    // symbol.
    EXPECT_EQ(exportedSymbols(VELTO_ADDIN_PATH), expected);
}

// The lines `readelf OPTIONS` prints for the add-in.
std::vector<std::string> readelf(const char* options) {
    std::vector<std::string> lines;
    const std::string command =
        std::string(VELTO_READELF) + " " + options + " '" + VELTO_ADDIN_PATH + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        lines.emplace_back(line);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

// "2.17" as {2, 17}.
[[maybe_unused]] std::vector<int> versionNumbers(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, '.')) {
        numbers.push_back(std::atoi(part.c_str()));
    }
    return numbers;
}

// The shops' machines have none of our libraries: the add-in carries curl,
// tinyxml2 and the C++ library inside and needs nothing beyond the C runtime
// (glibc and GCC's libgcc_s, which every glibc system has). A glibc older than
// 2.34 keeps threads, dlopen and clocks in libraries of their own, which the
// builds for an old glibc (Zig's) name; newer ones keep the libraries, empty, so
// that such programs load (the i386 build, for 2.34, still names libpthread for
// the old versions of its functions).
TEST(ExportTable, TheLibraryNeedsNothingButTheCRuntime) {
#if defined(__x86_64__)
    const char* const loader = "ld-linux-x86-64.so.2";
#elif defined(__aarch64__)
    const char* const loader = "ld-linux-aarch64.so.1";
#elif defined(__i386__)
    const char* const loader = "ld-linux.so.2";
#endif
    std::set<std::string> allowed = {"libc.so.6", "libm.so.6", loader, "libgcc_s.so.1"};
#if defined(VELTO_GLIBC_FLOOR)
    allowed.insert({"libpthread.so.0", "libdl.so.2", "librt.so.1"});
#endif
    std::set<std::string> needed;
    for (const std::string& text : readelf("-d")) {
        const auto open = text.find("(NEEDED)") != std::string::npos ? text.find('[') : text.npos;
        const auto close = text.find(']', open);
        if (open != std::string::npos && close != std::string::npos) {
            needed.insert(text.substr(open + 1, close - open - 1));
        }
    }
    EXPECT_TRUE(needed.count("libc.so.6")) << "readelf found no NEEDED entries";
    for (const std::string& library : needed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer builds link the sanitizers' runtimes as well.
        if (library.rfind("libasan.so", 0) == 0 || library.rfind("libubsan.so", 0) == 0 ||
            library.rfind("libtsan.so", 0) == 0) {
            continue;
        }
#endif
        EXPECT_TRUE(allowed.count(library)) << library;
    }
}

// The loader of a system with an older glibc than a symbol version the add-in
// asks for refuses to load it ("version `GLIBC_2.33' not found"). The shipped
// builds name the oldest glibc they serve; every version they ask for must be
// at most that one.
TEST(ExportTable, TheLibraryAsksForNoGlibcNewerThanItsFloor) {
#if !defined(VELTO_GLIBC_FLOOR)
    GTEST_SKIP() << "built against this machine's glibc (Debian's g++): no floor is claimed; "
                    "the shipped builds (Zig) check theirs";
#else
    const std::vector<int> floor = versionNumbers(VELTO_GLIBC_FLOOR);
    std::set<std::string> asked;
    for (const std::string& text : readelf("-V")) {
        // The needed versions: "  0x0010:   Name: GLIBC_2.17  Flags: none  Version: 5".
        const auto name = text.find("Name: GLIBC_");
        if (name == std::string::npos) {
            continue;
        }
        const auto start = name + 12;
        const auto end = text.find_first_not_of("0123456789.", start);
        asked.insert(text.substr(start, end - start));
    }
    EXPECT_FALSE(asked.empty()) << "readelf found no GLIBC_ versions";
    for (const std::string& version : asked) {
        EXPECT_LE(versionNumbers(version), floor)
            << "GLIBC_" << version << " above GLIBC_" << VELTO_GLIBC_FLOOR;
    }
#endif
}
#endif

TEST_F(Exports, ClassNamesAndCapabilities) {
    AddIn addin = AddIn::load();
    EXPECT_EQ(hostText(addin.getClassNames()()), u"VeltoAddInNative"_host);
    // The answer does not depend on the request: the invalid value and the newer level 3 both get
    // level 1.
    for (AppCapabilities value : {eAppCapabilitiesInvalid, eAppCapabilities1, eAppCapabilities3}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(addin.setPlatformCapabilities()(value), eAppCapabilities1);
    }
}

// Follows one slot through its life: filled, refused while filled, emptied, refused while empty. A
// caller can therefore repeat either call without losing an object or destroying it twice.
TEST_F(Exports, GetClassObjectFillsOnlyAnEmptySlotAndDestroyObjectEmptiesIt) {
    AddIn addin = AddIn::load();
    GetClassObjectFn create = addin.getClassObject();
    DestroyObjectFn destroy = addin.destroyObject();

    IComponentBase* slot = nullptr;
    EXPECT_NE(create(VELTO_WIDE("VeltoAddInNative"), &slot), 0);
    ASSERT_NE(slot, nullptr);

    // Kept to show that the refused second call did not replace the object.
    IComponentBase* const first = slot;
    EXPECT_EQ(create(VELTO_WIDE("VeltoAddInNative"), &slot), 0) << "a filled slot stays as it is";
    EXPECT_EQ(slot, first);

    EXPECT_EQ(destroy(&slot), 0);
    EXPECT_EQ(slot, nullptr);
    // The slot is null by now, so the second destruction reports -1 instead of touching the old
    // object.
    EXPECT_EQ(destroy(&slot), -1);
    EXPECT_EQ(destroy(nullptr), -1);
    // With no slot to fill, creation reports 0, the same value as for a filled one.
    EXPECT_EQ(create(VELTO_WIDE("VeltoAddInNative"), nullptr), 0);
}

// The platform reaches each interface at a fixed distance from the object
// pointer: +0/+8/+16 on 64-bit systems, +0/+4/+8 on 32-bit ones.
TEST(ObjectLayout, InterfacesSitAtThePlatformsOffsets) {
#if (defined(_WIN32) && !defined(_WIN64)) || defined(__i386__)
    // One step is the size of a pointer on the target system.
    constexpr std::ptrdiff_t kStep = 4;
#else
    constexpr std::ptrdiff_t kStep = 8;
#endif
    innNative object;
    // The casts to the interfaces must be static_cast, which moves the pointer to the base
    // subobject; only then is the difference from the object's start its offset. Reordering the
    // bases of the class, or giving an interface a data member, would shift these distances.
    const auto* base = reinterpret_cast<const char*>(&object);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<IInitDoneBase*>(&object)) - base, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<ILanguageExtenderBase*>(&object)) - base,
              kStep);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<LocaleBase*>(&object)) - base, 2 * kStep);
}

}  // namespace
