#!/usr/bin/env bash
# run_end.sh LINUX_BUILD WINDOWS_BUILD BRIDGE_DIR PREFIX
# (BRIDGE_DIR holds wm_state_keeper too)
#
# importador.exe under Wine, on a private X server, ends with its run,
# whatever holds it:
#  - a late answer: page 1 fails (its rows lack the product's members) while
#    the service holds the page fetched ahead for 30 s (a notification area
#    of the test's own holds the run until the service has the request).
#    The result file comes within a couple of seconds of the failure and the
#    process is gone within a second of it (its balloon clicked at once),
#    the installation free: a second start made as the result appears
#    imports;
#  - a menu open as the run ends (the confirmation held meanwhile): the
#    window's system menu (Alt+Space), its menu mode after one Escape, the
#    keyboard's move loop (Alt+Space, M), and the tray menu on its own
#    thread. The process ends within a second of the result file, which is
#    whole.
# The times measured are printed.
set -euo pipefail

linux_build=$1 windows_build=$2 bridge_dir=$3 prefix=$4
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
token="end-$RANDOM$RANDOM" hold_ms=30000

work=$(mktemp -d "${TMPDIR:-/tmp}/importador-run-end-XXXXXX")
xvfb_pid= keeper_pid= service_pid= importer_pid= second_pid= recorder_pid=
fail() {
  echo "FAIL: $*" >&2
  for err in "$work"/*.err; do [ -s "$err" ] && sed "s/^/  $(basename "$err"): /" "$err" | tail -n 12 >&2; done
  [ -f "$work/app/ConfigImporta.log" ] && tail -n 20 "$work/app/ConfigImporta.log" | sed "s/^/  log: /" >&2
  exit 1
}
cleanup() {
  for pid in $second_pid $importer_pid $recorder_pid $service_pid $keeper_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
now_ms() { date +%s%3N; }
# poll LIMIT-MS CONDITION-COMMAND...: every 20 ms until the condition holds
poll() {
  local until=$(($(now_ms) + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(now_ms)" -lt $until ] || return 1
    sleep 0.02
  done
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# Waits for a process, which has ended by now, for its exit code.
exit_code_of() { local status=0; wait "$1" || status=$?; echo $status; }
record_value() { sed -n "s/^$2 //p" "$1" 2>/dev/null || true; }

start_service() {  # start_service NAME ARGS...
  local name=$1
  shift
  "$linux_build/tools/quintara-service" --token "$token" --cert-dir "$work/$name-certificate" \
    --record "$work/$name.record" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  service_pid=$!
  poll 15000 grep -q '^READY ' "$work/$name.out" || fail "the service did not start"
  local url ca
  read -r _ url ca < "$work/$name.out"
  "$here/run.sh" "$prefix" C.UTF-8 "$windows_build/add_root_certificate.exe" "${ca#CA=}"
  url=${url##*:}
  base_url=https://localhost:${url%/}/
}
stop_service() { kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=; }

{ echo "create database '$work/loja.fdb' page_size 8192;"; cat "$source_dir/tools/bench/schema.sql"; } \
  | isql-fb -q -user SYSDBA -password plumbdoor -b >/dev/null || fail "could not create the database"
products() {
  isql-fb -q -user SYSDBA -password plumbdoor "$work/loja.fdb" <<< "set list on; select count(*) n from Mercadorias;" \
    | awk '/^N /{print $2}'
}
mkdir "$work/app" "$work/firebird-lock"
cp "$windows_build/importador.exe" "$work/app/"
cp "$bridge_dir/gds32.dll.so" "$work/app/gds32.dll"
request() {  # request PAGE-SIZE
  printf '[CONF]\r\ntoken_quintara=%s\r\npathBancoDados=%s\r\nReg_por_trafego=%s\r\n' "$token" "$work/loja.fdb" "$1" \
    > "$work/app/ConfigImporta.ini"
}
start_importer() {  # start_importer NAME: sets last_pid
  ( cd "$work/app" && QUINTARA_BASE_URL="$base_url" FIREBIRD_LOCK="$work/firebird-lock" \
      exec "$here/run.sh" "$prefix" C.UTF-8 importador.exe ) 2>"$work/$1.err" &
  last_pid=$!
}
result() { cat "$work/app/ConfigImporta.ret"; }
has_result() { [ -e "$work/app/ConfigImporta.ret" ]; }

. "$here/private_display.sh"
start_private_display "$work" "$prefix"
# No window manager runs here, and Wine would wait 2 s for one each time it
# hides a window (the tray's, the status window), hiding the process's own
# exit time: the keeper does what Wine waits for.
"$bridge_dir/wm_state_keeper" >"$work/keeper.out" 2>"$work/keeper.err" &
keeper_pid=$!
poll 15000 grep -qx ready "$work/keeper.out" || fail "the window state keeper did not start"
winepath_of() { echo "Z:${1//\//\\}"; }

echo "== A late answer: page 1 fails while the page fetched ahead is held for $((hold_ms / 1000)) s"
# Page 1 of one row per page: a row without the product's members, and the
# control record naming the next start, which is fetched while page 1 is
# written, and held by the service.
printf '[{"codigo":1,"nome":"Produto sem os outros membros"},{"codigo":7,"nome":"Bearer %s"}]' "$token" > "$work/page1.json"
products_path=api/operacoes-frente/getPessoasProdutos/PRODUTO
start_service late --products 20 --script "$products_path/1/TODOS/0" "$work/page1.json" \
  --delay-path "$products_path/1/" --delay-ms $hold_ms
# A notification area of the test's own holds the run as it starts writing
# page 1, until the page fetched ahead is in the service's hands; it clicks
# the failure's balloon at once.
"$here/run.sh" "$prefix" C.UTF-8 "$windows_build/tray_recorder.exe" "$(winepath_of "$work/tray.record")" \
  --installation "$(winepath_of "$work/app")" --click-balloon --hold-tip Gravando 2>"$work/recorder.err" &
recorder_pid=$!
poll 15000 grep -qx ready "$work/tray.record" || fail "the notification area did not start"
request 1
start_importer first
importer_pid=$last_pid
poll 20000 grep -qx "tip held" "$work/tray.record" || fail "the run did not start writing page 1"
# The status probe and page 1, then the probe and the page fetched ahead.
held() { [ "$(record_value "$work/late.record" requests)" -ge 4 ]; }
poll 20000 held || fail "the page fetched ahead was never asked for: $(cat "$work/late.record")"
held_ms=$(now_ms)
touch "$work/tray.record.release"
poll $((hold_ms + 15000)) has_result || fail "no result file"
result_ms=$(now_ms)
# Made as the result appears, while the service still holds the page.
request 5
start_importer second
second_pid=$last_pid
poll 15000 gone "$importer_pid" || fail "the process stayed after its result"
exit_ms=$(now_ms)
status=$(exit_code_of "$importer_pid")
importer_pid=
echo "   page 1 failed with the page ahead held: result file $((result_ms - held_ms)) ms later, process gone $((exit_ms - result_ms)) ms after it"
first_result=$(result)
[ "$status" = 0 ] || fail "exit code $status"
case $first_result in
"Erro de conexao com banco de dados Local..."*apelidoProduto*) ;;
*) fail "result: $first_result" ;;
esac
grep -qx "balloon clicked" "$work/tray.record" || fail "the failure raised no balloon"
[ $((result_ms - held_ms)) -le 3000 ] || fail "the result waited for the page held ahead"
[ $((exit_ms - result_ms)) -le 1000 ] || fail "the process outlived its result by $((exit_ms - result_ms)) ms"
poll 60000 gone "$second_pid" || fail "the second start did not end"
status=$(exit_code_of "$second_pid")
second_pid=
[ "$status" = 0 ] || fail "the second start's exit code $status"
[ "$(result)" = "Importacao de dados Ok" ] || fail "the second start: $(result)"
! grep -q "Outra importação já está em andamento" "$work/second.err" || fail "the second start was turned away"
[ "$(products)" = 20 ] || fail "the second start imported $(products) products, not 20"
[ $(($(now_ms) - held_ms)) -lt $hold_ms ] || fail "the checks outlasted the hold"
echo "   the second start imported 20 products while the page was still held"
stop_service
kill "$recorder_pid" 2>/dev/null || true
wait "$recorder_pid" 2>/dev/null || true
recorder_pid=

echo "== A menu open as the run ends: the process ends with it"
visible() { x_walk xdotool search --onlyvisible --name "$1" | head -1; }
is_visible() { [ -n "$(visible "$1")" ]; }
mapped_importer_windows() { x_walk xwininfo -root -tree | grep -c '("importador.exe" "importador.exe")  [0-9]*x[0-9]*+[0-9]' || true; }
menu_opened() { [ "$(mapped_importer_windows)" -gt "$before" ]; }
menu_closed() { [ "$(mapped_importer_windows)" -le "$before" ]; }
confirmation_asked() { [ "$(record_value "$work/menus.record" confirmation_ms)" != "$last_confirmation" ]; }
pointer_moved_from() {  # pointer_moved_from X: sets pointer_x
  local now
  now=$(xdotool getmouselocation --shell | sed -n 's/^X=//p')
  [ "$now" != "$1" ] && pointer_x=$now
}
# The confirmation held meanwhile: the run ends when it is answered.
start_service menus --products 3 --delay-path api/operacoes-frente/updateData/PRODUTO --delay-ms 8000
request 3

# Restores the status window from the icon and opens its system menu.
open_system_menu() {
  xdotool mousemove $icon_x $icon_y click --repeat 2 --delay 80 1
  poll 15000 is_visible "Leitura de balanca" || fail "a double click did not show the status window"
  xdotool windowfocus --sync "$(visible "Leitura de balanca")"
  before=$(mapped_importer_windows)
  xdotool key alt+space
  poll 15000 menu_opened || fail "Alt+Space opened no system menu"
}
for held_by in "the system menu" "menu mode after one Escape" "the move loop" "the tray menu"; do
  rm -f "$work/app/ConfigImporta.ret"
  last_confirmation=$(record_value "$work/menus.record" confirmation_ms)
  request 3
  start_importer menu
  importer_pid=$last_pid
  poll 15000 is_visible "Wine System Tray" || fail "no system tray window appeared"
  eval "$(xdotool getwindowgeometry --shell "$(visible "Wine System Tray")")"
  icon_x=$((X + 8)) icon_y=$((Y + 10))
  poll 15000 confirmation_asked || fail "the run sent no confirmation"
  case $held_by in
  "the system menu") open_system_menu ;;
  "menu mode after one Escape")
    open_system_menu
    xdotool key Escape
    poll 15000 menu_closed || fail "Escape left the system menu open"
    ;;
  "the move loop")
    # The loop puts the pointer on the title bar, and each arrow moves it.
    open_system_menu
    xdotool mousemove 790 590
    xdotool key m
    poll 15000 pointer_moved_from 790 || fail "M started no move loop"
    xdotool key Right
    poll 15000 pointer_moved_from "$pointer_x" || fail "the arrow moved nothing: no move loop"
    ;;
  "the tray menu")
    before=$(mapped_importer_windows)
    xdotool mousemove $icon_x $icon_y mousedown 3
    xdotool mouseup 3
    poll 15000 menu_opened || fail "no tray menu appeared"
    ;;
  esac
  has_result && fail "$held_by: the run ended before the menu was open; the confirmation is held too briefly"
  poll 15000 has_result || fail "$held_by: no result file"
  result_ms=$(now_ms)
  poll 15000 gone "$importer_pid" || fail "$held_by: the process stayed after its result"
  exit_ms=$(now_ms)
  status=$(exit_code_of "$importer_pid")
  importer_pid=
  echo "   $held_by: process gone $((exit_ms - result_ms)) ms after the result file"
  [ "$status" = 0 ] || fail "$held_by: exit code $status"
  [ "$(result)" = "Importacao de dados Ok" ] || fail "$held_by: result $(result)"
  [ $((exit_ms - result_ms)) -le 1000 ] || fail "$held_by: the process outlived its result by $((exit_ms - result_ms)) ms"
done
echo "PASS"
