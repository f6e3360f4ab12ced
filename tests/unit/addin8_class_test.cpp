// The 1C:Enterprise 8 class over scripted driver members: the documents, the parameters, the device list, the
// additional actions and the upload's sequence of members, with the object log's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "addin8/documents.h"
#include "addin8/skalor1c21.h"
#include "link/registry_keys.h"
#include "link/sys_utils.h"
#include "platform/clock.h"
#include "platform/xml_reader.h"
#include "tests/unit/addin8_class_fixture.h"

namespace skalor::addin8 {
namespace {

// The documents' elements, their texts read as the Windows-1251 bytes the module keeps whatever the ANSI page.
std::vector<std::string> Parts(const std::u16string& document) {
    // The document was handed out by reading its bytes through the ANSI page; this turns it back
    // into those bytes, so the reader sees the module's own text.
    const std::string text = platform::ToAnsi(document);
    auto reader = platform::CreateXmlReader(text);
    std::vector<std::string> out;
    platform::XmlElement e;
    while (reader->Next(e)) {
        std::string line = e.name;
        // Each element becomes its name followed by its attributes in document order, such as
        // "Action Name=ClearDB Caption=...". Element texts are not kept, so tests that need them
        // search the document itself.
        for (auto& a : e.attributes) line += " " + a.name + "=" + platform::ToUtf8(platform::FromCp1251(a.value));
        out.push_back(line);
    }
    // The loop ends on a broken document as well as on a finished one; only the error state tells
    // them apart.
    EXPECT_EQ(reader->Error(), platform::XmlError::None);
    return out;
}

TEST_F(Class1C, TheSettingsAndActionsDocuments) {
    std::u16string parameters, actions;
    ASSERT_TRUE(driver->GetParameters(parameters));
    ASSERT_TRUE(driver->GetAdditionalActions(actions));
    // The XML declaration is exactly 38 characters long.
    EXPECT_EQ(parameters.substr(0, 38), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(actions.substr(0, 38), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The module keeps them as Windows-1251 bytes, handed out through the ANSI page.
    EXPECT_EQ(parameters, platform::FromAnsi(LoadResourceText("settings")));
    // Resource names are found whatever their case, while an unknown name throws instead of giving
    // an empty text.
    EXPECT_EQ(LoadResourceText("Actions"), LoadResourceText("ACTIONS"));
    EXPECT_THROW(LoadResourceText("Other"), std::out_of_range);

    std::vector<std::string> params;
    // The blank after each name belongs to the match: it keeps out elements whose names merely
    // start alike, and those without attributes, which Parts writes as a bare name.
    for (const std::string& p : Parts(parameters))
        if (p.rfind("Parameter ", 0) == 0 || p.rfind("Page ", 0) == 0 || p.rfind("Group ", 0) == 0) params.push_back(p);
    // Order counts as well as content. Two parameters share one caption, so it is the name that
    // tells TimeoutUDP with its default of 500 from the serial Timeout with 150.
    const std::vector<std::string> want = {
        "Page Caption=Параметры соединения",
        "Group Caption=Тип подключения",
        "Parameter Name=DeviceInterface Caption=Тип подключения TypeValue=Number DefaultValue=1",
        "Group Caption=Параметры UDP",
        "Parameter Name=RemoteHost Caption=IP адрес получателя TypeValue=String DefaultValue=127.0.0.1",
        "Parameter Name=RemotePort Caption=UDP-порт получателя TypeValue=Number DefaultValue=1111",
        "Parameter Name=LocalPort Caption=UDP-порт отправителя TypeValue=Number DefaultValue=2000",
        "Parameter Name=TimeoutUDP Caption=Таймаут TypeValue=Number DefaultValue=500",
        "Group Caption=Параметры RS-232",
        "Parameter Name=PortNumber Caption=COM-порт TypeValue=Number DefaultValue=1",
        "Parameter Name=Baudrate Caption=Скорость TypeValue=Number DefaultValue=2",
        "Parameter Name=Timeout Caption=Таймаут TypeValue=Number DefaultValue=150",
        "Page Caption=Параметры загрузки",
        "Group Caption=Параметры загрузки",
        "Parameter Name=Password Caption=Пароль TypeValue=Number DefaultValue=61",
        "Parameter Name=QuickLoad Caption=Использовать режим быстрой загрузки TypeValue=Boolean DefaultValue=true",
        "Parameter Name=SyncTime Caption=Синхронизировать дату и время при загрузке TypeValue=Boolean "
        "DefaultValue=false",
    };
    EXPECT_EQ(params, want);
    // The choice lists: 2 interfaces, 32 ports, 7 speeds, with their shown texts.
    const auto parts = Parts(parameters);
    // Each choice is an Item element, 41 in all.
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(), [](const std::string& p) { return p.rfind("Item ", 0) == 0; }),
              2 + 32 + 7);
    EXPECT_NE(parameters.find(u"<Item Value=\"32\">COM32</Item>"), std::u16string::npos);
    // The Cyrillic unit is in the document as Windows-1251 bytes read through the ANSI page, so
    // the sought text has to take the same way. The COM32 entry above is plain ASCII and needs no
    // such step.
    EXPECT_NE(parameters.find(platform::FromAnsi(platform::ToCp1251(u"<Item Value=\"6\">115200 бод</Item>"))),
              std::u16string::npos);

    // The root has no attributes and therefore appears as its bare name.
    const std::vector<std::string> wantActions = {
        "Actions",
        "Action Name=ClearDB Caption=Очистить товарную базу",
        "Action Name=ClearSum Caption=Очистить итоги продаж",
        "Action Name=SetDBStruct1 Caption=Изменить структуру товарной базы (22700 товаров, 0 сообщений)",
        "Action Name=SetDBStruct2 Caption=Изменить структуру товарной базы (13700 товаров, 4000 сообщений (4 строки))",
        "Action Name=SetDBStruct3 Caption=Изменить структуру товарной базы (4900 товаров, 4000 сообщений (8 строк))",
        "Action Name=SetDBStruct4 Caption=Изменить структуру товарной базы (2900 товаров, 2900 сообщений (12 строк))",
        "Action Name=SetDBStruct5 Caption=Изменить структуру товарной базы (1800 товаров, 1800 сообщений (20 строк))",
        "Action Name=SetDBStruct6 Caption=Изменить структуру товарной базы (1200 товаров, 1200 сообщений (30 строк))",
    };
    EXPECT_EQ(Parts(actions), wantActions);
    // The number logged is the result code, where 0 is success, not the boolean that the method
    // returned.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"TSkalor1C21.Initialize", "GetParameters(...) = 0",
                                                    "GetAdditionalActions(...) = 0"}));
}

