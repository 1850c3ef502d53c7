#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compiles and runs the point-of-sale snippets of examples/integration against travix and
# travix-sim on a fresh machine root: each sends an approved and a refused sale and reads their
# responses, and runs into its time-out on a folder nobody serves (where it must take its request
# back). Python and C always run (CI installs python3 and gcc); C#, Java and Object Pascal run when
# their compiler is installed (mono-mcs with libmono-i18n-west4.0-cil, default-jdk-headless, fpc),
# and are named as skipped otherwise. Exits non-zero when a snippet that ran failed, or Python or C could not run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh travix travix-sim >/dev/null

src=$PWD/examples/integration
bin=$PWD/build
work=$(mktemp -d /tmp/travix-integration.XXXXXX)
root=$work/root
mkdir -p "$root/c/windows" "$work/bin" "$work/unserved/Req" "$work/unserved/Resp"
sim_pid= travix_pid=

stop() {
  for pid in $travix_pid $sim_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $travix_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT

"$bin/travix-sim" --port 0 --ready-file "$work/sim.ports" --log "$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.ports" ] && break; sleep 0.1; done
http_port=$(sed -n 's/^http=//p' "$work/sim.ports")
fp_ns=$(sed -n 's/.*targetNamespace="\([^"]*\)".*/\1/p' soap/wsdl/ServicoSolicitacaoWS.wsdl | head -1)
pl_ns=$(sed -n 's/.*targetNamespace="\([^"]*\)".*/\1/p' soap/wsdl/Concentrador.wsdl | head -1)
printf '%s\r\n' \
  '[Farmacia Popular]' "URL=http://127.0.0.1:$http_port/" 'Usuario=farmacia-demo' 'Acesso=demo-password' \
  "Namespace=$fp_ns" '[PharmaLink]' "URL=http://127.0.0.1:$http_port/" "Namespace=$pl_ns" \
  > "$root/c/windows/travix.ini"
TRAVIX_ROOT=$root "$bin/travix" > "$work/travix.out" 2>&1 &
travix_pid=$!
for _ in $(seq 100); do grep -q 'Verificando Arquivo' "$work/travix.out" 2>/dev/null && break; sleep 0.1; done
req=$root/c/plandor/travix/Req
resp=$root/c/plandor/travix/Resp

# A sale the simulator approves, and one it refuses (an unknown card).
cp examples/05-AUT.txt "$work/approved.txt"
sed 's/^090-053=.*/090-053=6004000000000999/' examples/05-AUT.txt > "$work/refused.txt"

failed=0 ran=() skipped=()

# check NAME EXPECTED_EXIT COMMAND...: runs one exchange and checks its exit status and leftovers.
check() {
  local name=$1 expected=$2 status=0
  shift 2
  "$@" > "$work/out.txt" 2> "$work/err.txt" || status=$?
  local problem=
  [ "$status" = "$expected" ] || problem="exit $status, expected $expected"
  case $expected in
    0) grep -q '^009-000=00$' "$work/out.txt" || problem="${problem:+$problem; }no 009-000=00 printed" ;;
    1) grep -q '^009-000=01$' "$work/out.txt" || problem="${problem:+$problem; }no 009-000=01 printed" ;;
  esac
  # Nothing left behind: no request, no response, no work file.
  local left
  left=$(ls -A "$req" "$resp" "$work/unserved/Req" "$work/unserved/Resp" | grep -v -e '^intpos\.tmp$' -e '^/' -e '^$' || true)
  [ -z "$left" ] || problem="${problem:+$problem; }left behind: $left"
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    sed 's/^/    /' "$work/out.txt" "$work/err.txt"
    failed=1
  else
    echo "ok   $name"
  fi
}

# run LANGUAGE COMMAND...: the three exchanges of one snippet.
run() {
  local language=$1
  shift
  ran+=("$language")
  check "$language: approved sale" 0 "$@" "$req" "$resp" "$work/approved.txt" 30
  check "$language: refused sale" 1 "$@" "$req" "$resp" "$work/refused.txt" 30
  check "$language: time-out, request taken back" 3 "$@" "$work/unserved/Req" "$work/unserved/Resp" "$work/approved.txt" 1
}

missing_required=()
if command -v python3 >/dev/null; then
  run python python3 "$src/send_request.py"
else
  missing_required+=(python3)
fi
if command -v gcc >/dev/null; then
  gcc -std=c11 -D_DEFAULT_SOURCE -Wall -Wextra -Werror -o "$work/bin/send_request_c" "$src/send_request.c"
  run c "$work/bin/send_request_c"
else
  missing_required+=(gcc)
fi
if command -v javac >/dev/null && command -v java >/dev/null; then
  javac -Xlint:all -Werror -d "$work/bin" "$src/SendRequest.java"
  run java java -cp "$work/bin" SendRequest
else
  skipped+=("java (default-jdk-headless)")
fi
if command -v fpc >/dev/null; then
  fpc -v0 -Sew -FE"$work/bin" -FU"$work/bin" "$src/send_request.pas" > "$work/fpc.log" 2>&1 || { cat "$work/fpc.log"; exit 1; }
  run pascal "$work/bin/send_request"
else
  skipped+=("object pascal (fpc)")
fi
# Mono reads and writes Windows-1252 through its I18N.West assembly (libmono-i18n-west4.0-cil).
if command -v mcs >/dev/null && command -v mono >/dev/null && [ -e /usr/lib/mono/4.5/I18N.West.dll ]; then
  mcs -warnaserror -out:"$work/bin/SendRequest.exe" "$src/SendRequest.cs" >/dev/null
  run csharp mono "$work/bin/SendRequest.exe"
else
  skipped+=("c# (mono-mcs, libmono-i18n-west4.0-cil)")
fi

echo "ran: ${ran[*]}"
[ ${#skipped[@]} -eq 0 ] || echo "skipped, compiler not installed: ${skipped[*]}"
if [ ${#missing_required[@]} -gt 0 ]; then
  echo "FAIL: ${missing_required[*]} not installed (Python and C always run)"
  exit 1
fi
exit $failed
