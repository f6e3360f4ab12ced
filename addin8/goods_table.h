// The goods table that 1C:Enterprise 8 uploads: XML in which every element named record is one goods row.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace skalor::addin8 {

// One goods row. A missing attribute leaves its field at zero, false or empty.
struct TGood1C {
    int32_t PLU = 0;
    int32_t Code = 0;
    bool IsWeightGoods = false;  // kept, not uploaded
    std::string Name;            // 8-bit, the system's ANSI code page
    double Price = 0;
    std::string Description;
    int32_t ShelfLife = 0;
};

// The upload's own result codes, beside the driver's; their texts name what is wrong.
inline constexpr int32_t kBadMessageNumber = -22;  // a description for a message the device does not have
inline constexpr int32_t kBadGoodsTable = -23;     // not a goods table: malformed XML, a DTD, no record element
inline constexpr int32_t kBadGoodsRow = -24;       // a row whose value is not what its field takes
inline constexpr int32_t kUploadFault = -25;       // an error raised inside the upload

struct GoodsTableError {
    int32_t code = 0;  // 0: the table was read
    std::u16string text;
};

using GoodsList = std::deque<TGood1C>;  // no copy of all rows as it grows

// Reads a goods table given as 8-bit ANSI text (cut at its first NUL) into rows, in document order. Element
// and attribute names compare without regard to case; of a repeated attribute the last one counts. plu, code
// and shelflife must be decimal integers (plu and shelflife 0 to 65535), price a number that is not negative,
// with "." or "," as the separator. Rows with plu 0 are dropped. On an error rows holds what was read before.
GoodsTableError ReadGoodsTable(std::string_view text, GoodsList& rows);
// The same with the text as the host gives it, read as UTF-16 as it stands; the values still in the ANSI page.
GoodsTableError ReadGoodsTable(std::u16string_view text, GoodsList& rows);

// The largest price a row may carry to a device that counts divisor units per currency unit in a field of
// maxUnits; kBadGoodsRow naming the first row above it, else code 0.
GoodsTableError CheckPrices(const GoodsList& rows, int32_t divisor, uint32_t maxUnits);

// A price as the automation currency (ten-thousandths), rounded.
int64_t PriceToCurrency(double price);

}  // namespace skalor::addin8
