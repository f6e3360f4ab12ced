// A 1C:Enterprise 7.7 host of our own over the portable adapter: a driver on the scripted serial line (and a
// scripted network, so that nothing leaves the process), every property read and written by number, every
// method called, the answers for numbers outside the tables and bad values. What a member group has not
// built yet answers the adapter's failure; once it is built the same sweeps check it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "addin77/adapter.h"
#include "addin77/conversions.h"
#include "addin77/names.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "tests/support/driver_line.h"
#include "tests/support/fake_udp.h"
#include "tests/support/member_calls.h"

namespace skalor::addin77 {
namespace {

std::string U8(std::u16string_view s) { return platform::ToUtf8(std::u16string(s)); }

// A value every write rule takes, for a property that cannot be read first.
HostValue Neutral(WriteRule rule) {
    switch (rule) {
    case WriteRule::Text:
        return HostValue::Bstr(u"");
    case WriteRule::TimeText:
        return HostValue::Bstr(u"0");
    case WriteRule::Flag:
        return HostValue::Bool(false);
    default:
        return HostValue::I4(0);
    }
}

bool BuiltGet(const Member& m) { return m.binding && m.binding->get; }
bool BuiltPut(const Member& m) { return m.binding && m.binding->put; }

class Addin77Host : public ::testing::Test, protected test::DriverOnLine {
protected:
    Addin77Host() : net(clock), netInstalled(net.Install()) {}
    test::FakeNet net;
    std::shared_ptr<void> netInstalled;
};

TEST_F(Addin77Host, EveryPropertyReadByItsRule) {
    for (int32_t n = 0; n < kPropCount; ++n) {
        const PropName& row = PropNames()[n];
        HostValue v = HostValue::Bstr(u"stale");
        const Answer a = GetPropVal(object, n, v);
        if (row.read != ReadRule::None && BuiltGet(*PropMember(n))) {
            EXPECT_EQ(a, kOk) << U8(row.EnglishName);
            EXPECT_EQ(v.vt, addin77::VariantTypeOf(row.read)) << U8(row.EnglishName);
        } else {
            EXPECT_EQ(a, kFalse) << U8(row.EnglishName);
            EXPECT_EQ(v, HostValue{}) << U8(row.EnglishName);
        }
    }
}

TEST_F(Addin77Host, EveryPropertyWrittenBack) {
    // What a property reads, written back, reads the same; a property that cannot be read takes a neutral value.
    for (int32_t n = 0; n < kPropCount; ++n) {
        const PropName& row = PropNames()[n];
        const Member& m = *PropMember(n);
        HostValue before;
        const bool readable = GetPropVal(object, n, before) == kOk;
        const HostValue value = readable ? before : Neutral(row.write);
        const Answer a = SetPropVal(object, n, value);
        if (row.write == WriteRule::None || !BuiltPut(m)) {
            EXPECT_EQ(a, kFalse) << U8(row.EnglishName);
            continue;
        }
        EXPECT_EQ(a, kOk) << U8(row.EnglishName);
        if (!readable) continue;
        HostValue after;
        EXPECT_EQ(GetPropVal(object, n, after), kOk) << U8(row.EnglishName);
        EXPECT_EQ(after, before) << U8(row.EnglishName);
    }
}

TEST_F(Addin77Host, EveryMethodCalled) {
    for (int32_t n = 0; n < kMethodCount; ++n) {
        const TRec& row = MethodNames()[n];
        int32_t result = INT32_MIN;
        const Answer a = CallMethod(object, n, result);
        if (MethodMember(n)->binding) {
            EXPECT_EQ(a, kOk) << U8(row.EnglishName);
            EXPECT_NE(result, INT32_MIN) << U8(row.EnglishName);
        } else {
            EXPECT_EQ(a, kFalse) << U8(row.EnglishName);
            EXPECT_EQ(result, INT32_MIN) << U8(row.EnglishName);
        }
        int32_t count = -1;
        EXPECT_EQ(GetNParams(n, count), kOk);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(Addin77Host, NumbersOutsideTheTables) {
    for (int32_t n : {INT32_MIN, -1, kPropCount, kPropCount + 1, INT32_MAX}) {
        bool flag = true;
        EXPECT_EQ(IsPropReadable(n, flag), kFalse) << n;
        EXPECT_EQ(IsPropWritable(n, flag), kFalse) << n;
        EXPECT_TRUE(flag) << "untouched";
        HostValue v = HostValue::Bstr(u"held");
        EXPECT_EQ(GetPropVal(object, n, v), kFalse);
        EXPECT_EQ(v, HostValue{});
        EXPECT_EQ(SetPropVal(object, n, HostValue::I4(1)), kFalse);
    }
    for (int32_t n : {INT32_MIN, -1, kMethodCount, INT32_MAX}) {
        int32_t count = 77, result = 77;
        EXPECT_EQ(GetNParams(n, count), kFalse);
        EXPECT_EQ(count, 77);
        EXPECT_EQ(CallMethod(object, n, result), kFalse);
        EXPECT_EQ(result, 77);
    }
    // What answers every number.
    for (int32_t n : {INT32_MIN, -1, 0, 169, 1000, INT32_MAX}) {
        bool flag = false;
        EXPECT_EQ(HasRetVal(n, flag), kOk);
        EXPECT_TRUE(flag);
        HostValue v = HostValue::Bstr(u"held");
        EXPECT_EQ(GetParamDefValue(n, -n, v), kOk);
        EXPECT_EQ(v, HostValue{});
    }
    int32_t count = 0;
    EXPECT_EQ(GetNProps(count), kOk);
    EXPECT_EQ(count, 297);
    EXPECT_EQ(GetNMethods(count), kOk);
    EXPECT_EQ(count, 170);
    std::u16string name;
    EXPECT_EQ(RegisterExtensionAs(name), kOk);
    EXPECT_EQ(name, u"Skalor");
    EXPECT_EQ(Info(), HostValue::Bstr(u"1000")) << "a text, not a number";
    // Write-only and read-only numbers.
    HostValue v = HostValue::Bstr(u"held");
    EXPECT_EQ(GetPropVal(object, 296, v), kFalse);
    EXPECT_EQ(v, HostValue{});
    const int32_t major = object.DeviceMetrics[2];
    EXPECT_EQ(SetPropVal(object, 0, HostValue::I4(9)), kFalse);
    EXPECT_EQ(object.DeviceMetrics[2], major);
    bool readable = false, writable = true;
    EXPECT_EQ(IsPropReadable(193, readable), kOk);
    EXPECT_TRUE(readable);
    EXPECT_EQ(IsPropReadable(194, readable), kOk);
    EXPECT_FALSE(readable);
    EXPECT_EQ(IsPropWritable(0, writable), kOk);
    EXPECT_FALSE(writable);
    EXPECT_EQ(IsPropWritable(296, writable), kOk);
    EXPECT_TRUE(writable);
}

TEST_F(Addin77Host, MethodsRunAsTheMembersDo) {
    // Not connected: the result code of the member, also left in ResultCode.
    int32_t result = 0;
    EXPECT_EQ(CallMethod(object, 0, result), kOk);
    EXPECT_EQ(result, -20);
    EXPECT_EQ(object.ResultCode, -20);
    EXPECT_EQ(result, test::Call(object, u"GetDeviceMetrics"));
    // Connected over the scripted line by number, then a command by number.
    ServeConnect('3', '1');
    EXPECT_EQ(CallMethod(object, 1, result), kOk);
    EXPECT_EQ(result, 0);
    HostValue v;
    EXPECT_EQ(GetPropVal(object, 53, v), kOk);
    EXPECT_EQ(v, HostValue::I4(1)) << "Connected reads as the number 1";
    EXPECT_EQ(GetPropVal(object, 15, v), kOk);
    EXPECT_EQ(v, HostValue::Bstr(u"3.1"));
    EXPECT_EQ(GetPropVal(object, 22, v), kOk);
    EXPECT_EQ(v, HostValue::Bstr(std::u16string(u"Ошибок нет")));
    // A result code is no failure of the call.
    Serve(test::Bytes({0x02, 0x01, 0x11}), test::Bytes({2, 0x11, 17}));
    EXPECT_EQ(CallMethod(object, 7, result), kOk);
    EXPECT_EQ(result, 17);
    EXPECT_EQ(GetPropVal(object, 21, v), kOk);
    EXPECT_EQ(v, HostValue::I4(17));
}

TEST_F(Addin77Host, ValuesOfBuiltMembers) {
    struct Case {
        int32_t number;
        HostValue in;
        HostValue read;  // what the property reads afterwards
    } cases[] = {
        {159, HostValue::I4(1234), HostValue::I4(1234)},                  // RemotePort
        {159, HostValue::R8(2.5), HostValue::I4(2)},                      // to the nearest, a half to even
        {159, HostValue::R8(3.5), HostValue::I4(4)},
        {159, HostValue::Cy(77777), HostValue::I4(8)},
        {159, HostValue::Bstr(u" 4321 "), HostValue::I4(4321)},
        {159, HostValue{VtI2, 300, 0, {}}, HostValue::I4(300)},
        {158, HostValue::Bstr(u"127.0.0.5"), HostValue::Bstr(u"127.0.0.5")},  // RemoteHost
        {166, HostValue::Bool(true), HostValue::I4(1)},                   // Synchronize, a flag read as a number
        {166, HostValue::I4(0), HostValue::I4(0)},
        {166, HostValue::I4(7), HostValue::I4(1)},
        {173, HostValue::Bstr(u"True"), HostValue::I4(1)},                // Broadcast
        {173, HostValue{}, HostValue::I4(0)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetPropVal(object, c.number, c.in), kOk) << c.number;
        HostValue v;
        ASSERT_EQ(GetPropVal(object, c.number, v), kOk) << c.number;
        EXPECT_EQ(v, c.read) << c.number;
    }
    EXPECT_FALSE(object.ParamOutOfRange);
    // Out of the setter's range: refused by the setter, which arms the pending flag; the call succeeds.
    EXPECT_EQ(SetPropVal(object, 159, HostValue::I4(70000)), kOk);
    EXPECT_TRUE(object.ParamOutOfRange);
    object.ParamOutOfRange = 0;
    // A value that does not convert abandons the call: nothing stored.
    const int32_t port = object.RemotePort;
    for (const HostValue& bad : {HostValue::Bstr(u"port"), HostValue{VtNull, 0, 0, {}}, HostValue::R8(1e10)}) {
        EXPECT_EQ(SetPropVal(object, 159, bad), kFalse);
        EXPECT_EQ(object.RemotePort, port) << "unchanged";
    }
    EXPECT_FALSE(object.ParamOutOfRange);
    // The module version: 2^31 and above read as negative numbers.
    object.FileVersionMS = 0x80000003;
    HostValue v;
    EXPECT_EQ(GetPropVal(object, 188, v), kOk);
    EXPECT_EQ(v, HostValue::I4(static_cast<int32_t>(0x80000003)));
    // A write-only text.
    EXPECT_EQ(SetPropVal(object, 163, HostValue::Bstr(u"\x01\x02\x03\x04\x05\x06")), kOk);
}

TEST_F(Addin77Host, UnreadableTimeIsRefusedLikeAnOutOfRangeValue) {
    ServeConnect();
    int32_t result = 0;
    ASSERT_EQ(CallMethod(object, 1, result), kOk);
    ASSERT_EQ(result, 0);
    const std::u16string sep = platform::UserTimeTextRules().timeSeparator;
    for (const std::u16string& text : {u"24" + sep + u"00", u"13" + sep + u"00 PM", u"10" + sep + u"60"}) {
        object.ResultCode = 0;
        object.ParamOutOfRange = 0;
        EXPECT_EQ(SetPropVal(object, 14, HostValue::Bstr(text)), kOk) << U8(text);
        EXPECT_EQ(object.ResultCode, -9);
        EXPECT_TRUE(object.ParamOutOfRange);
    }
    // The next command answers -9 without an exchange.
    EXPECT_EQ(CallMethod(object, 7, result), kOk);
    EXPECT_EQ(result, -9);
    // A readable time goes to the setter.
    object.ResultCode = 0;
    object.ParamOutOfRange = 0;
    const Answer a = SetPropVal(object, 14, HostValue::Bstr(u"10" + sep + u"20"));
    EXPECT_EQ(a, BuiltPut(*PropMember(14)) ? kOk : kFalse);
    EXPECT_EQ(object.ResultCode, 0);
    if (a == kOk && BuiltGet(*PropMember(14))) {
        HostValue v;
        EXPECT_EQ(GetPropVal(object, 14, v), kOk);
        EXPECT_EQ(v, HostValue::Bstr(platform::FormatLongTime(10, 20, 0)));
    }
}

TEST_F(Addin77Host, AnyValueOfAnyTypeToEveryProperty) {
    const HostValue values[] = {
        HostValue{},
        {VtNull, 0, 0, {}},
        {VtI2, -1, 0, {}},
        HostValue::I4(INT32_MIN),
        {VtR4, 0, 1e38, {}},
        HostValue::R8(-1e308),
        HostValue::Cy(INT64_MIN),
        HostValue::DateValue(-1e12),
        HostValue::Bstr(u""),
        HostValue::Bstr(u"1e400"),
        HostValue::Bstr(std::u16string(3000, u'9')),
        HostValue::Bstr(std::u16string(u"\0\xD800\xFFFF", 3)),
        {VtDispatch, 0, 0, {}},
        {VtError, 0x80020004, 0, {}},
        HostValue::Bool(true),
        {VtVariant, 0, 0, {}},
        {VtUnknown, 0, 0, {}},
        {VtDecimal, 0, 0, {}},
        {VtI1, -128, 0, {}},
        {VtUi8, -1, 0, {}},
        {VtI8, INT64_MIN, 0, {}},
        {VtUint, 7, 0, {}},
        {0x2003, 1, 0, {}},  // by reference: the COM layer's to resolve
        {0xFFFF, 0, 0, {}},
    };
    for (int32_t n = 0; n < kPropCount; ++n) {
        for (const HostValue& v : values) {
            const Answer a = SetPropVal(object, n, v);
            EXPECT_TRUE(a == kOk || a == kFalse);
        }
    }
}

}  // namespace
}  // namespace skalor::addin77
