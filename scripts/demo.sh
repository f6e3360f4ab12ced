#!/usr/bin/env bash
# The driver against the simulated scale: builds skalorctl and skalor-sim natively (installing what is
# missing on Debian 12, as test-all.sh does), starts the scale on a pseudo-terminal and talks to it over the
# serial link. The simulator and the temporary files go away at the end, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

echo "== Building skalorctl and skalor-sim (build/native)"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/native skalor-sim skalorctl

ctl_bin=$PWD/build/native/tools/skalorctl
sim_bin=$PWD/build/native/sim/skalor-sim
work=$(mktemp -d "${TMPDIR:-/tmp}/skalor-demo.XXXXXX")
sim_pid=

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ]; then
    echo "demo: failed (status $status)" >&2
    [ -s "$work/sim.err" ] && sed 's/^/skalor-sim: /' "$work/sim.err" >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo
echo "== Starting the simulated scale"
"$sim_bin" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
# It prints the path of its pseudo-terminal on one line once it serves.
for _ in $(seq 1 100); do
  [ "$(wc -l <"$work/sim.out")" -ge 1 ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
port=$(head -n 1 "$work/sim.out")
if [ -z "$port" ]; then
  echo "demo: the simulated scale did not start" >&2
  exit 1
fi
echo "skalor-sim (pid $sim_pid) serves on $port; COM1 is that port for the driver (SKALOR_COM1)"
export SKALOR_COM1=$port
settings=$work/settings.reg
echo "every run below is: skalorctl --settings $settings STEP..."

# Each run is one driver object, created and released as a COM client would; its settings live in the
# temporary file, so the user's own are never touched.
ctl() {
  echo
  echo "\$ skalorctl $*"
  "$ctl_bin" --settings "$settings" "$@"
}

echo
echo "== 1. Connect over the serial link and read the device metrics"
ctl DeviceInterface=0 ComNumber=1 TimeOut=100 Connect ResultCode? ResultCodeDescription? \
  GetDeviceMetrics UMajorType? UMinorType? UMajorProtocolVersion? UMinorProtocolVersion? UModel? UCodePage? \
  UDescription? Disconnect

echo
echo "== 2. The status, then the result and the traces of that exchange (bytes sent, bytes received)"
echo "   (the serial port and timeout come from the settings file the first run wrote at shut-down)"
ctl Connect GetSkStatus VersionSk? ResultCode? ResultCodeDescription? Input? Output? Disconnect

echo
echo "== 3. A device error is a result code, not a failure: the administrator password is wrong"
ctl Connect Password=1111 GetExchangeParam ResultCode? ResultCodeDescription? Password=61 GetExchangeParam \
  ResultCodeDescription? BaudRate? TimeOut? Disconnect

echo
echo "== 4. A sale of piece goods: the cost on the display, the summator with its total label, the sale in the"
echo "   scale's transaction log (money in the scale's two decimals; the amount of a transaction in its units)"
ctl Connect Price=1.15 SetPrice GoodsType=1 SetGoodsType Quantity=3 SetQuantity GetDisplayData Cost? \
  AddSummator GetSummator sSum? sSalesCount? PrintTotalLabel PrintTotalLabel ResultCodeDescription? \
  GetTransactionsCount TransactionsCount? TransactionNumber=1 GetTransaction TransAmount? TransDate? \
  ClearTransactions GetTransactionsCount TransactionsCount? Disconnect

echo
echo "== 5. A put out of range stores nothing; the next command reports it and sends nothing"
ctl Connect Weight=40 Weight? GetWeight ResultCodeDescription? GetWeight Disconnect
echo
echo "== 6. A label layout: read format 2, move the goods name, heighten the barcode, write it back, read it again;"
echo "   a static text in the scale's code page, the barcode prefixes, and a barcode too tall for the label"
ctl Connect LabelFormat=2 GetLabelParams GoodsNameXPos? BCYPos? BCHeight? GoodsNameXPos=12 BCHeight=30 \
  SetLabelParams GoodsNameXPos=0 GetLabelParams GoodsNameXPos? BCHeight? GetFonts FontGoodsName? \
  StaticTextProp=Свежее SetStaticText StaticTextProp= GetStaticText StaticTextProp? GetPrefixBC \
  PrefixBCWeightGoods? PrefixBCPieceGoods? BCYPos=240 SetLabelParams ResultCodeDescription? Disconnect
echo
echo "== 7. Printing: a label title, the print offset (mirrored on this newer scale), a label and a report"
ctl Connect "LabelTitle=Весовой товар" SetLabelTitle LabelTitle= GetLabelTitle LabelTitle? PrintOffset=2 \
  SetPrintOffset GetPrintOffset PrintOffset? PrintLabel ReportType=1 PrintCashReport Disconnect

echo
echo "== 8. The clock and settings go to the scale one by one; the status shows them; RestoreParam undoes them"
ctl Connect "Date=2024-03-15" "Time=2024-03-15 13:45:30" SetDate SetTime ScalesNumber=7 SetScalesNumber \
  CurrencyCourse=1.5 SetCurrencyCourse CurrencyCourse=1e39 SetCurrencyCourse ResultCodeDescription? \
  GetSkStatus Date? Time? ScalesNumber? CurrencyCourse? RestoreParam GetSkStatus ScalesNumber? Disconnect

echo
echo "== 9. A currency symbol and an image travel as raw bytes; one too long for a frame is refused"
ctl Connect SymbolNumber=1 SymbolSize=4 SymbolData=ABCD LoadDisplaySymbol Image=0123456789 PrintImage \
  SymbolSize=255 SymbolData=x LoadPrintSymbol ResultCodeDescription? Disconnect
echo "== 10. Goods: a PLU record written and read back, found by its item code, a message line"
ctl Connect PLUNumber=7 ItemCode=4600001 "NameFirst=Сыр Российский" ShelfLife=30 ExpiryDate=2027-03-01 \
  SetPLUDataEx NameFirst= GetPLUDataEx NameFirst? ExpiryDate? PLUNumber=0 GetPLUNumberByCode PLUNumber? \
  GetEmptyPLUNumber PLUNumber? MessageNumber=1 StringNumber=1 "MessageString=Хранить при +4" SetMessageData \
  GetPLUCount PLUCount? Disconnect

echo
echo "== 11. Goods in blocks (one frame, length byte FF), then the database cleared"
ctl Connect NameFirst=Молоко PLUNumber=10 AddPLUToBlock PLUNumber=11 AddPLUToBlock PLUNumber=12 AddPLUToBlock \
  SetPLUBlockData ResultCodeDescription? Input? ClearBlock ClearGoodsDB ResultCode? PLUNumber=10 GetPLUDataEx \
  ResultCodeDescription? Disconnect

echo
echo "== Stopping the simulated scale"
kill -TERM "$sim_pid"
wait "$sim_pid"
sim_pid=
echo "done"
