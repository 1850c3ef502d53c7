// SPDX-License-Identifier: Apache-2.0
// The simulated network-05 service ConcentradorSoap: SOAP 1.1, document/literal in the wrapped
// form of an ASP.NET endpoint; every operation answers with one string holding an XML document.
#pragma once

#include <string>

#include "tools/sim/rules.h"
#include "tools/sim/service.h"

namespace travix::sim {

class PlService {
 public:
  PlService(Rules& rules, const Scenario& scenario, std::string namespace_uri)
      : rules_(rules), scenario_(scenario), ns_(std::move(namespace_uri)) {}

  // Answers one POSTed envelope; `soap_action` is the SOAPAction header as received.
  Reply Handle(const std::string& body, const std::string& soap_action);

  const std::string& namespace_uri() const { return ns_; }

 private:
  Rules& rules_;
  const Scenario& scenario_;
  std::string ns_;
};

}  // namespace travix::sim
