// The buyer-contact mask: e-mails and phones shown in part, found however the
// document writes them.
#include <string>

#include <gtest/gtest.h>

#include "records/contacts.h"
#include "records/secrets.h"

using namespace velto;

namespace {

TEST(Contacts, APropOfTag1008IsFoundWhateverTheOrderOfItsAttributesAndTheBlanks) {
    struct Case {
        const char* label;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"tag first", R"(<prop tag="1008" value="+79161234567"/>)",
         R"(<prop tag="1008" value="***4567"/>)"},
        {"value first", R"(<prop value="ivan@mail.ru" tag="1008"/>)",
         R"(<prop value="i***@mail.ru" tag="1008"/>)"},
        {"blanks around '='", R"(<prop tag = "1008" value = "+79161234567" />)",
         R"(<prop tag = "1008" value = "***4567" />)"},
        {"line breaks, tabs and single quotes", "<prop\n\tvalue\n=\t'+79161234567'\n\ttag='1008'/>",
         "<prop\n\tvalue\n=\t'***4567'\n\ttag='1008'/>"},
        {"far apart",
         R"(<prop tag="1008" note=")" + std::string(200, 'n') + R"(" value="+79161234567"/>)",
         R"(<prop tag="1008" note=")" + std::string(200, 'n') + R"(" value="***4567"/>)"},
        {"the tag by a character reference", R"(<prop value="+79161234567" tag="&#49;008"/>)",
         R"(<prop value="***4567" tag="&#49;008"/>)"},
        {"in a log line, among other props",
         R"(data=<fiscprops><prop value="Иванов" tag="1227"/><prop tag='1008' value='ivan@mail.ru'/>)"
         R"(<prop tag="1021" value="Кассир"/></fiscprops>)",
         R"(data=<fiscprops><prop value="Иванов" tag="1227"/><prop tag='1008' value='i***@mail.ru'/>)"
         R"(<prop tag="1021" value="Кассир"/></fiscprops>)"},
        {"another tag stays", R"(<prop value="+79161234567" tag="10080"/>)",
         R"(<prop value="+79161234567" tag="10080"/>)"},
        {"a '<' inside a value starts no tag",
         R"(<a note="<prop tag='1008'" value="+79161234567"/>)",
         R"(<a note="<prop tag='1008'" value="+79161234567"/>)"},
        {"cut off after the tag", R"(<prop tag="1008" value="+7916123)",
         R"(<prop tag="1008" value="***6123)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(maskedContacts(c.text).value_or(c.text), c.shown);
        EXPECT_EQ(maskForLog(c.text), c.shown);
        EXPECT_EQ(maskForLog(c.shown), c.shown) << "shown twice";
    }
}

TEST(Contacts, PartialContactShowsTheFirstCharacterOfAnEmailAndTheEndOfAPhone) {
    EXPECT_EQ(partialContact("ivan.petrov@mail.ru"), "i***@mail.ru");
    EXPECT_EQ(partialContact("иван@почта.рф"), "и***@почта.рф");
    EXPECT_EQ(partialContact("+79161234567"), "***4567");
    EXPECT_EQ(partialContact("123"), "***");
    EXPECT_EQ(partialContact(""), "");
    EXPECT_EQ(partialContact("i***@mail.ru"), "i***@mail.ru");
    EXPECT_EQ(partialContact("***4567"), "***4567");
}

}  // namespace
