// The goods, message and block members end to end: skalorctl as a child process against the simulated scale
// on a pseudo-terminal and on UDP loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "link/registry_keys.h"
#include "platform/settings_store.h"
#include "sim/serial_sim.h"
#include "sim/udp_sim.h"
#include "tests/support/ctl_run.h"
#include "tests/support/loopback_port.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using test::FreePort;

// The number appears twice and must agree: in the name of the environment variable that holds the
// pseudo-terminal's path, and in the ComNumber parameter.
constexpr int kCom = 6;

class GoodsEndToEnd : public ::testing::Test {
protected:
    // The initializers lean on the order of the members: port needs the path of serial's terminal
    // and udp needs serial's model, so serial must be declared before both. The simulators start
    // in the body, when the whole fixture exists.
    GoodsEndToEnd()
        : settings(test::TempPath("goods-settings") + ".reg"),
          port("SKALOR_COM" + std::to_string(kCom), serial.SlavePath()),
          fallback("SKALOR_SETTINGS", test::TempPath("goods-default") + ".reg"),
          udp(serial.Model()) {
        serial.Start();
        udp.Start();
    }
    ~GoodsEndToEnd() override {
        // The error_code overload does not throw, which matters in a destructor, and a file that
        // was never written is no error to it.
        std::error_code ec;
        std::filesystem::remove(settings, ec);
    }

    // The link parameters stand before the steps so that they are set by the time "Connect" runs.
    // Both lists may be empty.
    test::CtlRun Ctl(const std::vector<std::string>& link, const std::vector<std::string>& steps) {
        std::vector<std::string> all{"--settings", settings};
        all.insert(all.end(), link.begin(), link.end());
        all.insert(all.end(), steps.begin(), steps.end());
        return test::RunCtl(all);
    }
    std::vector<std::string> Serial() const { return {"DeviceInterface=0", "ComNumber=" + std::to_string(kCom)}; }
    // Each call picks a new free local port, while the remote port is the one the simulator was
    // given when it bound.
    std::vector<std::string> Udp() const {
        return {"DeviceInterface=1", "RemoteHost=127.0.0.1", "RemotePort=" + std::to_string(udp.Bound().port),
                "LocalPort=" + std::to_string(FreePort()), "TimeoutUDP=200"};
    }
    // Tests use this on both sides of a run, to prepare the store and to look into it afterwards.
    // The plain auto return type drops references, so a result comes back as a copy.
    template <typename F>
    auto Goods(F&& f) {
        return serial.Model().WithGoods(f);
    }

    // One model serves both links: udp is built on the model that serial owns. Being declared
    // later, udp is destroyed first, while that model still exists.
    sim::SerialSim serial;
    std::string settings;
    test::ScopedEnv port;
    test::ScopedEnv fallback;
    sim::UdpSim udp;
};

