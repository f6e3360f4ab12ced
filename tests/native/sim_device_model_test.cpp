/*
 * Checks a DeviceModel byte by byte through its public calls. Requests are written as hex text,
 * turned into bytes, given to Handle and compared with the expected answer, again as hex. A table
 * covers the short answers, while separate tests cover the long metrics and status records, the
 * setters and what the model remembers between requests. Each test builds its own model, so
 * settings, passwords and counters start from their defaults and the order of calls matters only
 * inside one test. Frame bytes of the serial line, such as the check byte, play no part here.
 */
#include "sim/device_model.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <stdexcept>

#include "sim/hex.h"

namespace skalor::sim {
namespace {

// value() demands a parsed result, so a typo in a test's hex stops that test instead of sending
// some other request.
Bytes FromHex(std::string_view text) { return ParseHex(text).value(); }

// Turns silence into the word "none", which no hex text can equal, so a table row can expect a
// missing answer like any other. The model is taken by reference: its state carries over from one
// call to the next.
std::string Answer(DeviceModel& model, std::string_view requestHex) {
    const auto answer = model.Handle(FromHex(requestHex));
    return answer ? ToHex(*answer) : "none";
}

struct ShortAnswerCase {
    const char* name;
    // May be null when the defaults will do.
    std::function<void(DeviceModel&)> setup;
    // L counts the bytes after itself: "06 15 30 30 36 31 01" has one command byte, four of
    // password and one of data, so 6.
    const char* request;  // L, command, password, data
    const char* answer;   // L, command, error, data; "none" for no answer
};

// GoogleTest finds this by its name and argument types. Without it, a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const ShortAnswerCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class DeviceModelShortAnswers : public ::testing::TestWithParam<ShortAnswerCase> {};

// The model is made inside the test body, so a forced error or password set by one case cannot
// reach another.
TEST_P(DeviceModelShortAnswers, AnswersAsTabled) {
    DeviceModel model;
    // A null setup becomes an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (GetParam().setup) GetParam().setup(model);
    EXPECT_EQ(Answer(model, GetParam().request), GetParam().answer);
}

// The third answer byte is the error in hex: 78 for an unknown command, 79 for a length that does
// not fit, 7A for a wrong password, 7C for a refused value. The cases also fix the order of
// checks, as an unknown command with surplus data gets 78 and not 79. Case names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, DeviceModelShortAnswers,
    ::testing::Values(
        ShortAnswerCase{"beep", nullptr, "01 13", "02 13 00"},
        ShortAnswerCase{"unknown_command", nullptr, "01 F1", "02 F1 78"},
        ShortAnswerCase{"metrics_with_data", nullptr, "02 FC 00", "02 FC 79"},
        ShortAnswerCase{"status_with_password", nullptr, "05 11 30 30 36 31", "02 11 79"},
        ShortAnswerCase{"length_byte_disagrees", nullptr, "02 13", "02 13 79"},
        ShortAnswerCase{"unknown_command_before_length", nullptr, "03 F1 01 02", "02 F1 78"},
        ShortAnswerCase{"empty_request", nullptr, "", "none"},
        ShortAnswerCase{"length_only", nullptr, "00", "none"},
        ShortAnswerCase{"forced_error_drops_data", [](DeviceModel& m) { m.SetForcedError(0x11, 165); }, "01 11",
                        "02 11 A5"},
        ShortAnswerCase{"forced_error_on_unknown_command", [](DeviceModel& m) { m.SetForcedError(0xF1, 5); },
                        "01 F1", "02 F1 05"},
        ShortAnswerCase{"forced_error_cleared",
                        [](DeviceModel& m) {
                            // Forced and then withdrawn, so the beep must answer 00 and not 07.
                            m.SetForcedError(0x13, 7);
                            m.ClearForcedError(0x13);
                        },
                        "01 13", "02 13 00"},
        ShortAnswerCase{"forced_error_with_data_keeps_own_refusal",
                        [](DeviceModel& m) { m.SetForcedError(0x13, 7, true); }, "02 13 00", "02 13 79"},
        // GetExchangeParam (0x15): administrator password, the port index; answer speed index, timeout byte.
        ShortAnswerCase{"get_exchange_param_defaults", nullptr, "06 15 30 30 36 31 01", "04 15 00 02 FA"},
        ShortAnswerCase{"get_exchange_param_of_a_set_port",
                        [](DeviceModel& m) { m.SetExchangeParams(3, {5, 100}); }, "06 15 30 30 36 31 03",
                        "04 15 00 05 64"},
        ShortAnswerCase{"get_exchange_param_other_port_keeps_defaults",
                        [](DeviceModel& m) { m.SetExchangeParams(3, {5, 100}); }, "06 15 30 30 36 31 FF",
                        "04 15 00 02 FA"},
        ShortAnswerCase{"get_exchange_param_without_port", nullptr, "05 15 30 30 36 31", "02 15 79"},
        ShortAnswerCase{"get_exchange_param_two_data_bytes", nullptr, "07 15 30 30 36 31 01 02", "02 15 79"},
        ShortAnswerCase{"get_exchange_param_without_password", nullptr, "02 15 01", "02 15 79"},
        ShortAnswerCase{"get_exchange_param_wrong_password", nullptr, "06 15 31 32 33 34 01", "02 15 7A"},
        ShortAnswerCase{"get_exchange_param_operator_password", nullptr, "06 15 38 35 39 33 01", "02 15 7A"},
        // SetExchangeParam (0x14): port, speed index, timeout byte; no answer data.
        ShortAnswerCase{"set_exchange_param", nullptr, "08 14 30 30 36 31 01 04 64", "02 14 00"},
        ShortAnswerCase{"set_exchange_param_speed_6", nullptr, "08 14 30 30 36 31 01 06 00", "02 14 00"},
        ShortAnswerCase{"set_exchange_param_speed_7", nullptr, "08 14 30 30 36 31 01 07 64", "02 14 7C"},
        ShortAnswerCase{"set_exchange_param_speed_FF", nullptr, "08 14 30 30 36 31 01 FF 64", "02 14 7C"},
        ShortAnswerCase{"set_exchange_param_short", nullptr, "07 14 30 30 36 31 01 04", "02 14 79"},
        ShortAnswerCase{"set_exchange_param_long", nullptr, "09 14 30 30 36 31 01 04 64 00", "02 14 79"},
        ShortAnswerCase{"set_exchange_param_wrong_password", nullptr, "08 14 30 30 36 32 01 04 64", "02 14 7A"},
        ShortAnswerCase{"set_exchange_param_changed_password",
                        [](DeviceModel& m) { m.SetAdminPassword("4321"); }, "08 14 34 33 32 31 01 04 64",
                        "02 14 00"},
        // SetPassword (0x16): the new administrator password as 4 ASCII digits; no answer data.
        ShortAnswerCase{"set_password", nullptr, "09 16 30 30 36 31 31 32 33 34", "02 16 00"},
        ShortAnswerCase{"set_password_not_digits", nullptr, "09 16 30 30 36 31 31 32 33 41", "02 16 7C"},
        ShortAnswerCase{"set_password_three_digits", nullptr, "08 16 30 30 36 31 31 32 33", "02 16 79"},
        ShortAnswerCase{"set_password_five_digits", nullptr, "0A 16 30 30 36 31 31 32 33 34 35", "02 16 79"},
        ShortAnswerCase{"set_password_wrong_password", nullptr, "09 16 39 39 39 39 31 32 33 34", "02 16 7A"}),
    [](const auto& info) { return std::string(info.param.name); });

// L is 0x30 = 48: command, error and 46 bytes of metrics, which are 6 of identity and 40 of
// description.
TEST(DeviceModel, MetricsAnswerCarriesIdentityAndPaddedDescription) {
    DeviceModel model;
    model.SetDeviceType(2, 3);
    model.SetDescription("Counter scale");
    const Bytes answer = model.Handle(FromHex("01 FC")).value();
    ASSERT_EQ(answer.size(), 3u + DeviceMetrics::kSize);
    EXPECT_EQ(ToHex(std::span(answer).first(9)), "30 FC 00 02 03 01 04 01 00");
    // The description starts after 3 header and 6 identity bytes, and its 13 characters fill bytes
    // 9 to 21.
    EXPECT_EQ(std::string(answer.begin() + 9, answer.begin() + 22), "Counter scale");
    for (size_t i = 22; i < answer.size(); ++i) EXPECT_EQ(answer[i], 0) << "byte " << i;
}

// A description that fills the field leaves no room for a closing zero, so readers must go by the
// field's size.
TEST(DeviceModel, DescriptionIsCutToFortyBytes) {
    DeviceModel model;
    model.SetDescription(std::string(50, 'x'));
    const DeviceMetrics m = model.Metrics();
    EXPECT_EQ(std::string(m.description.begin(), m.description.end()), std::string(40, 'x'));
}

// L is 0x4A = 74, the command and error bytes plus a 72-byte record.
TEST(DeviceModel, StatusAnswerIsTheWholeRecord) {
    DeviceModel model;
    const Bytes answer = model.Handle(FromHex("01 11")).value();
    ASSERT_EQ(answer.size(), 3u + kStatusSize);
    EXPECT_EQ(ToHex(std::span(answer).first(5)), "4A 11 00 33 31");  // firmware "3" "1"
    const StatusRecord status = model.Status();
    EXPECT_TRUE(std::equal(status.begin(), status.end(), answer.begin() + 3));
    EXPECT_EQ(status[status::kPointPosition], 2);
}

// Each setter is mirrored by hand in a copy of the default record. Comparing whole records at the
// end also catches a setter that spills into a neighbouring field.
TEST(DeviceModel, StatusFieldsLandLittleEndianAtTheirOffsets) {
    DeviceModel model;
    StatusRecord expected = DefaultStatus();
    auto put = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
    };