TEST_F(Class1C, VersionDescriptionAndLastError) {
    const TFileVersion v = GetFileVersion();
    EXPECT_EQ(driver->GetVersion(), platform::FromUtf8("A." + std::to_string(v.Minor) + "." + std::to_string(v.Release) +
                                                       "." + std::to_string(v.Build)));
    DriverDescription d;
    ASSERT_TRUE(driver->GetDescription(d));
    EXPECT_EQ(d.Name, u"Velmar: Драйвер весов TIKOVA");
    EXPECT_EQ(d.Description, u"Драйвер весов TIKOVA");
    EXPECT_EQ(d.EquipmentType, u"ВесыСПечатьюЭтикеток");
    EXPECT_EQ(d.InterfaceRevision, 2001);
    EXPECT_TRUE(d.IntegrationLibrary);
    EXPECT_TRUE(d.MainDriverInstalled);
    EXPECT_EQ(d.GetDownloadURL, u"");
    // Filled beforehand, so the check below proves that the text is overwritten even when there is
    // no error.
    std::u16string text = u"stale";
    EXPECT_EQ(driver->GetLastError(text), 0);
    EXPECT_EQ(text, u"Ошибок нет");
    // Neither GetVersion nor a GetLastError that returns 0 has left a line here.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"TSkalor1C21.Initialize", "GetDescription(...) = 0"}));

    EXPECT_FALSE(driver->Close(u"ID000000"));
    // The result of the Close on an unknown ID is kept as the last error, and its text goes with
    // it.
    EXPECT_EQ(driver->GetLastError(text), -20);
    EXPECT_EQ(text, u"Соединение не установлено");
    // A GetLastError that reports an error does get a line, indented by two blanks. The expected
    // text passes the ANSI page, since the logged one does too.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Close('ID000000') = -20", "  GetLastError(" +
                                                        platform::ToUtf8(test::ThroughAnsi(text)) + ") = -20;"}));
}

