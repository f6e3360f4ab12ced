// A script client of the goods, message and block members through IDispatch by name, against the simulated
// scale on the COM port given as the argument, which refuses the record of PLU 12 and stays busy for one poll
// after a clear. Exit status: the number of failed checks.
var failures = 0;
function check(what, ok) {
    if (!ok) {
        WScript.Echo("FAILED: " + what);
        failures++;
    }
}

var com = parseInt(WScript.Arguments(0), 10);
var o = null;
// An exception must not end the script unnoticed.
try {
    o = new ActiveXObject("AddIn.Skalor");
    o.DeviceInterface = 0;
    o.ComNumber = com;
    o.TimeOut = 50;
    check("Connect", o.Connect() === 0);

    o.PLUNumber = 7;
    o.ItemCode = 4600001;
    o.NameFirst = "Cheese";
    o.ShelfLife = 30;
    o.ROSTEST = "AB12";
    check("SetPLUDataEx", o.SetPLUDataEx() === 0);
    o.NameFirst = "";
    o.ShelfLife = 0;
    check("GetPLUDataEx", o.GetPLUDataEx() === 0);
    check("the name read back", o.NameFirst === "Cheese");
    check("the shelf life read back", o.ShelfLife === 30);
    check("ROSTEST read back", o.rostest === "AB12");
    o.PictureNumber = 300;  // out of range: nothing stored, nothing sent
    check("an out-of-range put", o.SetPLUDataEx() === -9 && o.PictureNumber === 0);

    o.PLUNumber = 0;
    check("GetPLUNumberByCode", o.GetPLUNumberByCode() === 0 && o.PLUNumber === 7);
    check("GetEmptyPLUNumber", o.GetEmptyPLUNumber() === 0 && o.PLUNumber === 1);
    check("GetPLUCount", o.GetPLUCount() === 0 && o.PLUCount === 4900);
    o.PLUNumber = 7;
    check("GetPLUCharge", o.GetPLUCharge() === 0 && o.TotalSum === 0 && o.TotalSalesCount === 0);

    for (var n = 10; n <= 13; n++) {
        o.PLUNumber = n;
        check("AddPLUToBlock " + n, o.AddPLUToBlock() === 0);
    }
    check("a refused record in the block", o.SetPLUBlockData() === 131 && o.PLUNumber === 12);
    o.ClearBlock();
    check("an empty block", o.SetPLUBlockData() === 0);

    o.MessageNumber = 2;
    o.StringNumber = 1;
    o.MessageString = "Milk, salt";
    check("AddMessageToBlock", o.AddMessageToBlock() === 0);
    check("SetMessageBlockData", o.SetMessageBlockData() === 0);
    o.MessageString = "";
    check("GetMessageData", o.GetMessageData() === 0 && o.MessageString === "Milk, salt");

    o.Hotkey = 3;
    o.HotkeyType = 4;
    o.HotkeyValue = 2;
    check("SetHotkeyValue", o.SetHotkeyValue() === 0);
    o.HotkeyValue = 0;
    check("GetHotkeyValue", o.GetHotkeyValue() === 0 && o.HotkeyValue === 2 && o.HotkeyType === 4);
    o.HotkeyType = 27;
    check("a hotkey type outside the table", o.SetHotkeyValue() === -9);
    o.QuickLoadON = true;
    check("SetLoadMode", o.SetLoadMode() === 0);
    o.PLUAccess = 1;
    check("SetPLUAccess", o.SetPLUAccess() === 0 && o.GetPLUAccess() === 0 && o.PLUAccess === 1);

    check("ClearGoodsDB", o.ClearGoodsDB() === 0);
    check("the traces of the clear", o.Input.substring(0, 9) === "02 05 18 ");
    o.DBStructProp = 3;
    check("SetDBStruct", o.SetDBStruct() === 0 && o.GetPLUCount() === 0 && o.PLUCount === 2900);
    check("Disconnect", o.Disconnect() === 0);
} catch (e) {
    check("an exception: " + e.message, false);
}
o = null;
CollectGarbage();
if (failures === 0) WScript.Echo("all checks passed");
WScript.Quit(failures);
