// SPDX-License-Identifier: Apache-2.0
// A network-00 service on 127.0.0.1 that answers every authorisation at once, and a request that
// it approves: what the speed suite and the end-to-end latency measure serve requests with.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace travix::bench {

// An answer of the service to an authorisation, sent at once.
inline const char* const kAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns=\"http://service.datasus.org/\">"
    "<soapenv:Body><ns1:executarSolicitacaoResponse "
    "soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\"http://service.datasus.org/\">"
    "<executarSolicitacaoReturn xsi:type=\"ns:AutorizacaoDTO\">"
    "<arrMedicamentoDTO xsi:type=\"soapenc:Array\" soapenc:arrayType=\"ns:MedicamentoDTO[1]\">"
    "<item xsi:type=\"ns:MedicamentoDTO\"><coCodigoBarra>7891000000011</coCodigoBarra>"
    "<qtAutorizada>2</qtAutorizada></item></arrMedicamentoDTO>"
    "<inAutorizacaoSolicitacao>00</inAutorizacaoSolicitacao><nuAutorizacao>123456</nuAutorizacao>"
    "</executarSolicitacaoReturn></ns1:executarSolicitacaoResponse></soapenv:Body></soapenv:Envelope>";

inline const char* const kRequest =
    "000-000=00\r\n000-001=AUT\r\n001-000=1\r\n001-001=999\r\n002-000=CUPOM77\r\n090-000=12345678000199\r\n"
    "090-004=11122233344\r\n902-001=7891000000011\r\n904-001=2000\r\n905-001=2500\r\n906-001=CX\r\n"
    "910-001=10500\r\n911-001=1000\r\n912-001=9500\r\n914-000=UFCRM:SP;CRM:12345;DTREC:20240315\r\n";

// A loopback service that answers every POST with kAnswer and keeps the last body it got.
class Service {
 public:
  Service() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        last_body_ = req.body;
      }
      res.set_content(kAnswer, "text/xml; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Service() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string LastBody() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return last_body_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string last_body_;
};

}  // namespace travix::bench