TEST_F(Class1C, ParametersSetTheSettingsObject) {
    // The reference holds for the whole test because nothing here calls Open, which would make
    // this object a device and put a fresh one in its place.
    TSkalor& s = *driver->SettingsDevice();
    // The rows build on each other, so their order matters: Password becomes 1234 from a text with
    // blanks around it, then 10000 is refused with -9 and 1234 must still be there. Parameter
    // names are matched by exact case, so "timeout" is unknown, and some differ from the property
    // they set, as PortNumber sets ComNumber.
    const struct {
        const char16_t* name;
        Value value;
        int32_t result;
        const char16_t* property;  // nullptr: the object's own flag
        Value after;
    } cases[] = {
        {u"DeviceInterface", int32_t{0}, 0, u"DeviceInterface", int32_t{0}},
        {u"Password", std::u16string(u" 1234 "), 0, u"Password", int32_t{1234}},
        {u"Password", int32_t{10000}, -9, u"Password", int32_t{1234}},
        {u"RemoteHost", std::u16string(u"127.0.0.5"), 0, u"RemoteHost", std::u16string(u"127.0.0.5")},
        {u"RemoteHost", std::u16string(u"not a host"), -9, u"RemoteHost", std::u16string(u"127.0.0.5")},
        {u"RemotePort", 1112.0, 0, u"RemotePort", int32_t{1112}},
        {u"LocalPort", std::u16string(u"2001"), 0, u"LocalPort", int32_t{2001}},
        {u"TimeoutUDP", int32_t{300}, 0, u"TimeoutUDP", int32_t{300}},
        {u"PortNumber", int32_t{3}, 0, u"ComNumber", int32_t{3}},
        {u"Baudrate", int32_t{6}, 0, u"BaudRate", int32_t{6}},
        {u"Timeout", int32_t{100}, 0, u"TimeOut", int32_t{100}},
        {u"timeout", int32_t{50}, -9, u"TimeOut", int32_t{100}},
        {u"Unknown", int32_t{1}, -9, nullptr, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver->SetParameter(c.name, c.value), c.result == 0) << platform::ToUtf8(c.name);
        EXPECT_EQ(driver->LastResult, c.result) << platform::ToUtf8(c.name);
        // The flag must be taken back within the call, even after a refusal. Left set, it would
        // make the next additional action fail with -9.
        EXPECT_EQ(s.ParamOutOfRange, 0) << "no flag stays pending";
        if (c.property) {
            EXPECT_EQ(test::Get(s, c.property), c.after) << platform::ToUtf8(c.name);
        }
    }
    // The two switches accept a text, a boolean or a number, and are stored as 1 or 0.
    EXPECT_TRUE(driver->SetParameter(u"QuickLoad", std::u16string(u"true")));
    EXPECT_TRUE(driver->SetParameter(u"SyncTime", true));
    EXPECT_EQ(s.QuickLoadParam, 1);
    EXPECT_EQ(s.SyncTimeParam, 1);
    EXPECT_TRUE(driver->SetParameter(u"SyncTime", int32_t{0}));
    EXPECT_EQ(s.SyncTimeParam, 0);
    // A value that is no number fails the call: nothing recorded, nothing logged.
    LogLines();
    EXPECT_THROW(driver->SetParameter(u"RemotePort", std::u16string(u"many")), std::invalid_argument);
    // Still the 0 of the SyncTime call before, since the exception leaves before any result is
    // recorded.
    EXPECT_EQ(driver->LastResult, 0);
    // The log was read out just before the failing call, so an empty answer speaks for that call
    // alone.
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(driver->SetParameter(u"RemotePort", std::u16string(u"1111")));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"SetParameter('RemotePort', '1111') = 0"});
}