    model.SetVersion('2', '9');
    put(status::kVersion, {'2', '9'});
    // -2 is 0xFFFE in 16-bit two's complement, low byte first.
    model.SetWeight(-2);
    put(status::kWeight, {0xFE, 0xFF});
    model.SetTare(300);
    put(status::kTare, {0x2C, 0x01});
    model.SetPrice(0x01020304);
    put(status::kPrice, {0x04, 0x03, 0x02, 0x01});
    // A small value still has to write all four bytes of its field.
    model.SetCost(250);
    put(status::kCost, {0xFA, 0, 0, 0});
    model.SetPointPosition(0);
    put(status::kPointPosition, {0});
    model.SetGoodsType(1);
    put(status::kGoodsType, {1});
    const uint8_t tail[] = {0xAA, 0xBB};
    // Two bytes at this offset end exactly with the record. One position further, as tried below,
    // they would overrun it by one and must throw.
    model.SetStatusBytes(kStatusSize - 2, tail);
    put(kStatusSize - 2, {0xAA, 0xBB});

    EXPECT_EQ(ToHex(model.Status()), ToHex(expected));
    EXPECT_THROW(model.SetStatusBytes(kStatusSize - 1, tail), std::out_of_range);
}

// With the third argument true, only the error byte changes (168 is 0xA8). L stays 0x4A and the
// record follows, whereas the table's forced error without it shrinks the answer to two bytes
// after L.
TEST(DeviceModel, ForcedErrorWithDataKeepsTheStatus) {
    DeviceModel model;
    model.SetForcedError(0x11, 168, true);
    const Bytes answer = model.Handle(FromHex("01 11")).value();
    ASSERT_EQ(answer.size(), 3u + kStatusSize);
    EXPECT_EQ(ToHex(std::span(answer).first(5)), "4A 11 A8 33 31");
}

