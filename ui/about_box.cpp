/*
 * Builds the about dialog from a fixed control table, fills in the version and passes a clicked
 * link to the ShellOpen callback, so the dialog itself starts no program.
 */
#include "ui/about_box.h"

namespace skalor::ui {

namespace {

const ControlSpec kLayout[] = {
    {"Panel1", Kind::Panel, 0, 0, 73, 237},
    {"Image1", Kind::Image, 2, 2, 69, 61},
    {"Label1", Kind::Label, 80, 0, 281, 25, u"Драйвер весов \"TIKOVA\""},
    {"Shape1", Kind::Rule, 80, 24, 281, 3},
    {"Label2", Kind::Label, 80, 32, 289, 17, u"Velmar"},
    {"Memo1", Kind::Memo, 80, 48, 281, 57, u"Velmar\r\nул. Весовая, 1\r\nтел. +7 000 000-00-00"},
    {"Label9", Kind::Label, 80, 120, 50, 16, u"Версия:"},
    {"Edit1", Kind::ReadOnly, 136, 120, 121, 16},
    {"Label3", Kind::Label, 80, 152, 110, 16, u"Наш Web-сайт: "},
    {"Label4", Kind::Link, 192, 152, 160, 16, u"http://velmar.example"},
    {"Label5", Kind::Label, 80, 168, 110, 16, u"Информация: "},
    {"Label6", Kind::Link, 192, 168, 160, 16, u"info@velmar.example"},
    {"Label7", Kind::Label, 80, 184, 110, 16, u"Тех. поддержка: "},
    {"Label8", Kind::Link, 192, 184, 160, 16, u"help@velmar.example"},
    {"Button1", Kind::Button, 184, 208, 75, 25, u"OK"},
};

}  // namespace

std::u16string VersionText(const TFileVersion& v) {
    return u"A." + IntToStr(v.Minor) + u"." + IntToStr(v.Release) + u"." + IntToStr(v.Build);
}

// The parameter is named shell because the member is open: the handlers below must call the
// member, which lives as long as the dialog, and not a constructor argument.
TfrmAbout::TfrmAbout(ShellOpen shell, TFileVersion version) : Form(kLayout), open(std::move(shell)) {
    caption = u"О программе";
    SetText("Edit1", VersionText(version));
    On("Label4", Event::Click, [this] { open((*this)["Label4"].text); });
    // The label holds the bare address, so the mailto: scheme is added here; Label4's text already
    // carries its own scheme.
    On("Label6", Event::Click, [this] { open(u"mailto:" + (*this)["Label6"].text); });
    On("Label8", Event::Click, [this] { open(u"mailto:" + (*this)["Label8"].text); });
    On("Button1", Event::Click, [this] { modalResult = 1; });
}

}  // namespace skalor::ui
