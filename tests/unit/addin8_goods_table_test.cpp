// The goods table read into rows with their checks, and the line wrap of names and descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin8/goods_table.h"
#include "addin8/text_wrap.h"
#include "platform/codepage.h"

namespace skalor::addin8 {
namespace {

// Passes goods documents as ANSI bytes to ReadGoodsTable and checks the rows or the error that
// comes back, then holds prices against the device's field limit with CheckPrices. The second half
// covers the line wrap, where WrapToWidth puts the breaks into a text and NextTextLine takes the
// lines off its front. Errors are returned as a code with a Russian text, and a code of 0 means
// success.
std::string Ansi(const char16_t* text) { return platform::ToAnsi(text); }

// Returns the rows and hands the error out by reference, so a caller has to look at the error
// before it relies on the rows.
GoodsList Read(const char16_t* table, GoodsTableError& error) {
    GoodsList rows;
    error = ReadGoodsTable(Ansi(table), rows);
    return rows;
}

TEST(GoodsTable, RowsFromRecordElements) {
    GoodsTableError error;
    const auto rows = Read(
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Goods>"
        u"<record plu=\"1\" code=\"101\" isweightgoods=\"TRUE\" name=\"Молоко\" price=\"12,50\" "
        u"description=\"Свежее\" shelflife=\"5\" extra=\"x\"/>"
        u"<RECORD PLU=\"2\" Price=\"12.50\" price=\"7\"></RECORD>"  // an end tag, capitals, the last price
        u"<record plu=\"0\" name=\"dropped\"/>"
        u"<other plu=\"9\"/><record plu=\"3\"/>text</Goods>",
        error);
    ASSERT_EQ(error.code, 0) << platform::ToUtf8(error.text);
    // Three of the elements count: plu 1, 2 and 3. The record with plu 0 is dropped and the
    // element named other is passed over.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].PLU, 1);
    EXPECT_EQ(rows[0].Code, 101);
    EXPECT_TRUE(rows[0].IsWeightGoods);
    EXPECT_EQ(rows[0].Name, Ansi(u"Молоко"));
    // A comma is accepted as the decimal separator beside the point.
    EXPECT_DOUBLE_EQ(rows[0].Price, 12.5);
    EXPECT_EQ(rows[0].Description, Ansi(u"Свежее"));
    EXPECT_EQ(rows[0].ShelfLife, 5);
    EXPECT_EQ(rows[1].PLU, 2);
    // Attribute names are compared without regard to case, so Price and price are the same field,
    // and the later 7 replaces 12.50.
    EXPECT_DOUBLE_EQ(rows[1].Price, 7);
    // Missing attributes leave zeros and empty texts.
    for (const TGood1C& r : {rows[1], rows[2]}) {
        EXPECT_EQ(r.Code, 0);
        EXPECT_FALSE(r.IsWeightGoods);
        EXPECT_EQ(r.Name, "");
        EXPECT_EQ(r.Description, "");
        EXPECT_EQ(r.ShelfLife, 0);
    }
    // Checked apart from the loop because rows[1] does have a price.
    EXPECT_DOUBLE_EQ(rows[2].Price, 0);
}

TEST(GoodsTable, ABadValueNamesItsRecord) {
    // The refused values lie just outside each field: 65536 for a plu that ends at 65535,
    // 2147483648 for a signed 32-bit code, and a price below zero or not finite.
    const struct {
        const char16_t* record;
        const char* attribute;
        const char16_t* value;
    } cases[] = {
        {u"plu=\"1x\"", "plu", u"1x"},
        {u"plu=\"65536\"", "plu", u"65536"},
        {u"plu=\"-1\"", "plu", u"-1"},
        {u"plu=\"\"", "plu", u""},
        {u"plu=\"1\" code=\"2147483648\"", "code", u"2147483648"},
        {u"plu=\"1\" code=\"1.5\"", "code", u"1.5"},
        {u"plu=\"1\" shelflife=\"abc\"", "shelflife", u"abc"},
        {u"plu=\"1\" price=\"-0.01\"", "price", u"-0.01"},
        {u"plu=\"1\" price=\"дорого\"", "price", u"дорого"},
        {u"plu=\"1\" price=\"1e999\"", "price", u"1e999"},
        {u"plu=\"1\" price=\"inf\"", "price", u"inf"},
    };
    for (const auto& c : cases) {
        // A good record stands in front, so the faulty one is number 2 and the message proves that
        // records are counted from 1.
        const std::u16string table = u"<T><record plu=\"7\"/><record " + std::u16string(c.record) + u"/></T>";
        GoodsTableError error;
        Read(table.c_str(), error);
        EXPECT_EQ(error.code, kBadGoodsRow) << platform::ToUtf8(c.record);
        // The value is expected as it looks after the ANSI page, which may not hold the Cyrillic
        // letters.
        EXPECT_EQ(error.text, u"Неверное значение " + platform::FromUtf8(c.attribute) + u"='" +
                                  platform::FromAnsi(Ansi(c.value)) + u"' в записи 2 таблицы товаров")
            << platform::ToUtf8(c.record);
    }
    // Accepted forms beside them.
    GoodsTableError error;
    // Blanks and a plus sign around a number are allowed, and both ends of the ranges are still
    // accepted.
    const auto rows = Read(u"<T><record plu=\" +12 \" code=\"-2147483648\" shelflife=\"65535\" price=\"0\"/></T>", error);
    ASSERT_EQ(error.code, 0);
    EXPECT_EQ(rows[0].PLU, 12);
    EXPECT_EQ(rows[0].Code, INT32_MIN);
    EXPECT_EQ(rows[0].ShelfLife, 65535);
}

TEST(GoodsTable, DocumentsThatAreNoGoodsTable) {
    // A well-formed document without any record is an error of its own, not an empty table.
    const struct {
        const char16_t* document;
        const char16_t* text;
    } cases[] = {
        {u"", u"Таблица товаров не прочитана: документ не является правильным XML (строка 1)"},
        {u"<T><record plu=\"1\"></T>", u"Таблица товаров не прочитана: документ не является правильным XML (строка 1)"},
        {u"<!DOCTYPE T [<!ENTITY e \"1\">]><T><record plu=\"&e;\"/></T>",
         u"Таблица товаров не прочитана: объявление типа документа (DTD) не допускается (строка 1)"},
        {u"<html><body>goods</body></html>", u"Таблица товаров не прочитана: в документе нет записей record"},
    };
    for (const auto& c : cases) {
        GoodsTableError error;
        Read(c.document, error);
        EXPECT_EQ(error.code, kBadGoodsTable) << platform::ToUtf8(c.document);
        EXPECT_EQ(error.text, c.text) << platform::ToUtf8(c.document);
    }
}

TEST(GoodsTable, PricesAgainstTheDevicesField) {
    GoodsList rows(2);
    rows[0].PLU = 1;
    rows[0].Price = 167772.15;  // 0xFFFFFF hundredths
    rows[1].PLU = 2;
    rows[1].Price = 42949672.95;
    // The limit itself is allowed: 167772.15 * 100 is 16777215, or 0xFFFFFF.
    EXPECT_EQ(CheckPrices(GoodsList{rows[0]}, 100, 0xFFFFFF).code, 0);
    EXPECT_EQ(CheckPrices(rows, 100, 0xFFFFFFFF).code, 0);
    const GoodsTableError e = CheckPrices(rows, 100, 0xFFFFFF);
    EXPECT_EQ(e.code, kBadGoodsRow);
    // The first row fits exactly, so the message must name the second, by its PLU.
    EXPECT_EQ(e.text, u"Цена 42949672.95 товара PLU 2 больше, чем допускают весы");
    rows[1].Price = 1e300;
    EXPECT_EQ(CheckPrices(rows, 1, 0xFFFFFFFF).code, kBadGoodsRow);
    rows[1].Price = 42949672.96;
    // One hundredth more gives 4294967296, one past the 32-bit limit.
    EXPECT_EQ(CheckPrices(rows, 100, 0xFFFFFFFF).code, kBadGoodsRow);
    // The same price in tenths is about 429496730 and fits, so the check depends on the scale as
    // well as on the limit.
    EXPECT_EQ(CheckPrices(rows, 10, 0xFFFFFFFF).code, 0);
}

TEST(TextWrap, LinesCutAtTheLastBreakSeen) {
    // The break character stays at the end of its line and may stand past the width, as in "ab "
    // at width 2. A word without a break runs on to the next one, quoted text is not cut, and line
    // ends already in the text are kept as breaks.
    const struct {
        const char16_t* text;
        size_t width;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"Молоко пастеризованное 3,2% жирности 1 литр", 28,
         {u"Молоко пастеризованное 3,2% ", u"жирности 1 литр"}},
        {u"Ааааааааааааааааааааааааааааааааааа Бб", 28, {u"Ааааааааааааааааааааааааааааааааааа ", u"Бб"}},
        {u"ab cd", 2, {u"ab ", u"cd"}},
        {u"Сыр\r\nтвёрдый", 28, {u"Сыр", u"твёрдый"}},
        {u"a-b-c-d", 3, {u"a-", u"b-c-", u"d"}},
        {u"\"quoted text stays\" x", 5, {u"\"quoted text stays\" ", u"x"}},
        // A single character after a break is a line of its own.
        {u"abc d", 3, {u"abc ", u"d"}},
        {u"abcd e", 3, {u"abcd ", u"e"}},
        {u"", 28, {}},
        {u"short", 28, {u"short"}},
    };
    for (const auto& c : cases) {
        std::string text = WrapToWidth(Ansi(c.text), c.width);
        std::vector<std::u16string> lines;
        while (!text.empty()) lines.push_back(platform::FromAnsi(NextTextLine(text)));
        // The expected lines pass the ANSI page too, so letters that it lacks are changed alike on
        // both sides.
        std::vector<std::u16string> want;
        for (const auto& l : c.lines) want.push_back(platform::FromAnsi(Ansi(l.c_str())));
        EXPECT_EQ(lines, want) << platform::ToUtf8(c.text);
    }
}

TEST(TextWrap, NextTextLineTakesOneLineAtATime) {
    std::string text = "one\r\ntwo\r\n\r\nlast";
    EXPECT_EQ(NextTextLine(text), "one");
    EXPECT_EQ(NextTextLine(text), "two");
    // An empty line in the middle also gives an empty result, so a loop must stop on the remaining
    // text being empty and not on the line returned.
    EXPECT_EQ(NextTextLine(text), "");
    EXPECT_EQ(NextTextLine(text), "last");
    EXPECT_EQ(text, "");
    // Calling it again on a used-up text is allowed and gives an empty line.
    EXPECT_EQ(NextTextLine(text), "");
}

}  // namespace
}  // namespace skalor::addin8
