// ShowProperties against the simulated scale: the settings edited on a second object through the page's
// model, as the sheet does it, then taken over, saved and connected.
#include <gtest/gtest.h>

#include "driver/properties_dialog.h"
#include "sim/serial_sim.h"
#include "tests/support/test_env.h"
#include "tests/support/ui_fixture.h"
#include "ui/connect_page.h"

namespace skalor {
namespace {

using test::Call;
using test::Put;

// A driver on COM7 with two logical devices, and a properties host that plays the sheet. Sheet
// just installs the host; the page runs later, inside the call of ShowProperties.
class ShowPropertiesTest : public test::FormTest {
protected:
    void SetUp() override {
        scale.Start();
        LoopbackDevice(u"0", 1, u"Касса", 7);
        LoopbackDevice(u"1", 2, u"Склад", 7);
        test::SetDword(store, test::DeviceKeyPath(u"0"), u"Interface", 0);
        Begin();
        // LDNumber is the device's Number, 1, not its position: CurrentDevice for the same device
        // is 0.
        Put(*object, u"LDNumber", int32_t{1});
        Call(*object, u"SetActiveLD");  // COM7, the scale
    }
    void TearDown() override {
        // The host's lambda holds this, so it is removed before the fixture is gone.
        SetPropertiesHost({});
        FormTest::TearDown();
    }
    // The sheet: the page on the second object; what acts on it; then OK (true) or Cancel.
    void Sheet(std::function<void(ui::TfrmConnect&)> act, bool ok) {
        // act and ok are copied, because Sheet has returned by the time the host is called.
        SetPropertiesHost({nullptr, [=, this](LateBound& o) {
                               ui::TfrmConnect page;
                               page.errorSink = [this](const std::u16string& t) { errors.push_back(t); };
                               page.SetObject(&o);
                               page.PropertyPageShow();
                               act(page);
                               // Cancel skips UpdateObject altogether, and a failed UpdateObject
                               // gives false as well, so the driver gets the same answer for both.
                               return ok && page.UpdateObject();
                           }});
    }

    sim::SerialSim scale;
    // Declared after scale, whose SlavePath it reads while the fixture is built.
    test::ScopedEnv com{"SKALOR_COM7", scale.SlavePath()};
    std::vector<std::u16string> errors;
};

// Cancel drops the page's 4444, yet ShowProperties still returns 0 and connects with the old
// settings.
TEST_F(ShowPropertiesTest, CancelKeepsEverythingAndConnects) {
    Sheet([](ui::TfrmConnect& p) { p.SetSpin("seRemotePort", 4444); }, false);
    EXPECT_EQ(Call(*object, u"ShowProperties"), 0);
    EXPECT_TRUE(object->Connected);
    EXPECT_EQ(object->ComNumber, 7);
    EXPECT_EQ(object->RemotePort, 9);
    EXPECT_EQ(object->LogicalDevices.size(), 2u);
    EXPECT_EQ(object->CurrentDevice, 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShowPropertiesTest, OkTakesTheSettingsAndTheDevicesAddedInTheEditor) {
    Sheet(
        [](ui::TfrmConnect& p) {
            // Takes the place of the modal editor and has to be set before the click on btnEditLD,
            // which calls it.
            p.dialogs.editLD = [](LateBound& d, const ui::PageValues& v) {
                ui::TfrmLD editor(d, v);
                editor.FormShow();
                editor.Fire("Button2", ui::Event::Click);
                editor.SetText("edName", u"Новые");
                editor.Fire("btnAddLD", ui::Event::Click);
            };
            p.Fire("btnEditLD", ui::Event::Click);
            p.SetText("Edit1", u"1234");
        },
        true);
    EXPECT_EQ(Call(*object, u"ShowProperties"), 0);
    ASSERT_EQ(object->LogicalDevices.size(), 3u);
    // The new device gets number 3 after 1 and 2, while its subkey is 2, counted from 0.
    EXPECT_EQ(object->LogicalDevices[2].Number, 3);
    EXPECT_EQ(object->LogicalDevices[2].Name, platform::ToAnsi(u"Новые"));
    EXPECT_EQ(object->Password, 1234);
    EXPECT_EQ(test::Subkeys(store, kLogicalDevicesKey), (std::vector<std::u16string>{u"0", u"1", u"2"}));
    EXPECT_TRUE(object->Connected);
}

TEST_F(ShowPropertiesTest, CancelAfterTheEditorActivatedAnotherDeviceTakesOnlyThePosition) {
    Sheet(
        [](ui::TfrmConnect& p) {
            p.dialogs.editLD = [](LateBound& d, const ui::PageValues& v) {
                ui::TfrmLD editor(d, v);
                editor.FormShow();
                // Row 1 is the second device, which the double click activates. Both devices were
                // set up with COM7, so ComNumber is 7 whichever is current.
                editor.SelectRow("lwLD", 1);
                editor.Fire("lwLD", ui::Event::DblClick);
            };
            p.Fire("btnEditLD", ui::Event::Click);
        },
        false);
    Call(*object, u"ShowProperties");
    EXPECT_EQ(object->LogicalDevices.size(), 2u);
    EXPECT_EQ(object->ComNumber, 7);
}

TEST_F(ShowPropertiesTest, AFailedApplyTakesOverNothingHalfDone) {
    Sheet(
        [](ui::TfrmConnect& p) {
            p.SetSpin("seRemotePort", 4444);
            // An empty Edit1 fails the integer conversion, so UpdateObject fails and the valid
            // 4444 beside it is dropped too.
            p.SetText("Edit1", u"");
        },
        true);
    EXPECT_EQ(Call(*object, u"ShowProperties"), 0);
    EXPECT_EQ(errors, std::vector<std::u16string>{u"'' is not a valid integer value"});
    EXPECT_EQ(object->RemotePort, 9);
    EXPECT_EQ(object->Password, 61);
}

}  // namespace
}  // namespace skalor
