// The plain value state of the driver object behind its device members: what the last answers brought and what
// the client has put but not yet sent. No logic lives here; DeviceState{} is exactly the state of a new object.
// The link settings, passwords, traces and the status record are kept elsewhere.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace skalor {

struct DeviceState {
    // Network: the MAC address to send with SetPhysicalAddress and the counters of the FinishBroadcast answer.
    std::string PhysicalAddress;  // as put; cut or padded to 6 bytes when sent
    uint16_t CommCount = 0;
    uint16_t SuccessCommCount = 0;

    // Sale: the current weighing values kept outside the status record. Money in device units, weights in grams.
    // Values that are status record bytes (GoodsType, CurPLU, AutoprintWeight, PrintMode, the summator sSum,
    // sWeight, sSalesCount, ...) are read from and written into the record itself.
    int16_t Weight = 0;
    int16_t Tare = 0;
    uint32_t Price = 0;
    uint32_t Cost = 0;
    uint8_t Quantity = 0;       // piece count of piece goods
    int32_t PriceDivisor = 100; // device units per currency unit: 1, 10 or 100
    uint8_t PackagingON = 0;
    uint8_t SoundON = 0;
    uint8_t Key = 0;            // key code that KeyEmulation presses
    uint16_t SerialNumberProp = 0;

    // Goods: the PLU image of GetPLUData/SetPLUData, the message line and the per-PLU and overall totals.
    uint16_t PLUNumber = 0;
    uint32_t ItemCode = 1;
    std::u16string NameFirst;
    std::u16string NameSecond;
    uint16_t ShelfLife = 0;
    uint16_t GroupCode = 0;     // ManufacturedDate is a view of this word (year, month, day packed in)
    uint16_t MessageNumber = 0;
    uint8_t PictureNumber = 0;  // also selects picture 1..4 for the picture commands
    std::string ROSTEST = std::string(4, '\0');  // always 4 raw bytes
    std::array<uint8_t, 3> ExpiryDate = {1, 1, 1};  // day, month, year - 2000
    uint8_t StringNumber = 0;   // line of a message, shop name or static text
    uint8_t StringsCountInName = 0;
    std::u16string MessageString;
    uint8_t DBStructProp = 0;
    uint32_t TotalSum = 0;
    uint32_t TotalWeight = 0;
    uint16_t TotalSalesCount = 0;
    uint32_t TotalSumWeightGoods = 0;
    uint32_t TotalSumPieceGoods = 0;
    uint32_t TotalSumAllPLU = 0;

    // Blocks and keys: the buffers sent whole by SetPLUBlockData/SetMessageBlockData, the load mode, hotkeys,
    // function keys and the PLU access switch.
    std::string PLUBlock;       // 82-byte extended PLU records
    std::string MessageBlock;   // 53-byte message line records
    uint8_t QuickLoadON = 0;
    uint8_t Hotkey = 0;
    uint8_t HotkeyType = 0;     // the device's type code, not the property's table value
    int32_t HotkeyValue = 0;
    uint8_t FuncKeyValue = 0;
    uint8_t PLUAccess = 0;

