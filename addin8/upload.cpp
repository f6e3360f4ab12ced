// The goods-table upload: the package read and checked whole, the quick load mode and the clock at the ends of
// a series, the PLU records one by one or in blocks of six, the message lines one by one or in blocks of eight.
#include <ctime>
#include <stdexcept>

#include "addin8/skalor1c21.h"
#include "addin8/text_wrap.h"
#include "driver/result_codes.h"
#include "platform/codepage.h"

namespace skalor::addin8 {

namespace {

constexpr size_t kNameWidth = 28;
constexpr size_t kMessageWidth = 50;
constexpr size_t kPLUsPerBlock = 6;
constexpr int kLinesPerBlock = 8;
constexpr int32_t kQuickLoadActive = 0x4000;  // in Mode

std::string Decimal(int64_t n) { return std::to_string(n); }

// Devices of these versions know neither blocks nor the quick load mode.
bool IsOldVersion(const std::u16string& versionSk) { return versionSk == u"2.0" || versionSk == u"2.1"; }

// Codes after which the link itself is gone, so that nothing more is worth sending.
bool IsLinkFailure(int32_t code) {
    return code == -1 || code == -2 || code == -3 || code == -13 || code == -19 || code == -20;
}

// The local date (at midnight) and the time of day, as the clock members take them.
std::pair<Date, Date> LocalDateAndTime() {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    if (!t) throw std::runtime_error("the local time is unknown");
    const Date date = ToDate(DateParts{t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, 0, 0, 0});
    const Date time{(t->tm_hour * 3600 + t->tm_min * 60 + t->tm_sec) / 86400.0};
    return {date, time};
}

}  // namespace

bool TSkalor1C21::UploadGoods(const std::u16string& deviceId, const std::u16string& goodsTable,
                              const std::u16string& packageStatus) {
    Device* d = FindDeviceById(deviceId);
    if (!d) {
        SettingsDevice()->ResultCode = -20;
        Record(*SettingsDevice());
    } else {
        // An earlier member's failure is not this upload's.
        Fail(0, std::u16string(ResultCodeText(0)));
        TSkalor& s = *d->object;
        try {
            ParseGoodsTable(goodsTable);
            CheckRows(s);
            SetLoadModeAndClock(*d, 1);
            UploadPLUs(s);
            UploadMessages(s);
            if (packageStatus == u"last") SetLoadModeAndClock(*d, 0);
        } catch (const std::exception& e) {
            Fail(kUploadFault, u"Ошибка при выгрузке товаров: " + platform::FromUtf8(e.what()));
        } catch (...) {
            Fail(kUploadFault, u"Ошибка при выгрузке товаров");
        }
        try {
            // A failed series does not leave the scale in the quick load mode while the link still works.
            if (LastResult > 0 || (LastResult != 0 && d->quickLoadOn && !IsLinkFailure(LastResult))) {
                SwitchQuickLoad(*d, false);
            }
        } catch (...) {
            // The upload's own result stands.
        }
        // The end of a series, by its last package or by an error: the next package begins a new one.
        if (packageStatus == u"last" || LastResult != 0) {
            s.FirstPackage = 1;
            d->quickLoadOn = false;
        }
    }
    Log("  UploadGoods(" + platform::ToAnsi(deviceId) + ", " + Decimal(static_cast<int64_t>(GoodsList.size())) + " " +
        platform::ToCp1251(u"товаров") + ", " + platform::ToAnsi(packageStatus) + ") = " + Decimal(LastResult));
    return Answer();
}

void TSkalor1C21::ParseGoodsTable(const std::u16string& goodsTable) {
    GoodsList.clear();
    GoodsTableError e = ReadGoodsTable(std::u16string_view(goodsTable), GoodsList);
    if (e.code != 0) {
        GoodsList.clear();
        Fail(e.code, std::move(e.text));
    }
}

void TSkalor1C21::CheckRows(TSkalor& d) {
    if (LastResult != 0) return;
    // Newer protocols keep the label and barcode formats in the price's high byte.
    const uint32_t maxUnits = d.ProtocolVersion() >= 0x104 ? 0xFFFFFFu : 0xFFFFFFFFu;
    GoodsTableError e = CheckPrices(GoodsList, d.PriceDivisor, maxUnits);
    if (e.code != 0) Fail(e.code, std::move(e.text));
}

void TSkalor1C21::SwitchQuickLoad(Device& d, bool on) {
    members_.Put(*d.object, u"QuickLoadON", on);
    const int32_t r = members_.Call(*d.object, u"SetLoadMode");
    d.quickLoadOn = on && r == 0;
}

void TSkalor1C21::SetLoadModeAndClock(Device& device, uint8_t v) {
    if (LastResult != 0) return;
    TSkalor& d = *device.object;
    if (!IsOldVersion(members_.GetText(d, u"VersionSk")) && d.FirstPackage == v && d.QuickLoadParam &&
        !(v == 1 && (members_.GetLong(d, u"Mode") & kQuickLoadActive))) {
        SwitchQuickLoad(device, v == 1);
        Record(d);
        Log("  SetLoadMode(" + Decimal(v) + ")");
    }
    if (d.FirstPackage && d.SyncTimeParam && LastResult == 0) {
        const auto [date, time] = LocalDateAndTime();
        members_.Put(d, u"Date", date);
        members_.Put(d, u"Time", time);
        if (members_.Call(d, u"SetDate") == 0) members_.Call(d, u"SetTime");
        Record(d);
        Log("  SetDateTime(" + Decimal(v) + ")");
    }
    d.FirstPackage = 0;
}

void TSkalor1C21::FillPLUFields(TSkalor& d, const TGood1C& row) {
    std::string name = WrapToWidth(row.Name, kNameWidth);
    const std::string first = NextTextLine(name);
    const std::string second = NextTextLine(name);
    members_.Put(d, u"PLUNumber", row.PLU);
    members_.Put(d, u"ItemCode", row.Code);
    members_.Put(d, u"NameFirst", platform::FromAnsi(first));
    members_.Put(d, u"NameSecond", platform::FromAnsi(second));
    members_.Put(d, u"Price", Currency{PriceToCurrency(row.Price)});
    members_.Put(d, u"MessageNumber", row.Description.empty() ? 0 : row.PLU);
    members_.Put(d, u"ShelfLife", row.ShelfLife);
}

void TSkalor1C21::UploadPLUs(TSkalor& d) {
    if (LastResult != 0) return;
    const bool blocks = !IsOldVersion(members_.GetText(d, u"VersionSk"));
    members_.Call(d, u"ClearBlock");
    for (size_t i = 0; i < GoodsList.size(); ++i) {
        FillPLUFields(d, GoodsList[i]);
        if (blocks) {
            members_.Call(d, u"AddPLUToBlock");
            if (i % kPLUsPerBlock == kPLUsPerBlock - 1 || i + 1 == GoodsList.size()) {
                members_.Call(d, u"SetPLUBlockData");
                Record(d);
                members_.Call(d, u"ClearBlock");
            }
        } else {
            members_.Call(d, u"SetPLUData");
            Record(d);
        }
        if (LastResult != 0) return;
    }
}

void TSkalor1C21::FlushMessageBlock(TSkalor& d, int& collected) {
    members_.Call(d, u"SetMessageBlockData");
    Record(d);
    members_.Call(d, u"ClearMessageBlock");
    collected = 0;
}

void TSkalor1C21::UploadMessages(TSkalor& d) {
    if (LastResult != 0) return;
    const bool blocks =
        members_.GetLong(d, u"UMajorProtocolVersion") * 256 + members_.GetLong(d, u"UMinorProtocolVersion") >= 0x104;
    members_.Call(d, u"ClearMessageBlock");
    int collected = 0;
    const int32_t messages = members_.GetLong(d, u"MessagesCount");
    const int32_t lines = members_.GetLong(d, u"StringsCountInMessage");
    for (const TGood1C& row : GoodsList) {
        std::string text = WrapToWidth(row.Description, kMessageWidth);
        if (text.empty()) continue;
        if (messages < row.PLU) return Fail(kBadMessageNumber, u"Неверный номер сообщения");
        for (int32_t line = 1; line <= lines; ++line) {
            members_.Put(d, u"MessageNumber", row.PLU);
            members_.Put(d, u"StringNumber", line);
            members_.Put(d, u"MessageString", platform::FromAnsi(NextTextLine(text)));
            if (blocks) {
                members_.Call(d, u"AddMessageToBlock");
                if (++collected == kLinesPerBlock) FlushMessageBlock(d, collected);
            } else {
                members_.Call(d, u"SetMessageData");
                Record(d);
            }
            if (LastResult != 0) return;
        }
    }
    if (collected > 0) FlushMessageBlock(d, collected);
}

}  // namespace skalor::addin8
