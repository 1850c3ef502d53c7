#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Crash consistency of travix under SIGKILL.

Runs build/travix on a fresh machine root against a slow loopback ServicoSolicitacaoWS, plays the
point-of-sale program (drops one authorisation request at a time, collects and deletes each
response), and kills travix with SIGKILL at random moments, restarting it each time. It checks:

  - every response the point-of-sale program collects is whole and answers its own request;
  - no request is answered twice, and no request reaches the service twice;
  - the settings file always parses;
  - every request is either answered or accounted for: kept in the leftover folder beside the
    trace logs (the claimed or unclaimed request, or its uncollected response).

Prints the figures and exits non-zero when a check fails. Usage:
  crash_consistency.py BINARY [--kills N] [--seed S]
"""

import argparse
import http.server
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ANSWER = (
    '<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope '
    'xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" '
    'xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
    'xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:ns="http://service.datasus.org/">'
    '<soapenv:Body><ns1:executarSolicitacaoResponse '
    'soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" '
    'xmlns:ns1="http://service.datasus.org/"><executarSolicitacaoReturn xsi:type="ns:AutorizacaoDTO">'
    '<arrMedicamentoDTO xsi:type="soapenc:Array" soapenc:arrayType="ns:MedicamentoDTO[2]">'
    '<item xsi:type="ns:MedicamentoDTO"><coCodigoBarra>7891000000011</coCodigoBarra>'
    '<qtAutorizada>2.5</qtAutorizada><vlPrecoVenda>10.5</vlPrecoVenda>'
    '<inAutorizacaoMedicamento>Autorizado</inAutorizacaoMedicamento></item>'
    '<item xsi:type="ns:MedicamentoDTO"><coCodigoBarra>7891000000028</coCodigoBarra>'
    '<inAutorizacaoMedicamento>Negado</inAutorizacaoMedicamento></item></arrMedicamentoDTO>'
    '<descMensagemErro>Autorizado</descMensagemErro><inAutorizacaoSolicitacao>00</inAutorizacaoSolicitacao>'
    '<noPessoa>Maria</noPessoa><nuAutorizacao>AUT-{id}</nuAutorizacao>'
    '</executarSolicitacaoReturn></ns1:executarSolicitacaoResponse></soapenv:Body></soapenv:Envelope>'
)

# The lines every whole response to request SOL-n carries, in this order.
EXPECTED = [
    "000-000=00", "000-001=AUT", "009-000=00", "012-000=SOL-{id}", "013-000=AUT-{id}",
    "030-000=Autorizado", "901-000=2", "902-000=7891000000011", "902-001=7891000000028",
    "090-000=12345678000199", "090-005=Maria",
]


class SlowService(http.server.ThreadingHTTPServer):
    """Answers every call after 50 to 600 ms; counts the calls per request id."""

    daemon_threads = True

    def __init__(self):
        self.calls = {}
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
        match = re.search(r"<coSolicitacaoFarmacia[^>]*>SOL-(\d+)<", body)
        ident = match.group(1) if match else "?"
        with self.server.lock:
            self.server.calls[ident] = self.server.calls.get(ident, 0) + 1
        time.sleep(random.uniform(0.05, 0.6))
        answer = ANSWER.replace("{id}", ident).encode()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)
        except OSError:
            pass  # the caller was killed while it waited


def ini_parses(text):
    """Every line a section, a key=value pair, a comment or blank; the sections travix needs there."""
    sections = set()
    for line in text.replace("\r\n", "\n").split("\n"):
        stripped = line.strip()
        if not stripped or stripped.startswith(";"):
            continue
        if stripped.startswith("[") and stripped.endswith("]"):
            sections.add(stripped[1:-1].strip().lower())
        elif "=" not in stripped:
            return False
    return {"geral", "farmacia popular"} <= sections


def response_problem(text, ident):
    """Why a collected response is not a whole answer to request `ident` (None when it is)."""
    if not text.endswith("\r\n"):
        return "not ended by CR LF"
    lines = text[:-2].split("\r\n")
    for line in lines:
        if not re.match(r"^\d{3}-\d{3}=", line):
            return "line without a key: %r" % line
    at = 0
    for want in (w.replace("{id}", str(ident)) for w in EXPECTED):
        try:
            at = lines.index(want, at) + 1
        except ValueError:
            return "missing or out of order: " + want
    return None


class Travix:
    def __init__(self, binary, root, log):
        self.binary, self.root, self.log = binary, root, log
        self.proc = None

    def start(self):
        env = dict(os.environ, TRAVIX_ROOT=self.root)
        self.proc = subprocess.Popen([self.binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    random.seed(seed)

    service = SlowService()
    threading.Thread(target=service.serve_forever, daemon=True).start()
    root = tempfile.mkdtemp(prefix="travix-crash-")
    windows = os.path.join(root, "c", "windows")
    os.makedirs(windows)
    ini_path = os.path.join(windows, os.path.basename(args.binary) + ".ini")
    with open(ini_path, "w", newline="") as f:
        f.write("[Geral]\r\nTrace Log=S\r\n[Farmacia Popular]\r\nURL=http://127.0.0.1:%d/\r\n"
                "Usuario=farmacia\r\nAcesso=segredo\r\nVersao=002\r\n" % service.server_address[1])
    req = os.path.join(root, "c", "plandor", "travix", "Req")
    resp = os.path.join(root, "c", "plandor", "travix", "Resp")
    leftover = os.path.join(windows, "system32", "LOGPBM", "leftover")

    out = open(os.path.join(root, "travix.out"), "wb")
    travix = Travix(args.binary, root, out)
    travix.start()
    while not os.path.isdir(req):
        time.sleep(0.05)

    figures = dict(requests=0, answered=0, kept_request=0, kept_response=0, kept_after_call=0, reached_service=0,
                   half_written=0, answered_twice=0, sent_twice=0, ini_failures=0, lost=0)
    problems = []
    answered = {}
    kills = 0
    next_kill = time.monotonic() + random.uniform(0.2, 3.0)
    ident = 0

    def kill_and_restart():
        nonlocal kills, next_kill
        travix.kill()
        kills += 1
        with open(ini_path, "rb") as f:
            if not ini_parses(f.read().decode("latin-1")):
                figures["ini_failures"] += 1
                problems.append("settings file does not parse after kill %d" % kills)
        travix.start()
        # The point-of-sale program may be down as long (a machine restart): sometimes travix's
        # start-up finds a response it has not collected yet.
        time.sleep(random.uniform(0, 0.5))
        next_kill = time.monotonic() + random.uniform(0.2, 3.0)

    def kept(ident):
        """'request' or 'response' when a kept leftover belongs to request `ident`."""
        found = None
        for name in os.listdir(leftover) if os.path.isdir(leftover) else []:
            with open(os.path.join(leftover, name), "rb") as f:
                text = f.read().decode("latin-1")
            if re.search(r"(^|\r\n)012-000=SOL-%d\r\n" % ident, text):
                # An answered request's claimed file stays until the next claim: the response
                # kept beside it is what counts.
                if "-Resposta-" in name:
                    return "response"
                found = "request"
        return found

    while kills < args.kills:
        ident += 1
        figures["requests"] += 1
        body = ("000-000=00\r\n000-001=AUT\r\n012-000=SOL-%d\r\n090-000=12345678000199\r\n"
                "090-003=senha-da-loja\r\n902-001=7891000000011\r\n905-001=2500\r\n" % ident)
        # As a point-of-sale program does: the next request only once the last one is taken.
        while os.path.exists(os.path.join(req, "intpos.001")):
            time.sleep(0.01)
        part = os.path.join(req, "pos.part")
        with open(part, "w", newline="") as f:
            f.write(body)
        os.rename(part, os.path.join(req, "intpos.001"))
        deadline = time.monotonic() + 60
        collect_at = None  # the point-of-sale program takes a while to collect a response
        while True:
            if time.monotonic() >= next_kill and kills < args.kills:
                kill_and_restart()
            target = os.path.join(resp, "intpos.001")
            if os.path.exists(target) and collect_at is None:
                collect_at = time.monotonic() + random.uniform(0, 0.4)
            if collect_at is not None and time.monotonic() >= collect_at:
                collect_at = None
                try:
                    with open(target, "rb") as f:
                        text = f.read().decode("latin-1")
                except FileNotFoundError:
                    continue  # a restart kept it meanwhile
                try:
                    os.remove(target)
                except FileNotFoundError:
                    pass  # a restart kept it meanwhile: the copy counts
                match = re.search(r"\r\n012-000=SOL-(\d+)\r\n", text)
                got = int(match.group(1)) if match else -1
                problem = response_problem(text, ident)
                if problem:
                    figures["half_written"] += 1
                    problems.append("response to SOL-%d: %s" % (ident, problem))
                if got in answered:
                    figures["answered_twice"] += 1
                    problems.append("SOL-%d answered twice" % got)
                answered[got] = True
                figures["answered"] += 1
                break
            where = kept(ident)
            if where:
                figures["kept_" + where] += 1
                with service.lock:
                    if service.calls.get(str(ident)):
                        figures["kept_after_call"] += 1
                break
            if time.monotonic() > deadline:
                figures["lost"] += 1
                problems.append("SOL-%d neither answered nor kept" % ident)
                break
            time.sleep(0.02)

    travix.kill()
    with service.lock:
        figures["reached_service"] = sum(1 for k in service.calls if k != "?")
        figures["sent_twice"] = sum(1 for v in service.calls.values() if v > 1)
    for ident_text, count in service.calls.items():
        if count > 1:
            problems.append("SOL-%s reached the service %d times" % (ident_text, count))
    kept_files = os.listdir(leftover) if os.path.isdir(leftover) else []
    for name in kept_files:
        with open(os.path.join(leftover, name), "rb") as f:
            if b"senha-da-loja" in f.read():
                problems.append("kept file %s holds the password" % name)

    print("crash consistency: seed %d, %d kills" % (seed, kills))
    for key, value in figures.items():
        print("  %-16s %d" % (key, value))
    print("  %-16s %d (%d of them responses)" % ("kept_files", len(kept_files),
                                                  sum(1 for n in kept_files if "-Resposta-" in n)))
    for p in problems:
        print("  PROBLEM: " + p)
    service.shutdown()
    if not problems:
        shutil.rmtree(root, ignore_errors=True)
    else:
        print("  machine root left for inspection: " + root)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
