#!/usr/bin/env bash
# Removes the COM links of a wine prefix that point at the machine's real serial devices.
for l in "$1"/dosdevices/com*; do
  [ -L "$l" ] || continue
  case "$(readlink "$l")" in /dev/ttyS*|/dev/ttyUSB*|/dev/ttyACM*|/dev/ttyAMA*) rm -f "$l";; esac
done
exit 0
