#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every alert of the rules file links a runbook section that exists.

  runbook_check.py RULES RUNBOOKS

Each `- alert:` of RULES must carry a runbook_url annotation pointing at RUNBOOKS as the Debian
package installs it (file:///usr/share/doc/travix/docs/runbooks.md#anchor), and the anchor must
be a section heading of RUNBOOKS (its GitHub-style anchor: lower case, spaces as hyphens).
"""
import re
import sys

INSTALLED = "file:///usr/share/doc/travix/docs/runbooks.md#"


def anchor(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    rules = open(argv[1], encoding="utf-8").read()
    runbooks = open(argv[2], encoding="utf-8").read()
    sections = {anchor(h) for h in re.findall(r"^#{2,3} (.+)$", runbooks, re.M)}
    # Each rule's text runs from its "- alert:" or "- record:" to the next one.
    blocks = re.split(r"^\s*- (?=alert:|record:)", rules, flags=re.M)
    faults, alerts = [], 0
    for block in blocks:
        name = re.match(r"alert:\s*(\S+)", block)
        if not name:
            continue
        alerts += 1
        url = re.search(r"runbook_url:\s*\"?([^\"\n]+)\"?", block)
        if not url:
            faults.append(f"{name.group(1)}: no runbook_url")
        elif not url.group(1).startswith(INSTALLED):
            faults.append(f"{name.group(1)}: runbook_url {url.group(1)} is not the installed runbooks")
        elif url.group(1)[len(INSTALLED):] not in sections:
            faults.append(f"{name.group(1)}: no section #{url.group(1)[len(INSTALLED):]} in {argv[2]}")
    if alerts == 0:
        faults.append(f"no alert found in {argv[1]}")
    for fault in faults:
        print("FAULT: " + fault)
    print(f"runbooks: {alerts} alerts, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