TEST_F(Class1C, OpenMovesTheSettingsIntoAnOpenedDevice) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    // The ID is expected to spell the tick count in hexadecimal, so the clock is moved to
    // 0xABC123, counted from a start of 1000000.
    clock.Advance(0xABC123 - 1000000);
    // Results are used up in order: the first Open meets -1 from Connect, the next one 0.
    members.results[u"Connect"] = {-1, 0};
    std::u16string id = u"stale";
    ASSERT_TRUE(driver->SetParameter(u"RemotePort", int32_t{1234}));
    EXPECT_FALSE(driver->Open(id));
    // A failed Open must empty the ID, so that the host is not left with the stale one.
    EXPECT_EQ(id, u"");
    // The one entry is the settings object. It stays with its RemotePort of 1234, and the host can
    // simply try Open again.
    EXPECT_EQ(driver->DeviceList.size(), 1u);
    TSkalor* configured = driver->SettingsDevice();
    ASSERT_TRUE(driver->Open(id));
    EXPECT_EQ(id, u"IDABC123");
    ASSERT_EQ(driver->DeviceList.size(), 2u);
    // The object itself becomes the device; its settings are not copied into a new one.
    EXPECT_EQ(driver->FindDeviceById(id)->object.get(), configured);
    EXPECT_EQ(test::GetLong(*configured, u"RemotePort"), 1234);
    EXPECT_NE(driver->SettingsDevice(), configured);
    EXPECT_EQ(test::GetLong(*driver->SettingsDevice(), u"RemotePort"), 1111) << "a fresh object, from the registry";
    EXPECT_EQ(driver->FindDeviceById(u"idabc123"), nullptr) << "IDs compare exactly";
    // In the same tick the next Open still gets an ID of its own.
    std::u16string second;
    ASSERT_TRUE(driver->Open(second));
    // The clock has not moved, so the ID is the next free number after ABC123.
    EXPECT_EQ(second, u"IDABC124");
    // The list now holds the settings object and two devices, the newest at the end.
    EXPECT_EQ(driver->FindDeviceById(second)->object.get(), driver->DeviceList[2].object.get());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"TSkalor1C21.Initialize", "SetParameter('RemotePort', '1234') = 0",
                                                    "Open('') = -1", "Open('IDABC123') = 0", "Open('IDABC124') = 0"}));

    // Emptied so that only the calls made by Close are compared.
    members.log.clear();
    EXPECT_TRUE(driver->Close(id));
    EXPECT_EQ(members.log, std::vector<std::string>{"Disconnect"});
    EXPECT_EQ(driver->FindDeviceById(id), nullptr);
    // Three entries less the closed one; the settings object and the second device remain.
    EXPECT_EQ(driver->DeviceList.size(), 2u);
    EXPECT_FALSE(driver->Close(id));
    EXPECT_EQ(driver->LastResult, -20);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Close('IDABC123') = 0", "Close('IDABC123') = -20"}));
}

TEST_F(Class1C, DeviceTestConnectsForTheCallOnly) {
    // Both texts start filled, to show that the call sets them even where the answer is empty.
    std::u16string description = u"x", demo = u"y";
    ASSERT_TRUE(driver->DeviceTest(description, demo));
    EXPECT_EQ(description, u"SIM (500 товаров, 1000 сообщений)");
    const std::string logged = platform::ToUtf8(test::ThroughAnsi(description));
    EXPECT_EQ(demo, u"");
    // Filtered to the two connection calls, since a successful test may also use other members for
    // the description.
    EXPECT_EQ(members.Only({"Connect", "Disconnect"}), (std::vector<std::string>{"Connect", "Disconnect"}));
    members.results[u"Connect"] = {-1};
    members.log.clear();
    EXPECT_FALSE(driver->DeviceTest(description, demo));
    EXPECT_EQ(description, u"");
    EXPECT_EQ(driver->LastResult, -1);
    // Unfiltered this time: after a failed Connect nothing is read from the device, yet Disconnect
    // still runs.
    EXPECT_EQ(members.log, (std::vector<std::string>{"Connect", "Disconnect"}));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"TSkalor1C21.Initialize",
                                                    "DeviceTest('" + logged + "','') = 0",
                                                    "DeviceTest('','') = -1"}));
}

