// A script client of the driver's printing, settings, clock and picture members through IDispatch, against the
// simulated scale on the COM port given as the argument; the scale answers the print commands late.
// Exit status: the number of failed checks.
var failures = 0;
function check(what, ok) {
    if (!ok) {
        WScript.Echo("FAILED: " + what);
        failures++;
    }
}
// The request frame of the last command as the trace shows it ("02 01 13 12 "), without its check byte.
function sent(o) {
    var t = o.Input;
    return t.substring(0, t.length - 4);
}

var o = new ActiveXObject("AddIn.Skalor");
o.DeviceInterface = 0;
o.ComNumber = parseInt(WScript.Arguments(0), 10);
o.TimeOut = 50;
check("Connect", o.Connect() === 0);

// Printing: the late answers are waited for.
check("PrintLabel", o.PrintLabel() === 0);
check("PrintLabel's frame", sent(o) === "02 05 41 38 35 39 33");
check("PrintTestLabel", o.PrintTestLabel() === 0);
o.ReportType = 258;
check("PrintCashReport", o.PrintCashReport() === 0 && sent(o) === "02 07 45 30 30 36 31 02 01");
o.PrintOffset = 2;
check("SetPrintOffset mirrored", o.SetPrintOffset() === 0 && sent(o) === "02 06 47 30 30 36 31 06");
o.PrintOffset = 0;
check("GetPrintOffset", o.GetPrintOffset() === 0 && o.PrintOffset === 2);
o.UnderwinderMode = 3;
check("UnderwinderMode out of range", o.UnderwinderMode === 0 && o.SetUnderwinderMode() === -9);
o.TurnPrintON = true;
check("SetTurnPrint", o.SetTurnPrint() === 0 && o.GetTurnPrint() === 0 && o.TurnPrintON === true);
// Latin only: the device text falls back to the ANSI page, which depends on the prefix's locale.
o.LabelTitle = "Weighed goods";
check("SetLabelTitle", o.SetLabelTitle() === 0);
o.LabelTitle = "";
check("GetLabelTitle", o.GetLabelTitle() === 0 && o.LabelTitle === "Weighed goods");

// The clock from the automation date, given as its day count (the script host here cannot read one back), and
// the settings back through the status.
o.Date = 45366 + (14 * 3600 + 20 * 60) / 86400;  // 15 March 2024 14:20
o.Time = 45366 + (13 * 3600 + 45 * 60 + 30.75) / 86400;  // 13:45:30.750
check("SetDate", o.SetDate() === 0 && sent(o) === "02 08 22 30 30 36 31 0F 03 18");
check("SetTime", o.SetTime() === 0 && sent(o) === "02 08 21 30 30 36 31 0D 2D 1E");
o.ScalesNumber = 17;
check("SetScalesNumber", o.SetScalesNumber() === 0);
o.SoundON = 2;  // any non-zero value is on
check("SetSoundMode", o.SetSoundMode() === 0 && sent(o) === "02 06 2A 30 30 36 31 01");
o.CurrencyCourse = 1.5;
check("SetCurrencyCourse", o.SetCurrencyCourse() === 0 && sent(o) === "02 09 2B 30 30 36 31 00 00 C0 3F");
o.CurrencyCourse = 1e39;
check("CurrencyCourse beyond a single", o.SetCurrencyCourse() === -9);
o.Date = 36161;  // 1 January 1999, put but not sent
o.Time = 0.5;
check("GetSkStatus", o.GetSkStatus() === 0);
check("the scale's date", o.SetDate() === 0 && sent(o) === "02 08 22 30 30 36 31 0F 03 18");
check("the scale's time", o.SetTime() === 0 && sent(o) === "02 08 21 30 30 36 31 0D 2D 1E");
check("ScalesNumber", o.ScalesNumber === 17);
check("SoundON", o.SoundON === true);
check("CurrencyCourse", o.CurrencyCourse === 1.5);
o.FreePriceON = true;
check("SetFreePriceMode inverted", o.SetFreePriceMode() === 0 && sent(o) === "02 06 89 30 30 36 31 00");
o.FreePriceON = false;
check("GetFreePriceMode inverted", o.GetFreePriceMode() === 0 && o.FreePriceON === true);
check("Beep", o.Beep() === 0 && sent(o) === "02 01 13");
check("RestoreParam", o.RestoreParam() === 0);
check("after RestoreParam", o.GetSkStatus() === 0 && o.ScalesNumber === 1);

// Pictures, symbols and the image: raw bytes through the ANSI page, no look-alikes.
o.SymbolNumber = 1;
o.SymbolSize = 2;
o.SymbolData = "ABC";
check("LoadDisplaySymbol", o.LoadDisplaySymbol() === 0 && sent(o) === "02 09 C1 30 30 36 31 01 02 41 42");
o.Image = "a\u0101b";
check("Image", o.Image === "a\u0101b");
check("PrintImage", o.PrintImage() === 0 && sent(o) === "02 08 4F 30 30 36 31 61 3F 62");
check("SetImageParams", o.SetImageParams() === 0 && sent(o).indexOf("02 CE 4E 30 30 36 31 61 3F 62 00 ") === 0);
check("LoadLineData without a picture", o.LoadLineData() === -9);
check("Disconnect", o.Disconnect() === 0);
o = null;
CollectGarbage();
if (failures === 0) WScript.Echo("all checks passed");
WScript.Quit(failures);
