# Serial scenarios under wine: each runs the Windows test program's matching tests against the native
# simulated scale started with the given fault knobs, on its own COM number.
set(sim ${SKALOR_NATIVE_BUILD_DIR}/sim/skalor-sim)
set(runner ${CMAKE_CURRENT_SOURCE_DIR}/win/run-wine-serial.sh)
function(skalor_wine_serial name com filter)
  add_test(NAME wine_serial_${name}
           COMMAND ${runner} ${sim} ${SKALOR_WINE_PREFIX} ${com} $<TARGET_FILE:skalor_win_serial_tests> ${filter} ${ARGN})
  set_tests_properties(wine_serial_${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()

skalor_wine_serial(normal 11 "Normal.*")
skalor_wine_serial(older_answer 12 "OlderAnswer.*" --older-answer 0351000A)
skalor_wine_serial(bad_check_byte 13 "BadCheckByte.*" --bad-lrc 1)
skalor_wine_serial(silent 14 "Silent.*" --silent)
skalor_wine_serial(garbage 15 "Garbage.*" --garbage 4)
skalor_wine_serial(no_port 16 "NoPort.*")
skalor_wine_serial(driver 17 "Driver.*")

# UDP scenarios: the simulated scale on a free loopback port, the same test program against it.
set(udp_runner ${CMAKE_CURRENT_SOURCE_DIR}/win/run-wine-udp.sh)
function(skalor_wine_udp name filter)
  add_test(NAME wine_udp_${name}
           COMMAND ${udp_runner} ${sim} ${SKALOR_WINE_PREFIX} $<TARGET_FILE:skalor_win_serial_tests> ${filter} ${ARGN})
  set_tests_properties(wine_udp_${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()

skalor_wine_udp(normal "WineUdpNormal.*")
skalor_wine_udp(held "WineUdpHeld.*" --udp-held-by 127.0.0.9:2001)
skalor_wine_udp(busy "WineUdpBusy.*" --udp-busy 1)
skalor_wine_udp(stranger "WineUdpStranger.*" --udp-from-port)

# Goods and blocks: the newer model, a refused record, a clear busy for two polls.
skalor_wine_serial(goods 23 "WineGoodsSerial.*" --model 2 --clear-polls 2 --refuse-plu 12=131)
skalor_wine_udp(goods "WineGoodsUdp.*" --model 2 --clear-polls 2 --refuse-plu 12=131)
