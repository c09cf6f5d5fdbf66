#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "api.h"
#include "result.h"

namespace standin {

// The REST controller on "external-controller".
class Controller {
 public:
  Controller(Core& core, ConnectionRegistry& connections, TrafficMeter& traffic, const FaultSwitches& faults);
  ~Controller();

  // Binds the address and serves from a thread of its own.
  Status start(const std::string& address);
  // From now on requests are accepted and never answered.
  void hang() { hung_ = true; }

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);
  bool authorized(const httplib::Request& request) const;

  std::atomic<bool> hung_{false};
  ApiContext context_;
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace standin
