// The about box: the version text without the major number, and the links handed to the shell.
#include <gtest/gtest.h>

#include "ui/about_box.h"

namespace skalor {
namespace {

TEST(AboutBox, VersionTextLeavesOutTheMajorNumber) {
    // The first number is dropped and the letter A stands in its place, so {1, 1, 8, 550} gives
    // A.1.8.550; the other three are joined with dots.
    EXPECT_EQ(ui::VersionText({1, 1, 8, 550}), u"A.1.8.550");
    EXPECT_EQ(ui::VersionText({2, 3, 4, 5}), u"A.3.4.5");
    EXPECT_EQ(ui::VersionText({}), u"A.0.0.0");
    ui::TfrmAbout box([](const std::u16string&) {}, {2, 3, 4, 5});
    EXPECT_EQ(box["Edit1"].text, u"A.3.4.5");
    EXPECT_EQ(box.caption, u"О программе");
}

TEST(AboutBox, LinksGoToTheShellAsTheyRead) {
    std::vector<std::u16string> opened;
    ui::TfrmAbout box([&](const std::u16string& a) { opened.push_back(a); });
    box.Fire("Label4", ui::Event::Click);
    box.Fire("Label6", ui::Event::Click);
    box.Fire("Label8", ui::Event::Click);
    // The expected links are built from the labels' own text, so rewording a label does not break
    // the test; what is fixed is the mailto: prefix on Label6 and Label8 and the order of the
    // clicks.
    EXPECT_EQ(opened, (std::vector<std::u16string>{box["Label4"].text, u"mailto:" + box["Label6"].text,
                                                    u"mailto:" + box["Label8"].text}));
    box.Fire("Button1", ui::Event::Click);
    EXPECT_EQ(box.modalResult, 1);
}

}  // namespace
}  // namespace skalor
