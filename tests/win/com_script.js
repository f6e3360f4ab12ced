// A script client of the driver: created by ProgID, every member reached by name through IDispatch (names
// in any case), against the simulated scale on the COM port given as the argument. Exit status: the number
// of failed checks.
var failures = 0;
function check(what, ok) {
    if (!ok) {
        WScript.Echo("FAILED: " + what);
        failures++;
    }
}
function errorNumber(f) {
    try {
        f();
    } catch (e) {
        return e.number >>> 0;
    }
    return 0;
}
var E_NOTIMPL = 0x80004001;

var com = parseInt(WScript.Arguments(0), 10);
var o = new ActiveXObject("AddIn.Skalor");
check("a new object is not connected", o.Connected === false);
check("the module version", o.FileVersionMS === 65536 && o.FileVersionLS === 1);
o.DeviceInterface = 0;
o.comnumber = com;
o.TimeOut = 50;
check("ComNumber", o.ComNumber === com);
check("Connect", o.Connect() === 0);
check("Connected", o.CONNECTED === true);
check("UMajorType", o.UMajorType === 1);
check("UDescription", o.UDescription === "SKALOR-SIM");
check("GetSkStatus", o.GetSkStatus() === 0);
check("VersionSk", o.VersionSk === "3.1");
check("ResultCode", o.ResultCode === 0);
check("ResultCodeDescription", o.ResultCodeDescription === "\u041e\u0448\u0438\u0431\u043e\u043a \u043d\u0435\u0442");
o.PortNumber = 300;  // out of range: not stored, reported by the next command
check("an out-of-range put", o.PortNumber === 0 && o.GetSkStatus() === -9 && o.ResultCode === -9);
// The label members by name: a layout read, changed, written back and read again.
o.LabelFormat = 5;
check("GetLabelParams", o.GetLabelParams() === 0);
var x = o.GoodsNameXPos;
o.goodsnamexpos = x + 1;
o.BCHeight = 25;
check("SetLabelParams", o.SetLabelParams() === 0);
o.GoodsNameXPos = 0;
check("the layout read again", o.GetLabelParams() === 0 && o.GoodsNameXPos === x + 1 && o.BCHeight === 25);
o.BCTestLine = 5;
check("BCTestLine", o.BCTestLine === true && o.SetLabelParamsEx() === 0);
check("GetFonts", o.GetFonts() === 0);
o.FontPrice = 4;
check("SetFonts", o.SetFonts() === 0);
o.StaticTextProp = "Label 1";
check("SetStaticText", o.SetStaticText() === 0);
o.StaticTextProp = "";
check("GetStaticText", o.GetStaticText() === 0 && o.StaticTextProp === "Label 1");
o.GS1PlantNumber = -1;
check("SetGS1Number", o.SetGS1Number() === 0);
o.GS1PlantNumber = 0;
check("GetGS1Number", o.GetGS1Number() === 0 && o.GS1PlantNumber === -1);
o.ControlLabelProp = 7;
check("the label check byte as a flag", o.ControlLabelON === true && o.SetControlLabelMode() === 0);
o.BCYPos = 200;
o.BCHeight = 57;
check("a barcode too tall", o.SetLabelParams() === -17 && o.ResultCode === -17);
check("Disconnect", o.Disconnect() === 0);
check("after Disconnect", o.GetSkStatus() === -20);

check("an unknown name", errorNumber(function () { o.NoSuchMember(); }) !== 0);

// The 1C:Enterprise 8 class: reached by name, with values where the declaration has out-parameters.
var c = new ActiveXObject("AddIn.Skalor1C21");
check("Skalor1C21 GetVersion", /^A\.\d+\.\d+\.\d+$/.test(c.GetVersion()));
check("Skalor1C21 SetParameter", c.SetParameter("Port", 5) === false);
var text = "";
check("Skalor1C21 GetLastError", c.GetLastError(text) === -9);
o = null;
c = null;
CollectGarbage();
if (failures === 0) WScript.Echo("all checks passed");
WScript.Quit(failures);
