// The locale layer's upper case: Latin and Cyrillic letters, the letters of the Windows-1251 page among them.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/locale.h"

namespace skalor::platform {
namespace {

TEST(Locale, UpperCaseOfLatinAndCyrillicLetters) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"resultCode 1_x", u"RESULTCODE 1_X"},
        {u"результат", u"РЕЗУЛЬТАТ"},
        {u"ёжик", u"ЁЖИК"},
        {u"ґєії ўђѓљњќћџ", u"ҐЄІЇ ЎЂЃЉЊЌЋЏ"},
        {u"ѣҗӂӏӑ", u"ѢҖӁӀӐ"},
        {u"àéöþ÷", u"ÀÉÖÞ÷"},
        {u"ÄЖ№", u"ÄЖ№"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf8(UpperCase(c.in)), ToUtf8(c.out)) << ToUtf8(c.in);
}

}  // namespace
}  // namespace skalor::platform