TEST_F(GoodsEndToEnd, ThePluImageTravelsBothWaysOverTheSerialLink) {
    // The totals are in the scale's units: 12345 must come out as a TotalSum of 123.45, with
    // weight 2500 and 3 sales.
    Goods([](sim::GoodsStore& g) { g.totals[7] = {12345, 2500, 3}; });
    // A step with "=" sets a property and prints nothing, one with "?" prints it, and a bare name
    // calls the member and prints its result. NameFirst, ItemCode and ExpiryDate are overwritten
    // before GetPLUDataEx, so what is printed for them must have come from the scale. The same is
    // done with the message text, and with the strings count, set to 0 before it is read.
    const auto run = Ctl(Serial(), {
        "Connect",
        "PLUNumber=7", "ItemCode=4600001", "NameFirst=Сыр Российский", "NameSecond=весовой", "ShelfLife=30",
        "GroupCode=12", "MessageNumber=1", "PictureNumber=2", "ROSTEST=AB12", "ExpiryDate=2027-03-01",
        "SetPLUDataEx",
        "NameFirst=", "ItemCode=1", "ExpiryDate=2030-01-01", "GetPLUDataEx",
        "NameFirst?", "NameSecond?", "ItemCode?", "ShelfLife?", "GroupCode?", "PictureNumber?", "ROSTEST?",
        "ExpiryDate?",
        "ItemCode=4600001", "PLUNumber=0", "GetPLUNumberByCode", "PLUNumber?",
        "GetEmptyPLUNumber", "PLUNumber?",
        "ManufacturedDate=2024-03-15", "GroupCode?", "ManufacturedDate?",
        "MessageNumber=1", "StringNumber=1", "MessageString=Хранить при +4", "SetMessageData",
        "MessageString=", "GetMessageData", "MessageString?",
        "GetPLUCount", "PLUCount?", "GetMessagesCount", "MessagesCount?", "GetStringsCountInMessage",
        "StringsCountInMessage?", "StringsCountInName=1", "SetStringsCountInName", "StringsCountInName=0",
        "GetStringsCountInName", "StringsCountInName?",
        "PLUNumber=7", "GetPLUCharge", "TotalSum?", "TotalWeight?", "TotalSalesCount?",
        "GetCharge", "TotalSumWeightGoods?", "TotalSumPieceGoods?", "TotalSumAllPLU?",
        "PLUNumber=4901", "SetPLUDataEx", "ResultCodeDescription?",
        "PLUNumber=7", "DeletePLUData", "GetPLUDataEx", "ResultCodeDescription?",
        "Disconnect",
    });
    // The exit status is 0 although two calls in the script return 128 and 140: a refusal by the
    // scale is printed as a result and does not fail the run.
    EXPECT_EQ(run.status, 0) << run.err;
    // GroupCode and ManufacturedDate share one value: setting the date 2024-03-15 turns the group
    // code into 31128, which is 15 * 2048 + 3 * 128 + 24. The first empty PLU is 1 because 7 alone
    // is filled, and 4901 is refused because the scale has 4900.
    EXPECT_EQ(run.out,
              "Connect: 0\n"
              "SetPLUDataEx: 0\n"
              "GetPLUDataEx: 0\n"
              "NameFirst: Сыр Российский\n"
              "NameSecond: весовой\n"
              "ItemCode: 4600001\n"
              "ShelfLife: 30\n"
              "GroupCode: 12\n"
              "PictureNumber: 2\n"
              "ROSTEST: AB12\n"
              "ExpiryDate: 2027-03-01\n"
              "GetPLUNumberByCode: 0\n"
              "PLUNumber: 7\n"
              "GetEmptyPLUNumber: 0\n"
              "PLUNumber: 1\n"
              "GroupCode: 31128\n"
              "ManufacturedDate: 2024-03-15\n"
              "SetMessageData: 0\n"
              "GetMessageData: 0\n"
              "MessageString: Хранить при +4\n"
              "GetPLUCount: 0\n"
              "PLUCount: 4900\n"
              "GetMessagesCount: 0\n"
              "MessagesCount: 4000\n"
              "GetStringsCountInMessage: 0\n"
              "StringsCountInMessage: 8\n"
              "SetStringsCountInName: 0\n"
              "GetStringsCountInName: 0\n"
              "StringsCountInName: 1\n"
              "GetPLUCharge: 0\n"
              "TotalSum: 123.45\n"
              "TotalWeight: 2500\n"
              "TotalSalesCount: 3\n"
              "GetCharge: 0\n"
              "TotalSumWeightGoods: 123.45\n"
              "TotalSumPieceGoods: 0\n"
              "TotalSumAllPLU: 123.45\n"
              "SetPLUDataEx: 128\n"
              "ResultCodeDescription: Неверный номер ПЛУ\n"
              "DeletePLUData: 0\n"
              "GetPLUDataEx: 140\n"
              "ResultCodeDescription: Пустое ПЛУ\n"
              "Disconnect: 0\n");
    // The refused write to 4901 left nothing behind, and the deletion took away number 7.
    EXPECT_EQ(Goods([](sim::GoodsStore& g) { return g.plus.size(); }), 0u);
}