    // Transactions: the count and the record image of the last GetTransaction.
    uint16_t TransactionsCount = 0;
    uint16_t TransactionNumber = 0;
    // Views: TransIDString 0..12, TransPLUNumber 13..14, TransNetto 15..18, TransBrutto 19..22,
    // TransAmount 23..26, TransDate 27..29, TransTime 30..32.
    std::array<uint8_t, 33> TransactionRecord = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // identification string
        0, 0,                                   // PLU number
        0, 0, 0, 0,                             // net weight
        0, 0, 0, 0,                             // gross weight
        0, 0, 0, 0,                             // amount
        0, 1, 1,                                // year - 2000, month, day: a valid date before any answer
        0, 0, 0};                               // hour, minute, second

    // Layout: the label format the block commands address, its base and extended layout blocks and the picture
    // sizes. Properties read and write single bytes of the blocks.
    uint8_t LabelFormat = 0;
    // Views: LabelLength 0; X/Y pairs GoodsName 1, ShopName 3, Date 5, Time 7, ShelfLife 9, Weight 11, Tare 13,
    // Price 15, LabelNumber 17, ScalesNumber 19, GroupCode 21, Message 23, Cost 25; BCXPos 27, BCYPos 28,
    // BCBottomPos 29; InscrPackage 30, InscrShelfLife 32, InscrWeight 34, InscrPrice 36, InscrCost 38,
    // Picture1 40, Picture2 42; RectLeftPos 44, RectUpPos 45, RectRightPos 46, RectBottomPos 47;
    // long form only: ItemCode 48, PLUNumber 50, SumCount 52.
    std::array<uint8_t, 54> LabelParams = {};
    // Barcode height as the client sees it; SetLabelParams sends it in place of byte 29.
    int32_t BCHeight = 0;
    // Views: X/Y pairs Picture3 0, Picture4 2, ExpiryDate 4, ManufacturedDate 6, Brutto 8, Netto 10, CurrEquiv 12,
    // InscrExpiry 14, InscrManufactured 16, InscrBrutto 18, StaticText1..5 20..29; BCTestLine 30;
    // 31..39 carried as the device sent them.
    std::array<uint8_t, 40> LabelParamsEx = {};
    uint8_t Picture1Length = 0;
    uint8_t Picture1Width = 0;
    uint8_t Picture2Length = 0;
    uint8_t Picture2Width = 0;
    uint8_t Picture3Length = 0;
    uint8_t Picture3Width = 0;
    uint8_t Picture4Length = 0;
    uint8_t Picture4Width = 0;

    // Fonts: the font numbers of the selected format, the fonts the device offers and one static text.
    // Views: FontGoodsName 0, FontShopName 1, FontDate 2, FontTime 3, FontShelflife 4, FontWeight 5, FontTare 6,
    // FontPrice 7, FontLabelNumber 8, FontScalesNumber 9, FontGroupCode 10, FontMessage 11, FontCost 12,
    // FontInscrPackage 13, FontInscrShelfLife 14, FontInscrWeight 15, FontInscrPrice 16, FontInscrCost 17,
    // FontPLUNumber 18, FontItemCode 19, FontSumCount 20, FontExpiryDate 21, FontManufacturedDate 22,
    // FontBrutto 23, FontNetto 24, FontCurrEquiv 25, FontInscrExpiry 26, FontInscrManufactured 27,
    // FontInscrBrutto 28, FontStaticText1..5 29..33; 34..38 carried as the device sent them.
    // GetStringsLength writes text lengths over the same bytes; there is no separate store for them.
    std::array<uint8_t, 39> FontBlock = {};
    uint16_t AvaibleFontsProp = 0;
    std::u16string StaticTextProp;

    // Format: barcode format and prefixes, GS1 numbers and the print switches, each moved by its Get/Set pair.
    uint8_t PrefixBCType = 0;
    uint8_t BCFormat = 0;
    uint8_t PrefixBCWeightGoods = 0;
    uint8_t PrefixBCPieceGoods = 0;
    uint8_t PrefixBCTotalLabel = 0;
    uint8_t PrintPPlusON = 0;             // flag bytes keep whatever value the device sent
    uint8_t PrintContinuousRibbonON = 0;
    uint8_t ControlLabelProp = 0;         // ControlLabelON reads the same byte as a flag
    uint8_t PrintableFields = 0;
    int32_t GS1PlantNumber = 0;
    uint16_t GS1BCPrefix = 0;
    uint8_t UseEAN5Prop = 0;

    // Printing: report choice, print offset, contrast, take-up and rotation, and the texts printed on labels.
    uint16_t ReportType = 0;
    uint8_t PrintOffset = 0;    // in the client's scale; mirrored 1..7 on the wire for newer devices
    uint8_t Brightness = 0;
    uint8_t UnderwinderMode = 0;
    uint8_t TurnPrintON = 0;
    std::u16string LabelTitle;
    std::u16string TotalLabelTitle;
    std::u16string ShopName;    // only the line StringNumber chose last
    std::u16string ReclameString;

    // Settings: the PLU handling switches, each moved by its Get/Set pair. Clock, formats, language and the
    // currency rate are status record bytes.
    uint8_t ChangePLUPriceON = 0;
    uint8_t WritingPLUON = 0;
    uint8_t ResetPLUafterPrintON = 0;
    uint8_t RecordKeepingON = 0;
    uint8_t FreePriceON = 1;    // the device keeps the inverse
    uint8_t PrintONPLUSelectionProp = 0;
    uint8_t UseGroupCodeAsProp = 0;
    uint8_t ResetPLUbyTimerProp = 0;

    // Pictures: one picture line, a currency symbol and the image text, all put before their load commands.
    std::string LineData;       // 100 bytes once put
    uint8_t LineNumber = 0;
    uint8_t SymbolNumber = 0;
    uint8_t SymbolSize = 0;
    std::string SymbolData;     // cut or padded to the SymbolSize of the moment it was put
    std::u16string Image;       // read back as put, so kept as text; converted only when sent

    // Upload: the host's parameters of an opened device and the first-package mark of a series.
    uint8_t SyncTimeParam = 0;
    uint8_t QuickLoadParam = 0;
    uint8_t FirstPackage = 1;
};

}  // namespace skalor
