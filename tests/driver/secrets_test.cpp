// The log's secret mask, on the document shapes that carry secrets.
#include <string>

#include <gtest/gtest.h>

#include "records/secrets.h"

namespace {

TEST(MaskSecrets, HidesSecretValuesAndLeavesEverythingElse) {
    struct Case {
        const char* label;
        std::string text;
        std::string masked;
    };
    const Case cases[] = {
        {"JSON member", R"({"bankLogin":"b","bankPassword":"12 34","x":1})",
         R"({"bankLogin":"b","bankPassword":"***","x":1})"},
        {"JSON member with blanks and an escaped quote", R"({ "bankPassword" : "a\"b\\" })",
         R"({ "bankPassword" : "***" })"},
        {"JSON member that is no string", R"({"bankPassword":1234,"y":2})",
         R"({"bankPassword":***,"y":2})"},
        {"JSON name used as a value stays", R"({"field":"bankPassword","v":"x"})",
         R"({"field":"bankPassword","v":"x"})"},
        {"XML element", "<document><bankPassword>s3c</bankPassword><print>1</print></document>",
         "<document><bankPassword>***</bankPassword><print>1</print></document>"},
        {"empty XML element stays empty", "<a><bankPassword></bankPassword><bankPassword/></a>",
         "<a><bankPassword></bankPassword><bankPassword/></a>"},
        {"connection parameter", R"(<Parameter Name="Password" Value="pw"/>)",
         R"(<Parameter Name="Password" Value="***"/>)"},
        {"value before name, single quotes, any case",
         R"(<Parameter Value='pw' Name='BANKPASSWORD'/><Parameter Name="Login" Value="su"/>)",
         R"(<Parameter Value='***' Name='BANKPASSWORD'/><Parameter Name="Login" Value="su"/>)"},
        {"attribute values may hold '>'", R"(<P Caption="a>b" Name="Password" Value="x>y"/>)",
         R"(<P Caption="a>b" Name="Password" Value="***"/>)"},
        {"empty secret stays empty", R"(<Parameter Name="Password" Value=""/>)",
         R"(<Parameter Name="Password" Value=""/>)"},
        {"no secret", R"(<?xml version="1.0"?><!-- c --><a b="c">Password</a>)",
         R"(<?xml version="1.0"?><!-- c --><a b="c">Password</a>)"},
        {"cut-off documents do not trip it", R"({"bankPassword":"abc)", R"({"bankPassword":"***)"},
        {"cut-off tag", R"(<Parameter Name="Password" Value="pw)",
         R"(<Parameter Name="Password" Value="***)"},
        {"stray character in a tag", R"(<Parameter Name="Password" Value="pw" <x/>)",
         R"(<Parameter Name="Password" Value="***" <x/>)"},
        {"cut-off element", "<a><bankPassword>abc", "<a><bankPassword>***"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(maskSecrets(c.text), c.masked);
    }
}

TEST(MaskSecrets, SecretNamesForSingleValues) {
    EXPECT_EQ(loggableValue("Password", "47"), "***");
    EXPECT_EQ(loggableValue("bankpassword", "1"), "***");
    EXPECT_EQ(loggableValue("Password", ""), "");
    EXPECT_EQ(loggableValue("Login", "su"), "su");
    EXPECT_EQ(loggableValue("PasswordX", "v"), "v");
}

}  // namespace
