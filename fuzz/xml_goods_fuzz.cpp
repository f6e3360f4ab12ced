// The goods table with any text: the XML reader, the row checks, the price check and the line wrap of every
// row. A table that was read gives only rows with a PLU, fields within their ranges and prices that are numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "addin8/goods_table.h"
#include "addin8/text_wrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace skalor::addin8;
    const std::string text(reinterpret_cast<const char*>(data), size);
    GoodsList rows;
    const GoodsTableError e = ReadGoodsTable(text, rows);
    if (e.code != 0 && e.code != kBadGoodsTable && e.code != kBadGoodsRow) __builtin_trap();
    if (e.code != 0 && e.text.empty()) __builtin_trap();
    for (const TGood1C& r : rows) {
        if (r.PLU < 1 || r.PLU > 65535 || r.ShelfLife < 0 || r.ShelfLife > 65535) __builtin_trap();
        if (!std::isfinite(r.Price) || r.Price < 0) __builtin_trap();
        for (const std::string* field : {&r.Name, &r.Description}) {
            std::string wrapped = WrapToWidth(*field, 28);
            size_t kept = 0;
            while (!wrapped.empty()) kept += NextTextLine(wrapped).size();
            if (kept > field->size()) __builtin_trap();
        }
    }
    CheckPrices(rows, 100, 0xFFFFFF);
    // The same bytes as the host's UTF-16 text, which goes to the reader without conversion.
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.data()), size / 2);
    GoodsList wideRows;
    const GoodsTableError w = ReadGoodsTable(std::u16string_view(wide), wideRows);
    if (w.code != 0 && w.code != kBadGoodsTable && w.code != kBadGoodsRow) __builtin_trap();
    return 0;
}
