// The simulated scale's label commands where the device decides: the base block's length by the model it
// plays, and the numbers of static texts and prefix kinds it knows.
#include <gtest/gtest.h>

#include "sim/device_model.h"
#include "sim/hex.h"

namespace skalor::sim {
namespace {

const Bytes kAdmin = {'0', '0', '6', '1'};

// The answer's error byte and data to a request of command and data with the administrator password.
Bytes Ask(DeviceModel& model, uint8_t command, const Bytes& data) {
    Bytes request{static_cast<uint8_t>(5 + data.size()), command};
    request.insert(request.end(), kAdmin.begin(), kAdmin.end());
    request.insert(request.end(), data.begin(), data.end());
    const Bytes answer = model.Handle(request).value();
    return Bytes(answer.begin() + 2, answer.end());
}

TEST(SimLayoutCommands, TheBaseBlockIsAsLongAsTheModelTakesIt) {
    const struct {
        char major;
        uint8_t model;
        size_t size;
    } cases[] = {{'3', 1, 54}, {'2', 1, 48}, {'2', 2, 54}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.major) + " model " + std::to_string(c.model));
        DeviceModel model;
        model.SetVersion(c.major, '1');
        DeviceMetrics metrics = model.Metrics();
        metrics.model = c.model;
        model.SetMetrics(metrics);
        EXPECT_EQ(Ask(model, 0xA0, {5}).size(), 1 + c.size);
        for (size_t n : {size_t{48}, size_t{54}}) {
            Bytes data(1 + n, 0x33);
            data[0] = 5;
            EXPECT_EQ(Ask(model, 0xA1, data), Bytes{n == c.size ? uint8_t{0} : kErrDataLength}) << n;
        }
        const LabelLayout stored = model.Layout().formats[5];
        EXPECT_EQ(stored.params[47], 0x33);
        EXPECT_EQ(stored.params[53] == 0x33, c.size == 54);
        EXPECT_EQ(model.Layout().formats[4], DefaultLayout().formats[4]);
        EXPECT_EQ(Ask(model, 0xA1, {5}), Bytes{kErrDataLength});
    }
    DeviceModel model;
    const Bytes onlyPassword = {0x03, 0xA1, '0', '0'};
    EXPECT_EQ(ToHex(model.Handle(onlyPassword).value()), "02 A1 79");
}

TEST(SimLayoutCommands, StaticTextsAndPrefixKindsTheDeviceKnows) {
    DeviceModel model;
    Bytes text(31, 0);
    text[1] = 'A';
    for (uint8_t n = 0; n < 6; ++n) {
        text[0] = n;
        const uint8_t expected = n < kStaticTextCount ? 0 : kErrParameter;
        EXPECT_EQ(Ask(model, 0x9A, text), Bytes{expected}) << int(n);
        EXPECT_EQ(Ask(model, 0x99, {n}).front(), expected) << int(n);
    }
    Bytes stored(31, 0);  // the error byte, then the 30 text bytes
    stored[1] = 'A';
    EXPECT_EQ(Ask(model, 0x99, {4}), stored);
    EXPECT_EQ(Ask(model, 0x77, {2, 0x63}), Bytes{0});
    EXPECT_EQ(Ask(model, 0x77, {3, 0x63}), Bytes{kErrParameter});
    EXPECT_EQ(Ask(model, 0x76, {}), (Bytes{0, 20, 21, 0x63}));
}

}  // namespace
}  // namespace skalor::sim
