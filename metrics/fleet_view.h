// SPDX-License-Identifier: Apache-2.0
// The fleet view of the running instance: the metrics file when "Metricas" names a folder, and
// the SOAP runtime's call observer, which tells the request cycle how each service call ended.
#pragma once

#include "metrics/prometheus_writer.h"

namespace travix::metrics {

// Starts it from the loaded settings (once, in the one running instance); starting again
// replaces what an earlier start set up.
void StartFleetView();
// Stops it; the metrics file gets what a busy cycle held back. At the program's end and in tests.
void StopFleetView();
// The running metrics writer; nullptr when metrics are off.
PrometheusWriter* Writer();

}  // namespace travix::metrics
