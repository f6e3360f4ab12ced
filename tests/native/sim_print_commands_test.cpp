// The simulated scale's printing, settings, clock, pictures, symbols and image: its answers, the status record
// it keeps the settings in, what it refuses, and the late answers of the print commands.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/device_model.h"
#include "sim/hex.h"
#include "sim/serial_device_side.h"
#include "sim/udp_device_side.h"

namespace skalor::sim {
namespace {

// The request as the model takes it: length, command, password, data, with no start or check byte.
// The length counts everything after itself, so Request(0x44) is six bytes long and begins with 5.
// One byte holds that count, so password and data together must stay within 254 bytes.
Bytes Request(uint8_t command, const Bytes& data = {}, std::string_view password = "0061") {
    Bytes r(2 + password.size() + data.size());
    r[0] = static_cast<uint8_t>(r.size() - 1);
    r[1] = command;
    std::copy(password.begin(), password.end(), r.begin() + 2);
    std::copy(data.begin(), data.end(), r.begin() + 2 + static_cast<std::ptrdiff_t>(password.size()));
    return r;
}

// The answer's error byte and data.
struct Reply {
    uint8_t error;
    Bytes data;
};
// An answer is laid out as length, command, error, then data, so the error sits at index 2 and the
// data starts at index 3. When there is no answer, or one too short to hold an error byte, the
// 0xFF reply lets the caller's own checks fail instead of reading past the end.
Reply Ask(DeviceModel& model, uint8_t command, const Bytes& data = {}, std::string_view password = "0061") {
    const auto answer = model.Handle(Request(command, data, password));
    EXPECT_TRUE(answer.has_value());
    if (!answer || answer->size() < 3) return {0xFF, {}};
    EXPECT_EQ((*answer)[0], answer->size() - 1);
    return {(*answer)[2], Bytes(answer->begin() + 3, answer->end())};
}

TEST(SimPrintCommands, SettingsLandInTheStatusRecord) {
    DeviceModel model;
    struct Case {
        uint8_t command;
        Bytes data;
        size_t at;
    } cases[] = {
        {0x20, {1}, 30},           {0x21, {13, 45, 30}, 24}, {0x22, {29, 2, 24}, 21}, {0x23, {2}, 28},
        {0x24, {3}, 27},           {0x25, {42}, 14},         {0x26, {1}, 29},         {0x27, {6}, 33},
        {0x28, {0x34, 0x12}, 34},  {0x29, {1}, 31},          {0x2A, {0}, 32},
        {0x2B, {0x00, 0x00, 0xC0, 0x3F}, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToHex(Bytes{c.command}));
        EXPECT_EQ(Ask(model, c.command, c.data).error, 0);
        const StatusRecord r = model.Status();
        // The slice is as long as the data sent, so a multi-byte setting is checked whole: the
        // 0x34 and 0x12 of command 0x28 must land at offsets 34 and 35.
        EXPECT_EQ(Bytes(r.begin() + c.at, r.begin() + c.at + c.data.size()), c.data);
    }
    const Reply status = Ask(model, 0x11, {}, "");
    EXPECT_EQ(status.data[14], 42);

    // RestoreParam brings the settings back and leaves the clock.
    EXPECT_EQ(Ask(model, 0x47, {1}).error, 0);
    EXPECT_EQ(Ask(model, 0x17).error, 0);
    const StatusRecord r = model.Status();
    const StatusRecord d = DefaultStatus();
    EXPECT_EQ(r[14], d[14]);
    EXPECT_EQ(Bytes(r.begin() + 27, r.begin() + 36), Bytes(d.begin() + 27, d.begin() + 36));
    EXPECT_EQ(Bytes(r.begin() + 54, r.begin() + 58), Bytes(d.begin() + 54, d.begin() + 58));
    // Date and time were set in the loop and must outlive the restore: bytes 21 to 23 hold 29, 2,
    // 24 and bytes 24 to 26 hold 13, 45, 30.
    EXPECT_EQ(Bytes(r.begin() + 21, r.begin() + 27), (Bytes{29, 2, 24, 13, 45, 30}));
    EXPECT_EQ(model.Printing().printOffset, PrintState{}.printOffset);
    EXPECT_EQ(model.Printing().restores, 1u);
}

TEST(SimPrintCommands, RefusesWhatNoDeviceTakes) {
    DeviceModel model;
    struct Case {
        const char* what;
        uint8_t command;
        Bytes data;
        uint8_t error;
    } cases[] = {
        {"30 February", 0x22, {30, 2, 24}, kErrParameter},
        {"month 13", 0x22, {1, 13, 24}, kErrParameter},
        {"29 February of 2023", 0x22, {29, 2, 23}, kErrParameter},
        {"hour 24", 0x21, {24, 0, 0}, kErrParameter},
        {"second 60", 0x21, {0, 0, 60}, kErrParameter},
        {"take-up mode 3", 0x4C, {3}, kErrParameter},
        {"picture 5", 0xC3, {5, 1, 1}, kErrParameter},
        {"picture 0", 0xC4, {0}, kErrParameter},
        {"symbol shorter than its size", 0xC1, {1, 4, 'a', 'b'}, kErrDataLength},
        {"symbol without its size", 0xC2, {}, kErrDataLength},
        {"image parameters short", 0x4E, Bytes(200), kErrDataLength},
        {"line without its bytes", 0xC0, {1, 1, 1, 0}, kErrDataLength},
    };
    for (const Case& c : cases) EXPECT_EQ(Ask(model, c.command, c.data).error, c.error) << c.what;
    EXPECT_EQ(model.Status()[21], DefaultStatus()[21]);
    EXPECT_EQ(Ask(model, 0x41).error, kErrPassword) << "a label takes the operator's password";
}

TEST(SimPrintCommands, PrintsAndKeepsWhatItWasGiven) {
    DeviceModel model;
    model.SetCost(200);
    model.SetWeight(500);
    const Reply label = Ask(model, 0x41, {}, "8593");
    EXPECT_EQ(label.error, 0);
    // Cost 200 comes first as four bytes, C8 00 00 00, then weight 500, which is 0x01F4, as F4 01:
    // low byte first.
    EXPECT_EQ(label.data, (Bytes{0xC8, 0, 0, 0, 0xF4, 0x01, 0}));
    EXPECT_EQ(Ask(model, 0x45, {0x02, 0x01}).error, 0);
    EXPECT_EQ(Ask(model, 0x43).error, 0);
    EXPECT_EQ(Ask(model, 0x40).error, 0);
    Bytes title(28, 0);
    std::memcpy(title.data(), "Title", 5);
    EXPECT_EQ(Ask(model, 0x91, title).error, 0);
    EXPECT_EQ(Ask(model, 0x90).data, title);
    // A shop line carries its number, here 2, ahead of the 28 text bytes. Reading it back returns
    // the text without the number, which is why the result can be compared with title.
    Bytes shop(1 + title.size(), 2);
    std::copy(title.begin(), title.end(), shop.begin() + 1);
    EXPECT_EQ(Ask(model, 0x95, shop).error, 0);
    EXPECT_EQ(Ask(model, 0x94, {2}).data, title);
    EXPECT_EQ(Ask(model, 0x94, {3}).data, Bytes(28)) << "a line never set is empty";
    EXPECT_EQ(Ask(model, 0x89, {1}).error, 0);
    EXPECT_EQ(Ask(model, 0x88).data, Bytes{1});

    // Four header bytes, then 100 bytes of picture data. Of the header, the first two bytes come
    // back from 0xC5, the third is the picture number and the fourth the row the data is stored
    // under.
    Bytes line(104, 0xAA);
    line[0] = 0x30, line[1] = 0x10, line[2] = 2, line[3] = 7;
    EXPECT_EQ(Ask(model, 0xC0, line).error, 0);
    EXPECT_EQ(Ask(model, 0xC3, {2, 10, 20}).error, 0);
    EXPECT_EQ(Ask(model, 0xC5, {2}).data, (Bytes{0x30, 0x10}));
    EXPECT_EQ(Ask(model, 0xC4, {2}).data, (Bytes{10, 20}));
    EXPECT_EQ(Ask(model, 0xC2, {1, 3, 'a', 'b', 'c'}).error, 0);
    EXPECT_EQ(Ask(model, 0x4F, {'i', 'm', 'g'}).error, 0);

    const PrintState p = model.Printing();
    EXPECT_EQ(p.labels, 1u);
    EXPECT_EQ(p.reports, 1u);
    // 0x45 took its number low byte first: 02 01 is 0x0102, or 258.
    EXPECT_EQ(p.lastReport, 258);
    EXPECT_EQ(p.copies, 1u);
    EXPECT_EQ(p.feeds, 1u);
    // Pictures are numbered from 1 in requests and from 0 in the state, so picture 2 is
    // pictures[1]; the symbol below is found under its own number, 1.
    EXPECT_EQ(p.pictures[1].lines.at(7), Bytes(100, 0xAA));
    EXPECT_EQ(p.printSymbols.at(1), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(p.image, (Bytes{'i', 'm', 'g'}));
    EXPECT_EQ(p.images, 1u);
}

TEST(SimPrintCommands, PrintAnswersComeLate) {
    DeviceModel model;
    model.SetPrintDelayMs(1500);
    for (uint8_t c : {0x17, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x4F}) EXPECT_EQ(model.AnswerDelayMs(c), 1500u) << int(c);
    for (uint8_t c : {0x11, 0x13, 0x46, 0x4E, 0x90}) EXPECT_EQ(model.AnswerDelayMs(c), 0u) << int(c);

    SerialDeviceSide device(model);
    // The serial side adds its own 100 ms to the model's 1500, so a request taken at 1000 is
    // answered at 2600.
    device.SetAnswerDelayMs(100);
    const Bytes body = Request(0x44);
    Bytes frame{kStx};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(Lrc(body));
    const auto out = device.Receive(frame, 1000);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].atMs, 1000u) << "the frame is taken at once";
    EXPECT_EQ(out[1].atMs, 2600u) << "its answer after both delays";

    UdpDeviceSide udp(model);
    // A datagram has no check byte, and this side was given no delay of its own: 1000 + 1500 gives
    // 2500.
    Bytes datagram{kStx};
    datagram.insert(datagram.end(), body.begin(), body.end());
    const auto replies = udp.Receive({kLoopback, 2000}, datagram, 1000);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].atMs, 2500u);
    EXPECT_EQ(replies[0].bytes[2], 0x44);
}

}  // namespace
}  // namespace skalor::sim