TEST_F(GoodsEndToEnd, BlocksClearingAndKeysOverTheSerialLink) {
    // The scale is told to refuse PLU 12 with 131 and to report a clear as unfinished for two
    // polls.
    Goods([](sim::GoodsStore& g) {
        g.refusedPlu = {{12, 131}};
        g.clearPolls = 2;
    });
    // PLUNumber is set to 1 and MessageNumber to 0 just before the blocks are sent, so the 12 and
    // the 2 printed afterwards must be the refused entries, put there by the failed call. String 9
    // is accepted into the block with 0, and the refusal, 129, comes when the block is sent.
    const auto run = Ctl(Serial(), {
        "Connect",
        "NameFirst=Молоко", "PLUNumber=10", "AddPLUToBlock", "PLUNumber=11", "AddPLUToBlock", "SetPLUBlockData",
        "ClearBlock", "PLUNumber=12", "AddPLUToBlock", "PLUNumber=13", "AddPLUToBlock", "PLUNumber=1",
        "SetPLUBlockData", "PLUNumber?", "ResultCodeDescription?",
        "MessageNumber=2", "MessageString=Состав:", "StringNumber=1", "AddMessageToBlock", "StringNumber=2",
        "AddMessageToBlock", "SetMessageBlockData", "ClearMessageBlock", "StringNumber=9", "AddMessageToBlock",
        "MessageNumber=0", "SetMessageBlockData", "MessageNumber?",
        "ClearGoodsDB", "Input?", "DBStructProp=3", "SetDBStruct", "GetPLUCount", "PLUCount?",
        "Hotkey=3", "HotkeyType=4", "HotkeyValue=2", "SetHotkeyValue", "HotkeyValue=0", "HotkeyType=0",
        "GetHotkeyValue", "HotkeyType?", "HotkeyValue?",
        "FuncKeyValue=5", "SetFunctionKeys", "FuncKeyValue=0", "GetFunctionKeys", "FuncKeyValue?",
        "PLUAccess=1", "SetPLUAccess", "PLUAccess=0", "GetPLUAccess", "PLUAccess?",
        "QuickLoadON=true", "SetLoadMode", "HotkeyType=27", "SetHotkeyValue",
        "Disconnect",
    });
    EXPECT_EQ(run.status, 0) << run.err;
    // In the Input line, 05 counts the five bytes from 18 to 31, and the last byte is the XOR of
    // those before it without the leading 02: 05 ^ 18 ^ 30 ^ 30 ^ 36 ^ 31 = 1A. It is still the
    // frame of the clear, although the polls went out after it.
    EXPECT_EQ(run.out,
              "Connect: 0\n"
              "AddPLUToBlock: 0\n"
              "AddPLUToBlock: 0\n"
              "SetPLUBlockData: 0\n"
              "ClearBlock: 0\n"
              "AddPLUToBlock: 0\n"
              "AddPLUToBlock: 0\n"
              "SetPLUBlockData: 131\n"
              "PLUNumber: 12\n"
              "ResultCodeDescription: Неверная цена товара\n"
              "AddMessageToBlock: 0\n"
              "AddMessageToBlock: 0\n"
              "SetMessageBlockData: 0\n"
              "ClearMessageBlock: 0\n"
              "AddMessageToBlock: 0\n"
              "SetMessageBlockData: 129\n"
              "MessageNumber: 2\n"
              "ClearGoodsDB: 0\n"
              "Input: 02 05 18 30 30 36 31 1A \n"
              "SetDBStruct: 0\n"
              "GetPLUCount: 0\n"
              "PLUCount: 2900\n"
              "SetHotkeyValue: 0\n"
              "GetHotkeyValue: 0\n"
              "HotkeyType: 4\n"
              "HotkeyValue: 2\n"
              "SetFunctionKeys: 0\n"
              "GetFunctionKeys: 0\n"
              "FuncKeyValue: 5\n"
              "SetPLUAccess: 0\n"
              "GetPLUAccess: 0\n"
              "PLUAccess: 1\n"
              "SetLoadMode: 0\n"
              "SetHotkeyValue: -9\n"
              "Disconnect: 0\n");
    EXPECT_EQ(serial.Model().RequestCount(0x12), 3u) << "busy for two polls, done at the third";
    Goods([](sim::GoodsStore& g) {
        EXPECT_EQ(g.structure, 3);
        EXPECT_EQ(g.quickLoad, 1);
        // The scale stores a key in other numbers than the host uses: type 4 with value 2 is held
        // as 71 and 6, and reads back as 4 and 2. The pair also shows that the later attempt with
        // type 27, refused with -9, changed nothing.
        EXPECT_EQ(g.hotkeys[3], (std::pair<uint8_t, uint32_t>{71, 6}));
        EXPECT_EQ(g.functionKeys, 5);
        EXPECT_EQ(g.pluAccess, 1);
    });
}