// The middle request has a surplus byte and is refused. It still counts as a request, giving 3,
// but not as a beep, giving 2.
TEST(DeviceModel, CountsBeepsButNotRefusedOnes) {
    DeviceModel model;
    model.Handle(FromHex("01 13"));
    model.Handle(FromHex("02 13 00"));
    model.Handle(FromHex("01 13"));
    EXPECT_EQ(model.BeepCount(), 2u);
    EXPECT_EQ(model.RequestCount(0x13), 3u);
    EXPECT_EQ(model.RequestCount(0x11), 0u);
}

// Parameters are kept per port number, and all 256 values of the port byte have defaults before
// anything is set.
TEST(DeviceModel, SetExchangeParamStoresByPort) {
    DeviceModel model;
    for (int port = 0; port < 256; ++port) {
        EXPECT_EQ(model.GetExchangeParams(static_cast<uint8_t>(port)), (ExchangeParams{2, 250})) << port;
    }
    EXPECT_EQ(Answer(model, "08 14 30 30 36 31 02 05 78"), "02 14 00");
    // 0x78 on the wire is the timeout byte 120.
    EXPECT_EQ(model.GetExchangeParams(2), (ExchangeParams{5, 120}));
    EXPECT_EQ(model.GetExchangeParams(1), (ExchangeParams{2, 250}));
    EXPECT_EQ(Answer(model, "06 15 30 30 36 31 02"), "04 15 00 05 78");

    // A refused speed index stores nothing, the timeout neither.
    EXPECT_EQ(Answer(model, "08 14 30 30 36 31 02 07 10"), "02 14 7C");
    // The refused request carried 0x10 as its timeout, so a model that stored fields before
    // checking the speed would show 16 here.
    EXPECT_EQ(model.GetExchangeParams(2), (ExchangeParams{5, 120}));
    // Neither does a request refused for its password or length.
    EXPECT_EQ(Answer(model, "08 14 30 30 30 30 02 01 10"), "02 14 7A");
    EXPECT_EQ(Answer(model, "07 14 30 30 36 31 02 01"), "02 14 79");
    EXPECT_EQ(model.GetExchangeParams(2), (ExchangeParams{5, 120}));
}

