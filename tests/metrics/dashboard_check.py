#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the Grafana dashboard packaging/grafana/travix.json.

  dashboard_check.py static DASHBOARD RULES
      The JSON loads and is a dashboard Grafana can import (unique panel ids, every panel on the
      dashboard's Prometheus variable, every query with a reference and an expression, every
      variable a query names defined), every query is valid PromQL (promtool check rules on the
      queries as recording rules) and every recording rule a query reads is one RULES defines.

  dashboard_check.py live DASHBOARD PROMETHEUS_URL [RATE_INTERVAL]
      Every query of every panel, asked of that Prometheus with `promtool query instant` (the shop
      picker set to all shops), returns data.

Exit status 0 when everything holds; each fault is printed.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

BUILTINS = {"__rate_interval", "__interval", "__range"}
VARIABLE = re.compile(r"\$(?:\{(\w+)\}|(\w+))")
RECORDED = re.compile(r"\b([a-z_]+:[a-z0-9_]+:[a-z0-9_]+)\b")


def queries(dashboard):
    """(panel title, refId, expression) of every query of every panel, rows' own panels included."""
    for panel in dashboard["panels"]:
        for inner in [panel] + panel.get("panels", []):
            for target in inner.get("targets", []):
                yield inner.get("title", "?"), target.get("refId"), target.get("expr", "")


def substitute(expr, rate_interval):
    expr = expr.replace("$__rate_interval", rate_interval).replace("${__rate_interval}", rate_interval)
    return VARIABLE.sub(".+", expr)  # the shop picker: every shop


def static(dashboard_path, rules_path):
    faults = []
    with open(dashboard_path, encoding="utf-8") as f:
        dashboard = json.load(f)
    for key in ("title", "uid", "schemaVersion", "panels", "templating"):
        if key not in dashboard:
            faults.append(f"the dashboard has no {key}")
    variables = {v["name"] for v in dashboard.get("templating", {}).get("list", [])}
    if "datasource" not in variables:
        faults.append("no datasource variable: the dashboard would be bound to one Prometheus")
    ids = [p.get("id") for p in dashboard["panels"]]
    if len(ids) != len(set(ids)) or None in ids:
        faults.append(f"panel ids missing or repeated: {ids}")
    for panel in dashboard["panels"]:
        if panel.get("type") == "row":
            continue
        title = panel.get("title", "?")
        grid = panel.get("gridPos", {})
        if not all(k in grid for k in ("h", "w", "x", "y")) or grid["x"] + grid["w"] > 24:
            faults.append(f"{title}: gridPos {grid}")
        if panel.get("datasource", {}).get("uid") != "${datasource}":
            faults.append(f"{title}: not on the datasource variable")
        targets = panel.get("targets", [])
        refs = [t.get("refId") for t in targets]
        if not targets or len(refs) != len(set(refs)) or None in refs:
            faults.append(f"{title}: queries without a reference, repeated, or none: {refs}")
    with open(rules_path, encoding="utf-8") as f:
        rules_text = f.read()
    defined = set(re.findall(r"record:\s*(\S+)", rules_text))
    records = []
    for title, ref, expr in queries(dashboard):
        if not expr.strip():
            faults.append(f"{title} {ref}: no expression")
            continue
        for name in (m.group(1) or m.group(2) for m in VARIABLE.finditer(expr)):
            if name not in variables and name not in BUILTINS:
                faults.append(f"{title} {ref}: ${name} is no variable of the dashboard")
        for name in RECORDED.findall(expr):
            if name not in defined:
                faults.append(f"{title} {ref}: {name} is recorded by no rule of {os.path.basename(rules_path)}")
        records.append((f"dashboard_query_{len(records)}", substitute(expr, "1m")))
    with tempfile.NamedTemporaryFile("w", suffix=".yml", delete=False) as rules:
        rules.write("groups:\n  - name: dashboard\n    rules:\n")
        for name, expr in records:
            rules.write(f"      - record: {name}\n        expr: {json.dumps(expr)}\n")
    try:
        check = subprocess.run(["promtool", "check", "rules", rules.name], capture_output=True, text=True)
        if check.returncode != 0:
            faults.append("promtool finds queries that are not valid PromQL:\n" + check.stdout + check.stderr)
    finally:
        os.unlink(rules.name)
    print(f"dashboard: {len(records)} queries in {sum(p.get('type') != 'row' for p in dashboard['panels'])} panels")
    return faults


def live(dashboard_path, prometheus, rate_interval):
    faults = []
    with open(dashboard_path, encoding="utf-8") as f:
        dashboard = json.load(f)
    for title, ref, expr in queries(dashboard):
        query = substitute(expr, rate_interval)
        run = subprocess.run(["promtool", "query", "instant", "-o", "json", prometheus, query],
                             capture_output=True, text=True)
        if run.returncode != 0:
            faults.append(f"{title} {ref}: promtool failed: {run.stderr.strip()}")
            continue
        result = json.loads(run.stdout or "[]")
        print(f"   {len(result):3} series  {title} [{ref}]")
        if not result:
            faults.append(f"{title} {ref}: no data for {query}")
    return faults


def main(argv):
    if len(argv) >= 4 and argv[1] == "static":
        faults = static(argv[2], argv[3])
    elif len(argv) >= 4 and argv[1] == "live":
        faults = live(argv[2], argv[3], argv[4] if len(argv) > 4 else "1m")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