TEST_F(GoodsEndToEnd, AClearThatNeverEndsIsBoundedByTheSetting) {
    // With this count no realistic number of polls reaches the end, so the driver's own limit has
    // to stop the wait.
    Goods([](sim::GoodsStore& g) { g.clearPolls = UINT32_MAX; });
    ASSERT_EQ(Ctl(Serial(), {}).status, 0);  // a first start writes the settings file
    auto key = platform::CreateFileSettingsStore(settings)->Open(kParamKey, true);
    ASSERT_TRUE(key && key->WriteDword(u"ClearWaitMs", 1200));
    // The key is let go before the child process opens the same settings file.
    key.reset();
    const auto started = std::chrono::steady_clock::now();
    const auto run = Ctl(Serial(), {"Connect", "ClearCash", "ResultCodeDescription?", "Input?", "Disconnect"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nClearCash: -1\nResultCodeDescription: Нет связи\n"
                       "Input: 02 05 19 30 30 36 31 1B \nDisconnect: 0\n");
    // The lower bound shows that the setting was honoured and the wait not cut short. The upper
    // one is wide because the time also covers starting the child process.
    EXPECT_GE(took, std::chrono::milliseconds(1200));
    EXPECT_LT(took, std::chrono::seconds(10));
    // The number of polls depends on timing, so this is a minimum and not an exact count.
    EXPECT_GE(serial.Model().RequestCount(0x12), 3u);
}

TEST_F(GoodsEndToEnd, TheLargestBlocksOverUdp) {
    // The metrics are read, changed in one field and written back, so the others keep their
    // values. This comes before the run because the child connects to the scale as it is then.
    auto metrics = serial.Model().Metrics();
    metrics.model = 2;
    serial.Model().SetMetrics(metrics);
    Goods([](sim::GoodsStore& g) { g.clearFails = true; });
    std::vector<std::string> steps{"Connect", "NameFirst=Хлеб", "NameSecond=нарезной"};
    for (int i = 1; i <= 50; ++i) {
        steps.push_back("PLUNumber=" + std::to_string(i));
        steps.push_back("ItemCode=" + std::to_string(1000 + i));
        steps.push_back("AddPLUToBlock");
    }
    // The block is full at 50, so one more add returns -21. It must not spoil the block, which is
    // then sent with its 50 entries.
    steps.insert(steps.end(), {"AddPLUToBlock", "SetPLUBlockData", "Input?", "ClearCash", "Disconnect"});
    const auto run = Ctl(Udp(), steps);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = "Connect: 0\n";
    for (int i = 0; i < 50; ++i) expected += "AddPLUToBlock: 0\n";
    expected += "AddPLUToBlock: -21\nSetPLUBlockData: 0\n";
    // This one is fatal because substr below throws when the output is shorter than the expected
    // text.
    ASSERT_EQ(run.out.substr(0, expected.size()), expected);
    // The whole frame as one datagram: STX, 0xFF, the command, the password, the count 50, 4100 bytes.
    const std::string rest = run.out.substr(expected.size());
    // After the password 32 is the count, 50. The first entry follows with its low bytes first: 01
    // 00 is PLU 1 and E9 03 00 00 is item code 1001.
    EXPECT_EQ(rest.find("Input: 02 FF 55 30 30 36 31 32 01 00 E9 03 00 00 "), 0u) << rest.substr(0, 80);
    // Each byte prints as two digits and a space: 8 bytes of header and 50 entries of 82 make 4108
    // bytes, or 12324 characters, so with the 7 of "Input: " the line ends at 12331. A check byte
    // would move that by 3.
    EXPECT_EQ(rest.find('\n'), std::string("Input: ").size() + 3 * (8 + 50 * 82)) << "no check byte over UDP";
    // The 138 comes from clearFails: the clear is accepted and then reported as failed, and the
    // session still disconnects normally.
    EXPECT_NE(rest.find("ClearCash: 138\nDisconnect: 0\n"), std::string::npos) << rest.substr(rest.size() - 60);
    Goods([](sim::GoodsStore& g) {
        ASSERT_EQ(g.plus.size(), 50u);
        // The stored record begins with the low byte of the item code: 1050 is 0x041A, so PLU 50
        // starts with 0x1A. Checking the last entry shows that the block arrived to its end.
        EXPECT_EQ(g.plus.at(50)[0], (1050 & 0xFF));
    });
}

}  // namespace
}  // namespace skalor