// The request carries the password in force first and the new one after it. The change holds at
// once: the old one then gets 7A, the new one an answer. The later refused attempt ends in 0x3A,
// the character right after '9', which tests the upper edge of the digit check.
TEST(DeviceModel, NewPasswordIsInForceFromTheNextRequest) {
    DeviceModel model;
    EXPECT_EQ(Answer(model, "09 16 30 30 36 31 31 32 33 34"), "02 16 00");
    EXPECT_EQ(model.AdminPassword(), "1234");
    EXPECT_EQ(Answer(model, "06 15 30 30 36 31 00"), "02 15 7A");
    EXPECT_EQ(Answer(model, "06 15 31 32 33 34 00"), "04 15 00 02 FA");
    // A refused new password leaves the one in force.
    EXPECT_EQ(Answer(model, "09 16 31 32 33 34 31 32 33 3A"), "02 16 7C");
    // The new digits are valid here, but the request is signed with the replaced password, so it
    // fails with 7A.
    EXPECT_EQ(Answer(model, "09 16 30 30 36 31 35 35 35 35"), "02 16 7A");
    EXPECT_EQ(model.AdminPassword(), "1234");
    // The operator password is another one.
    EXPECT_EQ(model.OperatorPassword(), "8593");
}

// The setters throw on any other length tried here, one too long and one too short, and a failed
// call leaves the stored password as it was.
TEST(DeviceModel, PasswordsAreFourCharacters) {
    DeviceModel model;
    EXPECT_EQ(model.AdminPassword(), "0061");
    EXPECT_EQ(model.OperatorPassword(), "8593");
    model.SetAdminPassword("1234");
    EXPECT_EQ(model.AdminPassword(), "1234");
    EXPECT_THROW(model.SetAdminPassword("12345"), std::invalid_argument);
    EXPECT_THROW(model.SetOperatorPassword("123"), std::invalid_argument);
    EXPECT_EQ(model.OperatorPassword(), "8593");
}

}  // namespace
}  // namespace skalor::sim
