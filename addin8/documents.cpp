/*
 * Keeps two XML documents as UTF-8 literals and hands one out by name in Windows-1251.
 * LoadResourceText matches the name through SameName, picks the literal and converts it anew on
 * each call, so the caller owns the string and nothing is cached or shared. The Name values inside
 * the documents are a contract with TSkalor1C21: SetParameter and RunAction compare against the
 * same strings, so a name changed on one side only makes that parameter or action end with code
 * -9.
 */
#include "addin8/documents.h"

#include <stdexcept>

#include "platform/codepage.h"

namespace skalor::addin8 {

namespace {

// The documents as UTF-8 text; the module's bytes are their Windows-1251 form.
const char kSettings[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Settings>
  <Page Caption="Параметры соединения">
    <Group Caption="Тип подключения">
      <Parameter Name="DeviceInterface" Caption="Тип подключения" TypeValue="Number" DefaultValue="1">
        <ChoiceList>
          <Item Value="0">RS-232</Item>
          <Item Value="1">UDP</Item>
        </ChoiceList>
      </Parameter>
    </Group>
    <Group Caption="Параметры UDP">
      <Parameter Name="RemoteHost" Caption="IP адрес получателя" TypeValue="String" DefaultValue="127.0.0.1"/>
      <Parameter Name="RemotePort" Caption="UDP-порт получателя" TypeValue="Number" DefaultValue="1111"/>
      <Parameter Name="LocalPort" Caption="UDP-порт отправителя" TypeValue="Number" DefaultValue="2000"/>
      <Parameter Name="TimeoutUDP" Caption="Таймаут" TypeValue="Number" DefaultValue="500"/>
    </Group>
    <Group Caption="Параметры RS-232">
      <Parameter Name="PortNumber" Caption="COM-порт" TypeValue="Number" DefaultValue="1">
        <ChoiceList>
          <Item Value="1">COM1</Item>
          <Item Value="2">COM2</Item>
          <Item Value="3">COM3</Item>
          <Item Value="4">COM4</Item>
          <Item Value="5">COM5</Item>
          <Item Value="6">COM6</Item>
          <Item Value="7">COM7</Item>
          <Item Value="8">COM8</Item>
          <Item Value="9">COM9</Item>
          <Item Value="10">COM10</Item>
          <Item Value="11">COM11</Item>
          <Item Value="12">COM12</Item>
          <Item Value="13">COM13</Item>
          <Item Value="14">COM14</Item>
          <Item Value="15">COM15</Item>
          <Item Value="16">COM16</Item>
          <Item Value="17">COM17</Item>
          <Item Value="18">COM18</Item>
          <Item Value="19">COM19</Item>
          <Item Value="20">COM20</Item>
          <Item Value="21">COM21</Item>
          <Item Value="22">COM22</Item>
          <Item Value="23">COM23</Item>
          <Item Value="24">COM24</Item>
          <Item Value="25">COM25</Item>
          <Item Value="26">COM26</Item>
          <Item Value="27">COM27</Item>
          <Item Value="28">COM28</Item>
          <Item Value="29">COM29</Item>
          <Item Value="30">COM30</Item>
          <Item Value="31">COM31</Item>
          <Item Value="32">COM32</Item>
        </ChoiceList>
      </Parameter>
      <Parameter Name="Baudrate" Caption="Скорость" TypeValue="Number" DefaultValue="2">
        <ChoiceList>
          <Item Value="0">2400 бод</Item>
          <Item Value="1">4800 бод</Item>
          <Item Value="2">9600 бод</Item>
          <Item Value="3">19200 бод</Item>
          <Item Value="4">38400 бод</Item>
          <Item Value="5">57600 бод</Item>
          <Item Value="6">115200 бод</Item>
        </ChoiceList>
      </Parameter>
      <Parameter Name="Timeout" Caption="Таймаут" TypeValue="Number" DefaultValue="150"/>
    </Group>
  </Page>
  <Page Caption="Параметры загрузки">
    <Group Caption="Параметры загрузки">
      <Parameter Name="Password" Caption="Пароль" TypeValue="Number" DefaultValue="61"/>
      <Parameter Name="QuickLoad" Caption="Использовать режим быстрой загрузки" TypeValue="Boolean" DefaultValue="true"/>
      <Parameter Name="SyncTime" Caption="Синхронизировать дату и время при загрузке" TypeValue="Boolean" DefaultValue="false"/>
    </Group>
  </Page>
</Settings>
)xml";

// RunAction compares these names with case significant. The digit in SetDBStruct1 to SetDBStruct6
// is turned into structure 0 to 5 there, so the numbering must stay in step with the driver's
// structures, and a seventh entry also needs a higher loop bound in RunAction. Captions play no
// part in the matching.
const char kActions[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Actions>
  <Action Name="ClearDB" Caption="Очистить товарную базу"/>
  <Action Name="ClearSum" Caption="Очистить итоги продаж"/>
  <Action Name="SetDBStruct1" Caption="Изменить структуру товарной базы (22700 товаров, 0 сообщений)"/>
  <Action Name="SetDBStruct2" Caption="Изменить структуру товарной базы (13700 товаров, 4000 сообщений (4 строки))"/>
  <Action Name="SetDBStruct3" Caption="Изменить структуру товарной базы (4900 товаров, 4000 сообщений (8 строк))"/>
  <Action Name="SetDBStruct4" Caption="Изменить структуру товарной базы (2900 товаров, 2900 сообщений (12 строк))"/>
  <Action Name="SetDBStruct5" Caption="Изменить структуру товарной базы (1800 товаров, 1800 сообщений (20 строк))"/>
  <Action Name="SetDBStruct6" Caption="Изменить структуру товарной базы (1200 товаров, 1200 сообщений (30 строк))"/>
</Actions>
)xml";

// Folds ASCII letters only and without the locale, so the result does not depend on the user's
// settings; bytes outside a to z have to match exactly.
bool SameName(std::string_view a, std::string_view b) {
    // Equal lengths are settled first, which is what makes indexing b with a's positions valid
    // below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Moves a lower-case letter to its capital by distance: 'g' is 103, and 103 - 97 + 65
        // gives 71, which is 'G'.
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

// The result is a new string on every call; the literals themselves are never changed.
std::string LoadResourceText(std::string_view name) {
    // A null pointer stands for an unknown name, the empty one included, and is turned into the
    // exception before anything is converted.
    const char* utf8 = SameName(name, "SETTINGS") ? kSettings : SameName(name, "ACTIONS") ? kActions : nullptr;
    if (!utf8) throw std::out_of_range("the module has no document " + std::string(name));
    // The text goes through UTF-16 because the two conversions meet there. Only the encoding of
    // the characters changes: the XML declaration is carried over as it stands, so a reader has to
    // know the code page from elsewhere.
    return platform::ToCp1251(platform::FromUtf8(utf8));
}

}  // namespace skalor::addin8
