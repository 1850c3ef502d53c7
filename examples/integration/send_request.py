#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Hands one request to travix and waits for its response: the exchange as a point of sale does it.
#   send_request.py REQUEST_FOLDER RESPONSE_FOLDER REQUEST_FILE [TIMEOUT_SECONDS]
# Prints the response's lines; exit 0 approved, 1 refused by the network, 2 travix's own error,
# 3 no response in time.
import os
import sys
import time

REQUEST_NAME = "intpos.001"  # "Arquivo TRN" in travix's settings


def main():
    req_dir, resp_dir, request_file = sys.argv[1:4]
    timeout = float(sys.argv[4]) if len(sys.argv) > 4 else 75.0
    request = os.path.join(req_dir, REQUEST_NAME)
    response = os.path.join(resp_dir, REQUEST_NAME)

    # 1. A response of this name still there is the last sale's: remove it first.
    if os.path.exists(response):
        os.remove(response)
    if os.path.exists(request):
        print("a request is still waiting in " + request, file=sys.stderr)
        return 2

    # 2. Write the whole request under a name travix does not look for, then rename it into place.
    with open(request_file, "rb") as f:
        lines = f.read().decode("cp1252").splitlines()
    work = os.path.join(req_dir, "pdv-%d.new" % os.getpid())
    with open(work, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp1252"))
    os.rename(work, request)

    # 3. Wait for the response; it appears whole.
    deadline = time.monotonic() + timeout
    while not os.path.exists(response):
        if time.monotonic() > deadline:
            # 5. Unclaimed: take the request back. Claimed: its response will still come.
            try:
                os.remove(request)
                print("no response: travix did not take the request", file=sys.stderr)
            except FileNotFoundError:
                print("no response yet: remove it when it comes, before the next request", file=sys.stderr)
            return 3
        time.sleep(0.1)
    with open(response, "rb") as f:
        answer = f.read().decode("cp1252").splitlines()
    # 4. Remove the response once read.
    os.remove(response)

    fields = {}
    for line in answer:
        print(line)
        key, _, value = line.partition("=")
        fields[key] = value
    code = fields.get("009-000", "")
    if code and set(code) == {"0"}:
        return 0
    return 2 if code.startswith("-") or not code else 1


if __name__ == "__main__":
    sys.exit(main())
