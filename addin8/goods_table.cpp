/*
 * Turns the uploaded XML into a list of goods rows and checks their prices against what a device
 * can hold. Both ReadGoodsTable overloads cut the text at its first NUL, build a reader for their
 * encoding and share ReadRows, which takes one record element at a time, checks its values and
 * appends a row. Errors in the table come back as a code with a text for the user, and the first
 * one ends the work. CheckPrices is a separate pass over a list already filled, since it needs the
 * device's divisor and limit.
 */
#include "addin8/goods_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "link/sys_utils.h"
#include "platform/codepage.h"
#include "platform/xml_reader.h"

namespace skalor::addin8 {

namespace {

// An ASCII name against a lower-case one, case ignored.
bool SameName(std::string_view name, std::string_view lower) {
    // Only name is folded below, so a capital letter in lower could never match.
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// A signed decimal integer within [lo, hi], blanks around it allowed.
std::optional<int64_t> Integer(std::string_view text, int64_t lo, int64_t hi) {
    size_t i = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t");
    // Empty or blank text has no first character; this has to be settled before text[i] is read.
    if (i == std::string::npos) return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    // A sign alone ends here: for "-" the index is 1 and end is 0. A blank after the sign, as in
    // "- 5", fails the digit test instead.
    if (i > end) return std::nullopt;
    int64_t v = 0;
    for (; i <= end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // One above hi is let through because a negative range can reach one further: for
        // -2147483648 the digits give 2147483648, which is hi + 1, and fit once negated. The range
        // test at the end refuses it when positive.
        if (v > hi + 1) return std::nullopt;  // no overflow, whatever the length
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

const char16_t* Reason(platform::XmlError e) {
    switch (e) {
    case platform::XmlError::Dtd:
        return u"объявление типа документа (DTD) не допускается";
    case platform::XmlError::TooDeep:
        return u"слишком глубокая вложенность элементов";
    case platform::XmlError::TooLong:
        return u"слишком длинное имя или значение атрибута";
    case platform::XmlError::Unavailable:
        return u"нет XML-парсера";
    default:
        return u"документ не является правильным XML";
    }
}

std::u16string Number(uint64_t n) { return platform::FromUtf8(std::to_string(n)); }

// The value as the text shows it: at most 40 characters.
std::u16string Quoted(std::string_view value) {
    // The cut is made on the 8-bit text before conversion; the dots appear only when something was
    // cut off.
    std::u16string v = platform::FromAnsi(std::string(value.substr(0, 40)));
    if (value.size() > 40) v += u"...";
    return u"'" + v + u"'";
}

// The record number counts record elements from 1, including those dropped for plu 0, so it can be
// found in the document but is no index into the rows.
GoodsTableError RowError(size_t record, std::string_view attribute, std::string_view value) {
    return {kBadGoodsRow, u"Неверное значение " + platform::FromAnsi(std::string(attribute)) + u"=" + Quoted(value) +
                              u" в записи " + Number(record) + u" таблицы товаров"};
}

// The flag tells a missing attribute from an empty one: without plu the row keeps 0, while plu=""
// is an error.
struct Field {
    std::string_view name;  // its length known: most names are told apart by it alone
    std::string_view value;
    bool seen = false;
};

}  // namespace

namespace {

GoodsTableError ReadRows(platform::XmlReader& reader, GoodsList& rows);

}  // namespace

GoodsTableError ReadGoodsTable(std::string_view text, GoodsList& rows) {
    text = text.substr(0, text.find('\0'));
    auto reader = platform::CreateXmlReader(text);
    return ReadRows(*reader, rows);
}

GoodsTableError ReadGoodsTable(std::u16string_view text, GoodsList& rows) {
    text = text.substr(0, text.find(u'\0'));
    // The lambda shortens text by reference, so text has to live as long as the reader uses it.
    // 70000 units are handed over as 32768, 32768 and 4464, and after that the piece is empty.
    auto reader = platform::CreateXmlReaderUtf16([&]() -> std::u16string_view {
        const std::u16string_view piece = text.substr(0, 32 * 1024);
        text.remove_prefix(piece.size());
        return piece;
    });
    return ReadRows(*reader, rows);
}

namespace {

GoodsTableError ReadRows(platform::XmlReader& reader, GoodsList& rows) {
    platform::XmlElement element;
    size_t records = 0;
    while (reader.Next(element)) {
        if (!SameName(element.name, std::string_view("record"))) continue;
        ++records;
        // The last of a repeated attribute counts; the views last until the next element.
        using namespace std::string_view_literals;
        // The positions are used as fixed indices below (0 plu, 1 code, 2 isweightgoods, 3 name, 4
        // price, 5 description, 6 shelflife), so a new entry belongs at the end.
        Field fields[] = {{"plu"sv, {}},   {"code"sv, {}},        {"isweightgoods"sv, {}}, {"name"sv, {}},
                          {"price"sv, {}}, {"description"sv, {}}, {"shelflife"sv, {}}};
        for (const platform::XmlAttribute& a : element.attributes) {
            for (Field& f : fields) {
                if (SameName(a.name, f.name)) {
                    f.value = a.value;
                    f.seen = true;
                }
            }
        }
        TGood1C row;
        struct IntegerField {
            Field& field;
            int64_t lo, hi;
            int32_t& out;
        } integers[] = {{fields[0], 0, 65535, row.PLU},
                        {fields[1], INT32_MIN, INT32_MAX, row.Code},
                        {fields[6], 0, 65535, row.ShelfLife}};
        // Checked in the order plu, code, shelflife and then price; with several bad values the
        // first in this order is the one reported.
        for (const IntegerField& f : integers) {
            if (!f.field.seen) continue;
            const auto v = Integer(f.field.value, f.lo, f.hi);
            if (!v) return RowError(records, f.field.name, f.field.value);
            f.out = static_cast<int32_t>(*v);
        }
        if (fields[4].seen) {
            // NAN serves as the mark for unreadable text, since it can be no real price; zero
            // would hide the error.
            row.Price = ParseFloatDef(std::string(fields[4].value), NAN);
            if (std::isnan(row.Price) || row.Price < 0) return RowError(records, "price", fields[4].value);
        }
        // Any other value, or none, counts as false and raises no error.
        row.IsWeightGoods = SameName(fields[2].value, std::string_view("true"));
        // Dropped only after its numbers were checked, so a bad price in a row with plu 0 still
        // fails the table. A document made up of such rows succeeds with an empty list.
        if (row.PLU == 0) continue;
        row.Name = fields[3].value;
        row.Description = fields[5].value;
        rows.push_back(std::move(row));
    }
    // Next ends the loop both at the end of the document and on a parser error; only this test
    // tells them apart.
    if (reader.Error() != platform::XmlError::None) {
        return {kBadGoodsTable, u"Таблица товаров не прочитана: " + std::u16string(Reason(reader.Error())) +
                                    u" (строка " + Number(reader.ErrorLine()) + u")"};
    }
    if (records == 0) return {kBadGoodsTable, u"Таблица товаров не прочитана: в документе нет записей record"};
    return {};
}

}  // namespace

// 12.34 becomes 123400. Rounding absorbs the binary error of the product, which truncation would
// turn into a unit too few.
int64_t PriceToCurrency(double price) { return std::llround(price * 10000.0); }

// With divisor 100 and maxUnits 65535, a price of 655.35 gives 6553500 * 100 / 10000 = 65535 and
// passes; 655.36 gives 65536 and is refused.
GoodsTableError CheckPrices(const GoodsList& rows, int32_t divisor, uint32_t maxUnits) {
    for (const TGood1C& row : rows) {
        // What the Price put stores: the currency amount times the divisor, truncated. Far too large a price
        // is refused before it is converted at all.
        const bool fits = row.Price * divisor < 1e12 &&
                          std::trunc(static_cast<double>(PriceToCurrency(row.Price)) * divisor / 10000.0) <= maxUnits;
        if (!fits) {
            char price[64];
            // A price such as 1e300 has more digits than the buffer; snprintf cuts the text to
            // fit.
            std::snprintf(price, sizeof price, "%.2f", row.Price);
            return {kBadGoodsRow, u"Цена " + platform::FromUtf8(price) + u" товара PLU " +
                                      Number(static_cast<uint64_t>(row.PLU)) + u" больше, чем допускают весы"};
        }
    }
    return {};
}

}  // namespace skalor::addin8
