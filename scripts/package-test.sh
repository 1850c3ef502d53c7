#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages as an administrator meets them: travix and travix-tools built from ./build
# (cpack), checked by lintian (no hardening tag either), the simulator and the point of sale in
# travix-tools only, both installed with apt on this machine, travix started as its unit starts it
# (no systemd needed: the unit's command, account, capabilities, umask and environment, read from
# the installed unit), the network sections copied from the shipped example as the README says,
# one request of each network served through travix-sim by a point of sale under another account,
# travix reinstalled over the edited settings file (which must stay as it was), then both purged:
# nothing may be left but the account travix, which Debian keeps.
# Needs root (it installs and purges the package travix): run as another user, it runs itself
# again through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo bash "$PWD/scripts/package-test.sh" "$@"

bash scripts/install-deps.sh package
bash scripts/build.sh
rm -f build/travix_*.deb build/travix-tools_*.deb
(cd build && cpack -G DEB >/dev/null)
version=$(sed -n '1s/^travix (\([^)]*\)).*/\1/p' packaging/changelog)
arch=$(dpkg --print-architecture)
deb=$PWD/build/travix_${version}_$arch.deb
tools_deb=$PWD/build/travix-tools_${version}_$arch.deb
for package in "$deb" "$tools_deb"; do
  echo "== package: $package"
  dpkg-deb --contents "$package" | awk '{print "   " $6}'
done
# A shop's machine gets the service, not a SOAP server.
for program in travix-sim travix-pos; do
  if dpkg-deb --contents "$deb" | awk '{print $6}' | grep -q "/$program\(\.1\.gz\)\?$"; then
    echo "FAIL: $program is in the package travix" >&2; exit 1
  fi
  dpkg-deb --contents "$tools_deb" | awk '{print $6}' | grep -qx "\./usr/bin/$program" ||
    { echo "FAIL: $program is not in the package travix-tools" >&2; exit 1; }
done

echo "== lintian"
# Errors and warnings fail, and so does a missing hardening flag (hardening-no-* tags are only
# informational); informational tags are shown.
lintian_out=$(timeout 5m lintian --display-info --fail-on error,warning "$deb" "$tools_deb") ||
  { echo "$lintian_out"; echo "FAIL: lintian" >&2; exit 1; }
[ -z "$lintian_out" ] || echo "$lintian_out"
if grep -q 'hardening-no-' <<<"$lintian_out"; then
  echo "FAIL: the programs lack hardening flags" >&2; exit 1
fi

