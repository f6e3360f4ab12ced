// A script client of the sale, the summator and the transaction log, every member by name, against the
// simulated scale started with a status of its own (one decimal, 1 kg at 12.3, keyboard mode 1, version date
// 15.03.2021), serial number 4242 and one logged sale. Exit status: the number of failed checks.
var failures = 0;
function check(what, ok) {
    if (!ok) {
        WScript.Echo("FAILED: " + what);
        failures++;
    }
}

var com = parseInt(WScript.Arguments(0), 10);
var o = new ActiveXObject("AddIn.Skalor");
o.DeviceInterface = 0;
o.ComNumber = com;
o.TimeOut = 50;
check("Connect", o.Connect() === 0);

// The status the scale was started with.
check("Price at one decimal", o.Price === 12.3);
check("DriverPointPosition", o.DriverPointPosition === 1);
check("Weight", o.Weight === 1);
check("KeyboardMode", o.KeyboardMode === 1 && o.LockKeyboardON === false);
var made = new Date(o.DateSk);
check("DateSk", made.getFullYear() === 2021 && made.getMonth() === 2 && made.getDate() === 15);
check("Embodiment", o.Embodiment === 0 && o.BuildSk === 0);

check("GetSerialNumber", o.GetSerialNumber() === 0 && o.SerialNumberProp === 4242);

// The logged sale.
check("GetTransactionsCount", o.GetTransactionsCount() === 0 && o.TransactionsCount === 1);
o.TransactionNumber = 1;
check("GetTransaction", o.GetTransaction() === 0);
check("TransPLUNumber", o.TransPLUNumber === 7);
check("TransNetto and TransBrutto", o.TransNetto === 1000 && o.TransBrutto === 2000);
check("TransAmount", o.TransAmount === 25);
check("TransIDString", o.TransIDString.length === 13 && o.TransIDString.substr(0, 3) === "ABC" &&
                       o.TransIDString.charCodeAt(3) === 0);
var sold = new Date(o.TransDate);
check("TransDate", sold.getFullYear() === 2024 && sold.getMonth() === 11 && sold.getDate() === 31);
var at = new Date(o.TransTime);
check("TransTime", at.getHours() === 23 && at.getMinutes() === 59 && at.getSeconds() === 5);
o.TransactionNumber = 2;
check("a transaction the scale does not hold", o.GetTransaction() === 98 && o.TransPLUNumber === 7);

// A new price, the display, the summator.
o.Price = 2.5;
check("SetPrice", o.SetPrice() === 0);
check("GetDisplayData", o.GetDisplayData() === 0 && o.Price === 2.5 && o.Cost === 2.5);
check("AddSummator", o.AddSummator() === 0);
check("GetSummator", o.GetSummator() === 0 && o.sSum === 2.5 && o.sWeight === 1000 && o.sSalesCount === 1);
check("PrintTotalLabel", o.PrintTotalLabel() === 0 && o.PrintTotalLabel() === 146);
check("the sale was logged", o.GetTransactionsCount() === 0 && o.TransactionsCount === 2);
check("ClearTransactions", o.ClearTransactions() === 0 && o.GetTransactionsCount() === 0 &&
                           o.TransactionsCount === 0);

// Refused puts: nothing stored, -9 from the next command; an unknown point position is just ignored.
o.Weight = NaN;
check("a NaN weight", o.Weight === 1 && o.GetWeight() === -9 && o.GetWeight() === 0);
o.AutoprintWeight = 65.536;
check("an auto-print weight above 65.535 kg", o.AutoprintWeight === 0 && o.GetSkStatus() === -9);
o.Price = -1;
check("a negative price", o.Price === 2.5 && o.SetPrice() === -9);
o.DriverPointPosition = 3;
check("DriverPointPosition 3", o.DriverPointPosition === 1 && o.GetSkStatus() === 0);

o.LockKeyboardON = true;
check("LockKeyboard", o.KeyboardMode === 9 && o.LockKeyboard() === 0);
check("EnterGraduationMode", o.EnterGraduationMode() === -15 && o.ResultCode === -15);
check("Disconnect", o.Disconnect() === 0 && o.SetZero() === -20);
o = null;
CollectGarbage();
if (failures === 0) WScript.Echo("all checks passed");
WScript.Quit(failures);
