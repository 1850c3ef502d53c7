// SPDX-License-Identifier: Apache-2.0
// The simulated network-00 service ServicoSolicitacaoWS: SOAP 1.1, rpc/encoded, answering in the
// multi-reference form that Java SOAP stacks write by default, or with every value inline.
#pragma once

#include <string>

#include "tools/sim/rules.h"
#include "tools/sim/service.h"

namespace travix::sim {

class FpService {
 public:
  FpService(Rules& rules, const Scenario& scenario, bool multiref, std::string namespace_uri)
      : rules_(rules), scenario_(scenario), multiref_(multiref), ns_(std::move(namespace_uri)) {}

  // Answers one POSTed envelope.
  Reply Handle(const std::string& body);

  const std::string& namespace_uri() const { return ns_; }

 private:
  Rules& rules_;
  const Scenario& scenario_;
  bool multiref_;
  std::string ns_;
};

}  // namespace travix::sim
