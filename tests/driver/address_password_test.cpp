// A password inside the register's address (BasicURL) never shows, whatever
// form the address takes: with or without a scheme (curl takes both), with any
// characters in the password, "@" among them. Neither the log nor any text the
// host gets shows it; both show the address with "***" in its place.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/register_fixture.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

// Every piece of every password below begins so, and nothing else the driver
// writes does.
constexpr const char* kSecretMark = "Zq";

// The texts a call handed back in these parameters (a failed call leaves some
// without one).
std::vector<std::string> textsOf(const CallResult& r, std::initializer_list<std::size_t> slots) {
    std::vector<std::string> texts;
    for (const std::size_t slot : slots) {
        if (r.type(slot) == VTYPE_PWSTR) {
            texts.push_back(r.text(slot));
        }
    }
    return texts;
}

std::string parametersWith(const std::string& url) {
    return R"(<Parameters><Parameter Name="BasicURL" Value=")" + url + R"("/></Parameters>)";
}

class AddressPassword : public velto::test::RegisterTest {};

TEST_F(AddressPassword, NeverShowsInTheLogOrInWhatTheHostGets) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, R"({"result":0})");
    const std::string host = "127.0.0.1:" + std::to_string(reg.port());
    struct Form {
        const char* label;
        std::string url;
    };
    const Form forms[] = {
        {"with a scheme", "http://su:Zq1@" + host},
        {"without a scheme", "su:Zq1@" + host},
        {"an upper-case scheme, a slash at the end", "HTTP://su:Zq1@" + host + "/"},
        {"an '@' in the password", "http://su:Zq1@Zq2@" + host},
        {"'/', '#', '?' and a blank in the password", "http://su:Zq1/Zq2#Zq3?Zq4 Zq5@" + host},
        {"the same without a scheme", "su:Zq1/Zq2#Zq3?Zq4 Zq5@" + host},
    };
    // Each way the host hands the address over, and a request made with it;
    // the texts the calls hand back.
    struct Place {
        const char* label;
        std::function<std::vector<std::string>(AddIn&, const std::string&)> use;
    };
    const Place places[] = {
        {"SetParameter, then DeviceTest",
         [](AddIn& a, const std::string& url) {
             EXPECT_TRUE(a.setParameter("BasicURL", url));
             return textsOf(a.call("DeviceTest", {Arg::out(), Arg::out()}), {0, 1});
         }},
        {"ConnectEquipment, then a request of the device",
         [](AddIn& a, const std::string& url) {
             const CallResult connected =
                 a.call("ConnectEquipment",
                        {Arg::out(), Arg::text("ККТ"), Arg::text(parametersWith(url))});
             const std::string id = connected.text(0);
             std::vector<std::string> texts = textsOf(
                 a.call("GetCurrentStatus", {Arg::text(id), Arg::text(""), Arg::out()}), {2});
             texts.push_back(id);
             return texts;
         }},
        {"EquipmentTest",
         [&](AddIn& a, const std::string& url) {
             const CallResult r =
                 a.call("EquipmentTest",
                        {Arg::text("ККТ"), Arg::text(parametersWith(url)), Arg::out(), Arg::out()});
             EXPECT_NE(r.text(3).find("su:***@" + host), std::string::npos) << r.text(3);
             return textsOf(r, {2, 3});
         }},
    };
    for (const Form& form : forms) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(form.label) + ", " + place.label);
            std::filesystem::remove(tempDir() / "veltoAddInNativeLog.txt");
            AddIn addin = AddIn::loadFresh();
            std::vector<std::string> shown = place.use(addin, form.url);
            shown.push_back(addin.lastError().text);
            for (const std::string& text : shown) {
                EXPECT_EQ(text.find(kSecretMark), std::string::npos) << text;
            }
            const std::string log = logText();
            EXPECT_EQ(log.find(kSecretMark), std::string::npos) << log;
            EXPECT_NE(log.find("su:***@"), std::string::npos) << log;
        }
    }
}

}  // namespace
