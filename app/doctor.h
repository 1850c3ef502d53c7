// SPDX-License-Identifier: Apache-2.0
// "travix doctor": what a support person runs first on a pharmacy's machine. It reads the
// configuration exactly as travix would (changing nothing) and checks, for each network, the
// endpoint travix would call: name resolution, TCP, TLS with the server's certificate, the WSDL in
// WSDL mode; and the exchange and log folders. The password is never shown.
#pragma once

#include <cstdio>

namespace travix {

// Runs every check, writes the report to `out`, and returns the exit status: 0 when nothing
// would fail, 1 otherwise.
int RunDoctor(std::FILE* out);

}  // namespace travix