work=$(mktemp -d /tmp/travix-package-test.XXXXXX)
chmod 755 "$work"
sim_pid= travix_pid=
cleanup() {
  for pid in $travix_pid $sim_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $travix_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
  for package in travix-tools travix; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

for package in travix travix-tools; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q -v 'not-installed'; then
    echo "package-test: $package is already installed on this machine; purge it first" >&2
    exit 1
  fi
done
account_before=no
getent passwd travix >/dev/null && account_before=yes

# Every path named after travix, and every file under /etc that mentions it, but the account's
# (Debian keeps system accounts on purge). What the machine held before is not the package's.
traces() {
  {
    find /etc /usr /var /opt /srv -xdev -iname '*travix*' -not -path '/var/log/*' 2>/dev/null || true
    grep -rlsI travix /etc | grep -v -x -E '/etc/(passwd|group|shadow|gshadow)-?' || true
  } | sort -u
}
traces > "$work/traces-before"

echo "== install"
DEBIAN_FRONTEND=noninteractive timeout 5m apt-get install -y -qq --no-install-recommends "$deb" "$tools_deb" >/dev/null
dpkg-query -L travix travix-tools > "$work/owned"
getent passwd travix >/dev/null || { echo "FAIL: the account travix was not created" >&2; exit 1; }
[ "$(stat -c %U:%G:%a /var/lib/travix)" = travix:travix:750 ] ||
  { echo "FAIL: /var/lib/travix is $(stat -c %U:%G:%a /var/lib/travix)" >&2; exit 1; }
for link in /etc/systemd/system/multi-user.target.wants/travix.service; do
  [ ! -e "$link" ] || { echo "FAIL: the package enabled the service ($link)" >&2; exit 1; }
done

# The service as the unit describes it.
unit=/usr/lib/systemd/system/travix.service
key() { sed -n "s/^$1=//p" "$unit"; }
exec_start=$(key ExecStart)
user=$(key User)
group=$(key Group)
umask_value=$(key UMask)
mapfile -t unit_env < <(key Environment)
caps=$(key AmbientCapabilities | tr 'A-Z' 'a-z' | sed 's/cap_/+/g; s/ /,/g')
bounding=$(key CapabilityBoundingSet | tr 'A-Z' 'a-z' | sed 's/cap_/+/g; s/ /,/g')
no_new_privs=()
[ "$(key NoNewPrivileges)" = yes ] && no_new_privs=(--no-new-privs)
root=$(printf '%s\n' "${unit_env[@]}" | sed -n 's/^TRAVIX_ROOT=//p')
echo "   unit: $exec_start as $user:$group, umask $umask_value, capabilities $caps, ${unit_env[*]}"
as_service() {  # replaces the calling (sub)shell
  umask "$umask_value" && cd / && exec env -i PATH=/usr/bin:/bin "${unit_env[@]}" "$@"
}
service_setpriv=(setpriv --reuid="$user" --regid="$group" --init-groups --inh-caps="$caps"
                 --ambient-caps="$caps" --bounding-set="-all,$bounding" "${no_new_privs[@]}")

# Both networks' services (network 00 over HTTPS with a throw-away CA that the service is told
# to trust the way an installation adds its own: SSL_CERT_FILE).
tls=$work/tls
bash scripts/throwaway-ca.sh "$tls" 'travix package test CA' 40
chmod 755 "$tls" && chmod 644 "$tls/ca.crt"
/usr/bin/travix-sim --port 0 --https-port 0 --cert "$tls/server.crt" --key "$tls/server.key" \
  --state "$work/sim-state.json" --ready-file "$work/sim.ports" --log "$work/sim.log" &
sim_pid=$!
timeout 20 sh -c "until [ -s '$work/sim.ports' ]; do sleep 0.1; done"
http_port=$(sed -n 's/^http=//p' "$work/sim.ports")
https_port=$(sed -n 's/^https=//p' "$work/sim.ports")

echo "== travix started as the unit starts it"
as_service SSL_CERT_FILE="$tls/ca.crt" "${service_setpriv[@]}" -- $exec_start > "$work/travix.out" 2>&1 &
travix_pid=$!
ini=$root/c/windows/travix.ini
timeout 20 sh -c "until [ -s '$ini' ] && grep -q 'Verificando' '$work/travix.out'; do sleep 0.1; done" ||
  { cat "$work/travix.out"; echo "FAIL: travix did not start" >&2; exit 1; }
# The unit's capability reaches the program (CAP_LEASE is bit 28), and nothing more.
cap_prm=$(sed -n 's/^CapPrm:[[:space:]]*//p' "/proc/$travix_pid/status")
echo "   permitted capabilities: $cap_prm"
[ $((16#$cap_prm)) -eq $((1 << 28)) ] || { echo "FAIL: travix runs with capabilities $cap_prm" >&2; exit 1; }
[ "$(stat -c %U:%a "$ini")" = "$user:600" ] || { echo "FAIL: $ini is $(stat -c %U:%a "$ini")" >&2; exit 1; }

# What an administrator does, as the README's service section says: the first start wrote [Geral]
# only, so both network sections are copied from the shipped example, as the account travix; then
# (sudoedit) each network's address and, for network 00, the user and password are set. The file
# keeps its owner and mode.
grep -q '^\[Farmacia Popular\]' "$ini" && { echo "FAIL: a first start wrote a network section" >&2; exit 1; }
as_travix() { setpriv --reuid="$user" --regid="$group" --init-groups -- "$@"; }
sed -n '/^\[Farmacia Popular\]/,$p' /usr/share/doc/travix/examples/travix.ini | as_travix tee -a "$ini" >/dev/null
pl_ns=$(sed -n 's/.*targetNamespace="\([^"]*\)".*/\1/p' soap/wsdl/Concentrador.wsdl | head -1)
as_travix sed -i \
  -e "/^\[Farmacia Popular\]/,/^\[/ { s|^URL=.*|URL=https://localhost:$https_port/|; s|^Usuario=.*|Usuario=farmacia-ci|; s|^Acesso=.*|Acesso=ci-secret-4711| }" \
  -e "/^\[PharmaLink\]/,\$ s|^URL=.*|URL=http://127.0.0.1:$http_port/|" \
  -e "/^\[PharmaLink\]/a Namespace=$pl_ns" "$ini"

echo "== travix doctor, as the service's account"
(as_service SSL_CERT_FILE="$tls/ca.crt" "${service_setpriv[@]}" -- $exec_start doctor)

# The point of sale runs under another account in the group travix, as the README sets it up.
for example in 00-AUT 05-AUT; do
  echo "== $example from a point of sale of another account (nobody, group $group)"
  (cd / && timeout 120 env -i PATH=/usr/bin:/bin TRAVIX_ROOT="$root" \
     setpriv --reuid=nobody --regid=nogroup --groups="$group" -- \
     /usr/bin/travix-pos --timeout 60 -f "/usr/share/doc/travix/examples/$example.txt") ||
    { cat "$work/travix.out"; echo "FAIL: $example was not approved" >&2; exit 1; }
done
kill -TERM "$travix_pid"
wait "$travix_pid" || { echo "FAIL: travix ended with $? on SIGTERM" >&2; exit 1; }
travix_pid=
if grep -rq 'ci-secret-4711' "$root/c/windows/system32/LOGPBM" "$work/travix.out"; then
  echo "FAIL: the password shows in the trace log or the output" >&2; exit 1
fi

echo "== reinstall over the edited settings"
sum=$(sha256sum "$ini")
DEBIAN_FRONTEND=noninteractive timeout 5m apt-get install -y -qq --reinstall "$deb" >/dev/null
[ "$(sha256sum "$ini")" = "$sum" ] && [ "$(stat -c %U:%a "$ini")" = "$user:600" ] ||
  { echo "FAIL: the reinstall changed $ini" >&2; exit 1; }

echo "== purge"
DEBIAN_FRONTEND=noninteractive timeout 5m apt-get purge -y -qq travix-tools travix >/dev/null
left=()
while read -r path; do
  [ -e "$path" ] || continue
  [ -d "$path" ] && [ -n "$(dpkg-query -S "$path" 2>/dev/null)" ] && continue  # another package's folder
  [ "$path" = /. ] || left+=("$path")
done < "$work/owned"
while read -r path; do left+=("$path"); done < <(traces | comm -13 "$work/traces-before" -)
if [ ${#left[@]} -gt 0 ]; then
  printf 'FAIL: left behind: %s\n' "${left[@]}" >&2; exit 1
fi
echo "   nothing left but the account travix (kept, as Debian keeps system accounts; it existed before: $account_before)"
echo "package-test: passed"