TEST_F(Class1C, AdditionalActions) {
    // Each row scripts member results and lists the exact calls that must follow. The first result
    // other than 0 ends the action and becomes its own result, and Disconnect still closes the
    // sequence. The structure number is one less than in the action's name, so SetDBStruct3 puts
    // 2. A name that is unknown or in the wrong case gives -9 before any Connect.
    const struct {
        const char16_t* action;
        std::map<std::u16string, std::deque<int32_t>> results;
        int32_t result;
        std::vector<std::string> calls;
    } cases[] = {
        {u"ClearDB", {}, 0, {"Connect", "ClearGoodsDB", "Disconnect"}},
        {u"ClearSum", {{u"ClearCash", {151}}}, 151, {"Connect", "ClearCash", "Disconnect"}},
        {u"ClearDB", {{u"Connect", {-1}}}, -1, {"Connect", "Disconnect"}},
        {u"SetDBStruct3", {}, 0,
         {"Connect", "DBStructProp=2", "SetDBStruct", "ClearGoodsDB", "ClearCash", "Disconnect"}},
        {u"SetDBStruct1", {{u"SetDBStruct", {155}}}, 155, {"Connect", "DBStructProp=0", "SetDBStruct", "Disconnect"}},
        {u"SetDBStruct6", {{u"ClearGoodsDB", {-1}}}, -1,
         {"Connect", "DBStructProp=5", "SetDBStruct", "ClearGoodsDB", "Disconnect"}},
        {u"SetDBStruct7", {}, -9, {}},
        {u"cleardb", {}, -9, {}},
    };
    for (const auto& c : cases) {
        members.log.clear();
        // Replaces the whole script, so results left over from one row cannot reach the next.
        members.results = c.results;
        EXPECT_EQ(driver->DoAdditionalAction(c.action), c.result == 0) << platform::ToUtf8(c.action);
        EXPECT_EQ(driver->LastResult, c.result) << platform::ToUtf8(c.action);
        EXPECT_EQ(members.log, c.calls) << platform::ToUtf8(c.action);
    }
    // A put refused before the action: -9.
    driver->SettingsDevice()->ParamOutOfRange = 1;
    members.results.clear();
    EXPECT_FALSE(driver->DoAdditionalAction(u"ClearDB"));
    EXPECT_EQ(driver->LastResult, -9);
    // The refusal uses up the pending flag, so it fails one action and not those after it.
    EXPECT_EQ(driver->SettingsDevice()->ParamOutOfRange, 0);
    const auto lines = LogLines();
    EXPECT_EQ(lines[1], "DoAdditionalAction('ClearDB') = 0");
    EXPECT_EQ(lines[4], "DoAdditionalAction('SetDBStruct3') = 0");
    EXPECT_EQ(lines.back(), "DoAdditionalAction('ClearDB') = -9");
}

TEST_F(Class1C, ClearGoodsOnAnOpenedDevice) {
    EXPECT_FALSE(driver->ClearGoods(u"IDNONE"));
    EXPECT_EQ(driver->LastResult, -20);
    const std::u16string id = OpenDevice();
    // Open has made calls of its own, which would otherwise be compared below.
    members.log.clear();
    members.results[u"ClearGoodsDB"] = {12};
    EXPECT_FALSE(driver->ClearGoods(id));
    EXPECT_EQ(driver->LastResult, 12);
    // No Connect or Disconnect around the call: the device stays connected from Open until Close,
    // unlike in the additional actions.
    EXPECT_EQ(members.log, std::vector<std::string>{"ClearGoodsDB"});
    const auto lines = LogLines();
    // These lines are indented by two blanks and carry the result code, here -20 for an ID that is
    // not in the list.
    EXPECT_EQ(lines[1], "  ClearGoods('IDNONE') = -20");
    EXPECT_EQ(lines.back(), "  ClearGoods('" + platform::ToUtf8(id) + "') = 12");
}

}  // namespace
}  // namespace skalor::addin8
