// The log's entry formats and the two parse-failure reporters, in-process.
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "records/call.h"
#include "records/log.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::MemoryManager;
using velto::test::TempDirTest;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the Windows log ends its lines with CR LF
        }
        out.push_back(std::move(line));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

// The failures of a call go to its session's record; its debug switch is the
// call's own settings'.
class LogAndLastError : public TempDirTest {
  protected:
    LastErrorRecord lastError() const { return session.lastError().get(); }

    Session session;
    Call call{session};
};

TEST_F(LogAndLastError, EntriesCarryTheirStampVersionAndMessage) {
    writeLog("FindMethod entry");
    writeLogWide(VELTO_WIDE("все хорошечно"));
    const std::vector<std::string> entries = lines(logText());
    ASSERT_EQ(entries.size(), 3u) << logText();
    EXPECT_TRUE(std::regex_match(
        entries[0],
        std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d v\.1\.0\.0\.32--FindMethod entry)")))
        << entries[0];
    EXPECT_TRUE(std::regex_match(
        entries[1], std::regex(R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|)"
                               R"(Sep|Oct|Nov|Dec) \d\d \d\d:\d\d:\d\d \d{4})")))
        << entries[1];
    EXPECT_EQ(entries[2], " v.1.0.0.32--все хорошечно");
}

// Two writers at once, as two processes that load the add-in would be: each
// entry, far longer than any stream buffer (and just within the bound of an
// entry), lands whole.
TEST_F(LogAndLastError, EntriesOfWritersAtTheSameTimeLandWhole) {
    constexpr int kEntries = 50;
    const std::string first(60000, 'a');
    const std::string second(60000, 'b');
    const auto writer = [](const std::string& message) {
        for (int i = 0; i < kEntries; ++i) {
            writeLog(message);
        }
    };
    std::thread one(writer, std::cref(first));
    std::thread two(writer, std::cref(second));
    one.join();
    two.join();

    const std::vector<std::string> entries = lines(logText());
    ASSERT_EQ(entries.size(), 2u * kEntries);
    int firsts = 0;
    for (const std::string& entry : entries) {
        const std::size_t dashes = entry.find("--");
        ASSERT_NE(dashes, std::string::npos);
        const std::string message = entry.substr(dashes + 2);
        ASSERT_TRUE(message == first || message == second)
            << "an entry of " << message.size() << " bytes, not one whole message";
        firsts += message == first ? 1 : 0;
    }
    EXPECT_EQ(firsts, kEntries);
}

TEST_F(LogAndLastError, ParseFailuresLeaveCodeThreeAndLogOnlyInDebug) {
    tinyxml2::XMLDocument broken;
    ASSERT_NE(broken.Parse("<a><b></a>"), tinyxml2::XML_SUCCESS);
    const std::string description = broken.ErrorStr();

    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "debugOutput on" : "debugOutput off");
        std::filesystem::remove(tempDir() / kLogFileName);
        call.settings().debugOutput = debug;

        setLastError(call, 0, "Нет ошибок");
        EXPECT_FALSE(processJSONError(call, "bad answer", "OpenShift", ""));
        EXPECT_EQ(lastError().code, 3);
        EXPECT_EQ(lastError().text, " OpenShift JSON: bad answer");

        setLastError(call, 0, "Нет ошибок");
        EXPECT_FALSE(processXMLParseError(call, broken, "GetDataKKT", " (ответ кассы)"));
        EXPECT_EQ(lastError().code, 3);
        EXPECT_EQ(lastError().text,
                  "GetDataKKT XML parse error: " + description + " (ответ кассы)");

        EXPECT_EQ(logHas("JSON error:"), debug);
        EXPECT_EQ(logHas("bad answer"), debug);
        EXPECT_EQ(logHas("xmlDoc error : "), debug);
        EXPECT_EQ(logHas(description), debug);
    }
}

// The parser quotes element names of the answer in its description; an answer
// in another encoding must not leave a text that GetLastError cannot hand over.
TEST_F(LogAndLastError, TextThatIsNotUtf8IsKeptReadable) {
    tinyxml2::XMLDocument broken;
    ASSERT_NE(broken.Parse("<r\xff>x</s>"), tinyxml2::XML_SUCCESS);
    processXMLParseError(call, broken, "OpenShift", "");
    EXPECT_EQ(lastError().code, 3);
    EXPECT_EQ(lastError().text.rfind("OpenShift XML parse error: ", 0), 0u) << lastError().text;
    EXPECT_TRUE(isValidUtf8(lastError().text));
    EXPECT_NE(lastError().text.find("\xEF\xBF\xBD"), std::string::npos);

    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"Ошибка", "Ошибка"},
        {"a\xd0", "a\xEF\xBF\xBD"},                                // cut sequence
        {"\xc0\xaf!", "\xEF\xBF\xBD\xEF\xBF\xBD!"},                // overlong form
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        setLastErrorText(call, c.given);
        EXPECT_EQ(lastError().text, c.kept);
    }
}

}  // namespace
