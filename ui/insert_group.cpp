/*
 * Runs the group editor as a round trip: FormShow copies the public fields into the controls, and
 * Button1 checks the controls and copies them back before ending the form with 1. Button2 ends it
 * with 2 and leaves the fields as they were.
 */
#include "ui/insert_group.h"

#include "platform/message_box.h"

namespace skalor::ui {

namespace {

const ControlSpec kLayout[] = {
    {"Label1", Kind::Label, 8, 8, 200, 13, u"Название группы"},
    {"Edit1", Kind::Edit, 8, 24, 281, 21},
    {"Label2", Kind::Label, 8, 52, 140, 13, u"Начальный IP адрес"},
    {"Edit2", Kind::Edit, 8, 68, 137, 21},
    {"Label3", Kind::Label, 152, 52, 140, 13, u"Конечный IP адрес"},
    {"Edit3", Kind::Edit, 152, 68, 137, 21},
    {"Label4", Kind::Label, 8, 104, 140, 13, u"UDP-порт получателя"},
    {"SpinEdit1", Kind::Spin, 152, 100, 73, 21, u"", 1, 65535, 5},
    {"Button1", Kind::Button, 56, 134, 113, 25},
    {"Button2", Kind::Button, 176, 134, 113, 25, u"Отмена"},
};

}  // namespace

// The fourth part takes whatever is left, so "1.2.3.4.5" fails because "4.5" is no integer. An
// empty part fails as well.
std::optional<uint32_t> ParseGroupAddress(const std::u16string& text) {
    std::u16string rest = text;
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        std::u16string piece;
        if (part < 3) {
            const size_t dot = rest.find(u'.');
            if (dot == std::u16string::npos) return std::nullopt;
            piece = rest.substr(0, dot);
            rest.erase(0, dot + 1);
        } else {
            piece = rest;
        }
        int32_t v = 0;
        if (!TryStrToInt(piece, v) || v < 0 || v > 255) return std::nullopt;
        address = address << 8 | static_cast<uint32_t>(v);
    }
    return address;
}

TfrmInsertGroup::TfrmInsertGroup() : Form(kLayout) {
    errorBox = [](const std::u16string& text, const std::u16string&) { platform::ShowMessageBox(text); };
    On("Button1", Event::Click, [this] {
        const auto& c = *this;
        if (!ParseGroupAddress(c["Edit2"].text) || !ParseGroupAddress(c["Edit3"].text)) {
            errorBox(u"IP адрес задан неверно", u"Ошибка");
            return;
        }
        // SetSpin clamps, but a view writes the control's state directly, so the range is tested
        // again here.
        const int port = c["SpinEdit1"].value;
        if (port < 1 || port > 65535) {
            errorBox(u"UDP-порт плучателя задан неверно", u"Ошибка");
            return;
        }
        // The fields change after both checks have passed; a refused entry leaves them alone and
        // keeps the dialog open.
        GroupName = c["Edit1"].text;
        StartIPText = c["Edit2"].text;
        EndIPText = c["Edit3"].text;
        GroupPort = port;
        modalResult = 1;
    });
    On("Button2", Event::Click, [this] { modalResult = 2; });
}

void TfrmInsertGroup::FormShow() {
    SetText("Edit1", GroupName);
    SetText("Edit2", StartIPText);
    SetText("Edit3", EndIPText);
    // A GroupPort of 0, the default, is clamped and shows as 1.
    SetSpin("SpinEdit1", GroupPort);
}

}  // namespace skalor::ui
