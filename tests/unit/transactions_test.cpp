// The transaction log against the scripted serial line: the count, one transaction by number with its
// record views, the clearing, and what failures leave.
#include <gtest/gtest.h>

#include "driver/member_table.h"
#include "tests/support/device_commands.h"

namespace skalor {
namespace {

using test::Bytes;
using test::Call;
using test::Get;
using test::GetLong;

// Identifier with zeros inside, PLU 0x0102, net 0x80000001, gross 2500, amount 123456, 31.12.2025 23:59:58.
std::string Record(uint8_t month = 12) {
    // The explicit 13 keeps the zeros, which would otherwise end the text at AB. The 20 bytes
    // after it are little-endian numbers, then year, month, day, hour, minute and second, 33 bytes
    // in all.
    return std::string("AB\0CD\0\0EFGHI\0", 13) +
           Bytes({0x02, 0x01, 0x01, 0, 0, 0x80, 0xC4, 0x09, 0, 0, 0x40, 0xE2, 0x01, 0, 25, month, 31, 23, 59, 58});
}

class Transactions : public test::DeviceCommandTest {
protected:
    void ServeTransaction(const std::string& number, uint8_t error, const std::string& record) {
        // The length byte counts the command, the error byte and the record but not itself: 2 + 33
        // = 35 for a full record.
        Serve(Request(0xEB, number), Bytes({static_cast<int>(2 + record.size()), 0xEB, error}) + record);
    }
};

TEST_F(Transactions, BeforeAnyAnswerTheRecordReadsAsTheFirstOf2000) {
    // Dates count days from 30 December 1899, so 36526 is 1 January 2000.
    EXPECT_EQ(Get(object, u"TransDate"), Value{Date{36526}});
    EXPECT_EQ(Get(object, u"TransTime"), Value{Date{0}});
    EXPECT_EQ(GetLong(object, u"TransactionsCount"), 0);
    EXPECT_EQ(test::GetText(object, u"TransIDString"), std::u16string(13, u'\0'));
}

TEST_F(Transactions, CountOneTransactionAndClear) {
    Connect();
    // Length 4 covers the command, the error and a two-byte count; 2C 01 is 0x012C = 300.
    Serve(Request(0xEA), Bytes({0x04, 0xEA, 0x00, 0x2C, 0x01}));
    EXPECT_EQ(Call(object, u"GetTransactionsCount"), 0);
    EXPECT_EQ(GetLong(object, u"TransactionsCount"), 300);

    // The bytes 01 02 served for 0x0201 show that the number goes out low byte first.
    test::Put(object, u"TransactionNumber", int32_t{0x0201});
    ServeTransaction(Bytes({0x01, 0x02}), 0, Record());
    EXPECT_EQ(Call(object, u"GetTransaction"), 0);
    EXPECT_EQ(GetLong(object, u"TransactionNumber"), 0x0201);
    EXPECT_EQ(test::GetText(object, u"TransIDString"), std::u16string(u"AB\0CD\0\0EFGHI\0", 13));
    EXPECT_EQ(GetLong(object, u"TransPLUNumber"), 0x0102);
    EXPECT_EQ(GetLong(object, u"TransNetto"), static_cast<int32_t>(0x80000001u)) << "the bits as sent";
    EXPECT_EQ(GetLong(object, u"TransBrutto"), 2500);
    EXPECT_EQ(GetLong(object, u"TransAmount"), 123456) << "not divided by the price divisor";
    EXPECT_EQ(Get(object, u"TransDate"), Value{Date{46022}});
    EXPECT_EQ(Get(object, u"TransTime"), Value{Date{(23 * 3600 + 59 * 60 + 58) / 86400.0}});

    Serve(Request(0xEC), Bytes({0x02, 0xEC, 0x00}));
    EXPECT_EQ(Call(object, u"ClearTransactions"), 0);
    EXPECT_EQ(GetLong(object, u"TransactionsCount"), 300) << "only the next answers change the image";
    EXPECT_EQ(GetLong(object, u"TransPLUNumber"), 0x0102);
    // The message after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
}

TEST_F(Transactions, AnImpossibleDateReadsAsZeroWhileTheTimeStands) {
    Connect();
    ServeTransaction(Bytes({0, 0}), 0, Record(13));
    EXPECT_EQ(Call(object, u"GetTransaction"), 0);
    EXPECT_EQ(Get(object, u"TransDate"), Value{Date{0}});
    EXPECT_EQ(Get(object, u"TransTime"), Value{Date{(23 * 3600 + 59 * 60 + 58) / 86400.0}});
    std::string badTime = Record();
    // Offset 30 is the hour: 13 identifier bytes, 2 of PLU, 12 of net, gross and amount, and 3 of
    // date come before it.
    badTime[30] = 24;
    ServeTransaction(Bytes({0, 0}), 0, badTime);
    EXPECT_EQ(Call(object, u"GetTransaction"), 0);
    EXPECT_EQ(Get(object, u"TransTime"), Value{Date{0}});
}

TEST_F(Transactions, AFailedFetchLeavesTheLastTransaction) {
    Connect();
    ServeTransaction(Bytes({0, 0}), 0, Record());
    ASSERT_EQ(Call(object, u"GetTransaction"), 0);
    // A full record comes with error 98. Had it been stored, the PLU number would read 0x1111
    // instead of 0x0102.
    ServeTransaction(Bytes({0, 0}), 98, std::string(33, '\x11'));
    EXPECT_EQ(Call(object, u"GetTransaction"), 98);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Ошибка при чтении транзакции");
    EXPECT_EQ(GetLong(object, u"TransPLUNumber"), 0x0102);
    // The count 9 that comes with error 122 is dropped, so the property keeps its starting 0.
    Serve(Request(0xEA), Bytes({0x04, 0xEA, 122, 0x09, 0x00}));
    EXPECT_EQ(Call(object, u"GetTransactionsCount"), 122);
    EXPECT_EQ(GetLong(object, u"TransactionsCount"), 0);
}

TEST_F(Transactions, TheGates) {
    for (const char16_t* m : {u"GetTransactionsCount", u"GetTransaction", u"ClearTransactions"}) {
        EXPECT_EQ(Call(object, m), -20);
    }
    Connect();
    for (const char16_t* m : {u"GetTransactionsCount", u"GetTransaction", u"ClearTransactions"}) {
        // 65536 is one past the 16-bit range. The property reads 0, a valid number, yet the calls
        // still fail with -9, the one for the count included. GetTransaction works again once
        // 65535 has been put.
        test::Put(object, u"TransactionNumber", int32_t{65536});
        EXPECT_EQ(GetLong(object, u"TransactionNumber"), 0) << "nothing stored";
        EXPECT_EQ(Call(object, m), -9);
        test::Put(object, u"TransactionNumber", int32_t{-1});
        EXPECT_EQ(Call(object, m), -9);
    }
    EXPECT_TRUE(line.writes.empty());
    test::Put(object, u"TransactionNumber", int32_t{65535});
    ServeTransaction(Bytes({0xFF, 0xFF}), 0, Record());
    EXPECT_EQ(Call(object, u"GetTransaction"), 0);
    EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
}

}  // namespace
}  // namespace skalor
