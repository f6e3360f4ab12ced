// The simulated scale's goods database: capacities by structure, lookup, free numbers, blocks that stop at
// a refused record, clearing that stays busy for a chosen number of polls, and block frames on the serial side.
#include <gtest/gtest.h>

#include "sim/device_model.h"
#include "sim/serial_device_side.h"

namespace skalor::sim {
namespace {

// The model's default administrator password in ASCII. Request puts it into each message it
// builds, so these tests rely on that default staying in force.
const Bytes kPassword = {'0', '0', '6', '1'};

// L, command, password, data; L is the real length unless given.
Bytes Request(uint8_t command, const Bytes& data, int length = -1) {
    // L covers the command, four password bytes and the data: a two-byte PLU number gives 7. The
    // cast keeps only the low byte, so more than 250 data bytes would wrap, and such requests must
    // pass their own length byte. Negative means "work it out", which leaves 0 usable as a given
    // length.
    Bytes r{static_cast<uint8_t>(length >= 0 ? length : 5 + data.size()), command};
    r.insert(r.end(), kPassword.begin(), kPassword.end());
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// An extended record of this PLU number and item code.
Bytes Plu(uint16_t number, uint32_t code, uint8_t flags = 0) {
    // Fields not set below stay zero. Number and code are stored low byte first: code 104 becomes
    // 68 00 00 00 in bytes 2 to 5.
    Bytes r(kBlockPluRecord, 0);
    r[0] = static_cast<uint8_t>(number);
    r[1] = static_cast<uint8_t>(number >> 8);
    for (int i = 0; i < 4; ++i) r[2 + i] = static_cast<uint8_t>(code >> (8 * i));
    r[6] = 'A';
    r[74] = flags;
    return r;
}

// The records follow a one-byte count. Several records can outgrow what one length byte can
// express, so a block carries a fixed value there and its true length follows from the count.
Bytes Block(uint8_t command, const std::vector<Bytes>& records) {
    Bytes data{static_cast<uint8_t>(records.size())};
    for (const Bytes& r : records) data.insert(data.end(), r.begin(), r.end());
    return Request(command, data, kBlockLengthByte);
}

struct Reply {
    uint8_t error;
    Bytes data;
};
// Splits an answer into error byte and data, and checks on the way that L matches the size. The
// expectation does not stop the test, so a missing or too short answer needs a result of its own:
// error 255 with no data.
Reply Send(DeviceModel& model, const Bytes& request) {
    const auto answer = model.Handle(request);
    EXPECT_TRUE(answer);
    if (!answer || answer->size() < 3) return {255, {}};
    EXPECT_EQ(answer->at(0), answer->size() - 1);
    return {answer->at(2), Bytes(answer->begin() + 3, answer->end())};
}

// Low byte first, and anything above 16 bits is dropped: 4900 is 0x1324 and becomes 24 13.
Bytes Word(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

TEST(SimGoods, CapacityFollowsTheStructure) {
    DeviceModel model;
    EXPECT_EQ(Send(model, Request(0xD0, {})).data, Word(4900));
    EXPECT_EQ(Send(model, Request(0xD1, {})).data, Word(4000));
    EXPECT_EQ(Send(model, Request(0xD2, {})).data, Bytes{8});
    const Bytes last = Plu(4900, 1);
    // Valid numbers run from 1 to the capacity, so the last one is accepted while 4901 and 0 are
    // refused.
    EXPECT_EQ(Send(model, Request(0x57, last)).error, 0);
    EXPECT_EQ(Send(model, Request(0x57, Plu(4901, 2))).error, kErrPluNumber);
    EXPECT_EQ(Send(model, Request(0x57, Plu(0, 2))).error, kErrPluNumber);
    // The structure changes only while the database is empty.
    EXPECT_EQ(Send(model, Request(0xD5, {0})).error, kErrGoodsNotEmpty);
    // PLU 4900 is the only record, so deleting it empties the database and unlocks the structure.
    // The value 6 is then refused for itself and not for stored goods.
    EXPECT_EQ(Send(model, Request(0x54, Word(4900))).error, 0);
    EXPECT_EQ(Send(model, Request(0xD5, {6})).error, kErrParameter);
    EXPECT_EQ(Send(model, Request(0xD5, {0})).error, 0);
    EXPECT_EQ(Send(model, Request(0xD0, {})).data, Word(22700));
    // This compares a single status byte, so only the low byte of 22700 (0x58AC) is expected:
    // 0xAC.
    EXPECT_EQ(model.Status()[status::kPluCount], 22700 & 0xFF);
    EXPECT_EQ(Send(model, Request(0x57, Plu(22700, 1))).error, 0);
    // A message line is a two-byte message number, a line number and 50 bytes of text, 53 in all.
    Bytes line = {1, 0, 0};
    line.resize(53, 'x');
    EXPECT_EQ(Send(model, Request(0x52, line)).error, kErrMessageNumber) << "structure 0 keeps no messages";
}

TEST(SimGoods, LookupFreeNumbersAndDeletion) {
    DeviceModel model;
    // Leaves a gap at 3, which the search for the lowest free number must find. The item codes are
    // 101, 102 and 104.
    for (uint16_t n : {1, 2, 4}) ASSERT_EQ(Send(model, Request(0x57, Plu(n, 100 + n, 0x80))).error, 0);
    EXPECT_EQ(Send(model, Request(0x5A, {104, 0, 0, 0})).data, Word(4));
    EXPECT_EQ(Send(model, Request(0x5A, {99, 0, 0, 0})).error, kErrPluNotFound);
    EXPECT_EQ(Send(model, Request(0x5B, {})).data, Word(3));
    const Reply read = Send(model, Request(0x58, Word(2)));
    EXPECT_EQ(read.error, 0);
    const Bytes two = Plu(2, 102, 0x80);
    // The answer leaves out the two number bytes, since the request already named the PLU.
    EXPECT_EQ(read.data, Bytes(two.begin() + 2, two.end()));
    EXPECT_EQ(Send(model, Request(0x51, Word(2))).data.size(), 77u);
    EXPECT_EQ(Send(model, Request(0x54, Word(2))).error, 0);
    EXPECT_EQ(Send(model, Request(0x58, Word(2))).error, kErrEmptyPlu);
    EXPECT_EQ(Send(model, Request(0x5B, {})).data, Word(2));

    // Totals: per PLU, and summed by weighed and piece goods.
    model.WithGoods([](GoodsStore& g) {
        // Totals can exist for a number without a record: PLU 3 was never stored.
        g.totals[1] = {500, 1000, 2};
        g.totals[3] = {300, 0, 1};
    });
    // 500, 1000 and 2 come back as two four-byte values and one two-byte value.
    EXPECT_EQ(Send(model, Request(0x60, Word(1))).data, (Bytes{0xF4, 1, 0, 0, 0xE8, 3, 0, 0, 2, 0}));
    const Bytes charge = Send(model, Request(0x61, {})).data;
    // PLU 3's 300 is the first sum, the 500 of PLU 1, stored with flag 0x80, is the second, and
    // 800 is both together. The second figure of each total, 1000 for PLU 1, does not enter.
    EXPECT_EQ(charge, (Bytes{0x2C, 1, 0, 0, 0xF4, 1, 0, 0, 0x20, 3, 0, 0}));
    EXPECT_EQ(Send(model, Request(0x19, {})).error, 0);
    EXPECT_TRUE(model.WithGoods([](GoodsStore& g) { return g.totals.empty(); }));
}

TEST(SimGoods, ABlockStopsAtTheFirstRefusedRecordAndNamesIt) {
    DeviceModel model;
    // Makes the store refuse PLU 12 with error 131.
    model.WithGoods([](GoodsStore& g) { g.refusedPlu = {{12, 131}}; });
    const Reply r = Send(model, Block(0x55, {Plu(10, 1), Plu(11, 2), Plu(12, 3), Plu(13, 4)}));
    EXPECT_EQ(r.error, 131);
    EXPECT_EQ(r.data, Word(12));
    // Nothing is rolled back: 10 and 11 stay stored, 12 failed and 13 was never tried.
    EXPECT_EQ(model.WithGoods([](GoodsStore& g) { return g.plus.size(); }), 2u);
    EXPECT_EQ(Send(model, Block(0x55, {Plu(1, 1), Plu(2, 2)})).error, 0);

    // A block the model cannot take, and a length byte that is not the fixed one.
    std::vector<Bytes> seven(7, Plu(1, 1));
    EXPECT_EQ(Send(model, Block(0x55, seven)).error, kErrDataLength);
    // Changing a copy of the current metrics leaves the rest of the identity alone. Only the model
    // number differs when the same seven records are sent again and accepted.
    DeviceMetrics metrics = model.Metrics();
    metrics.model = 2;
    model.SetMetrics(metrics);
    EXPECT_EQ(Send(model, Block(0x55, seven)).error, 0);
    Bytes real = Block(0x55, {Plu(1, 1)});
    // The true length is refused as well, because this command insists on the fixed byte.
    real[0] = static_cast<uint8_t>(real.size() - 1);
    EXPECT_EQ(Send(model, real).error, kErrDataLength);

    Bytes good{1, 0, 2}, bad{1, 0, 9};
    good.resize(53, 'm');
    bad.resize(53, 'n');
    const Reply m = Send(model, Block(0x59, {good, bad}));
    EXPECT_EQ(m.error, kErrMessageLine);
    // A refused message line is named by its number and line, three bytes where a PLU needs two.
    // The good line before it stays stored, as the read below shows.
    EXPECT_EQ(m.data, (Bytes{1, 0, 9}));
    EXPECT_EQ(Send(model, Request(0x53, {1, 0, 2})).data, Bytes(good.begin() + 3, good.end()));
}

TEST(SimGoods, ClearingStaysBusyForTheChosenPolls) {
    DeviceModel model;
    // Two polls report 0x01 and the third 0x00, so the clearing request itself returns before the
    // work counts as done.
    model.WithGoods([](GoodsStore& g) { g.clearPolls = 2; });
    ASSERT_EQ(Send(model, Request(0x57, Plu(1, 1))).error, 0);
    EXPECT_EQ(Send(model, Request(0x18, {})).error, 0);
    // The poll is only a length and a command. It carries no password, so it is not built with
    // Request.
    const Bytes poll = {1, 0x12};
    EXPECT_EQ(Send(model, poll).data.at(2), 0x01);
    EXPECT_EQ(Send(model, poll).data.at(2), 0x01);
    EXPECT_EQ(Send(model, poll).data.at(2), 0x00);
    EXPECT_EQ(model.WithGoods([](GoodsStore& g) { return g.plus.size(); }), 0u);

    model.WithGoods([](GoodsStore& g) {
        g.clearPolls = 0;
        // With no busy polls left, the failure shows as 0x10 at the very first poll, although the
        // clearing request itself was answered with error 0.
        g.clearFails = true;
    });
    EXPECT_EQ(Send(model, Request(0x19, {})).error, 0);
    EXPECT_EQ(Send(model, poll).data.at(2), 0x10);
}

TEST(SimGoods, KeysLoadModeAndAccess) {
    DeviceModel model;
    EXPECT_EQ(Send(model, Request(0xB1, {3, 71, 7, 0, 0, 0})).error, 0);
    // The answer repeats the bytes stored for key 3 without the key number.
    EXPECT_EQ(Send(model, Request(0xB0, {3})).data, (Bytes{71, 7, 0, 0, 0}));
    EXPECT_EQ(Send(model, Request(0x56, {1})).error, 0);
    EXPECT_EQ(Send(model, Request(0x2F, {2})).error, kErrParameter);
    EXPECT_EQ(Send(model, Request(0x2F, {1})).error, 0);
    EXPECT_EQ(Send(model, Request(0x2C, {})).data, Bytes{1});
    EXPECT_EQ(model.WithGoods([](GoodsStore& g) { return g.quickLoad; }), 1);
    // A PLU number takes two bytes, so one byte is a length error.
    EXPECT_EQ(Send(model, Request(0x54, {1})).error, kErrDataLength);
    Bytes wrongPassword = Request(0x2C, {});
    // Index 2 is the first password character, after L and the command. The length stays right, so
    // only the password can be at fault.
    wrongPassword[2] = '9';
    EXPECT_EQ(Send(model, wrongPassword).error, kErrPassword);
}

TEST(SimGoods, TheSerialSideReadsABlockByItsRecordCount) {
    DeviceModel model;
    SerialDeviceSide device(model);
    const Bytes frame = Block(0x55, {Plu(1, 1), Plu(2, 2), Plu(3, 3), Plu(4, 4)});
    Bytes wire{kStx};
    wire.insert(wire.end(), frame.begin(), frame.end());
    // The check byte covers the frame from L onwards, without the leading STX.
    wire.push_back(Lrc(frame));
    // An ordinary frame with L = 255 would take STX, L, 255 bytes and the check byte, 258 in all.
    // The block must be longer, or the first piece would already hold it whole.
    ASSERT_GT(wire.size(), 258u);
    // In two pieces, split where the fixed length byte would have ended the frame.
    auto out = device.Receive(std::span(wire).first(258), 0);
    // Silence here proves that the device waits for the remaining records instead of judging a
    // cut-off frame.
    EXPECT_TRUE(out.empty());
    out = device.Receive(std::span(wire).subspan(258), 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, Bytes{kAck});
    EXPECT_EQ(out[1].bytes.at(3), 0) << "the device's error byte";
    EXPECT_EQ(model.WithGoods([](GoodsStore& g) { return g.plus.size(); }), 4u);
    // The record count sits behind the four password bytes and has not arrived yet, so no length
    // can be given. For other commands the same 0xFF is simply the length.
    EXPECT_EQ(RequestBodyLength(Bytes{0xFF, 0x55, '0'}), std::nullopt);
    EXPECT_EQ(RequestBodyLength(Bytes{0xFF, 0x11}), 0xFFu);
}

}  // namespace
}  // namespace skalor::sim
