/*
 * Declares what the HTTP handlers share: the state they work on, the helpers that read a body or
 * write a reply, and the handlers themselves. The handlers have one signature, so each can be
 * called through ApiHandler and receives its state through ApiContext instead of globals.
 */
#pragma once

#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connections.h"
#include "core.h"
#include "fault_switches.h"
#include "traffic_meter.h"

namespace standin {

// Owns nothing, so the referenced objects must outlive every request that uses it. Handlers can
// read faults and hung through it but not change them, and hung is atomic because it may be set
// from another thread.
struct ApiContext {
  Core& core;
  ConnectionRegistry& connections;
  TrafficMeter& traffic;
  const FaultSwitches& faults;
  const std::atomic<bool>& hung;
};

// http is borrowed and must not be kept beyond the request, whereas names holds its own copies.
struct ApiRequest {
  const httplib::Request& http;
  std::vector<std::string> names;  // the decoded segments a route's wildcards matched
};

using ApiHandler = void (*)(ApiContext&, const ApiRequest&, httplib::Response&);

inline constexpr std::string_view kBodyInvalid = "Body invalid";
inline constexpr std::string_view kNotFound = "Resource not found";
inline constexpr std::string_view kTimeout = "Timeout";

// The reply helpers only fill in the response; a handler that replies with an error must still
// return by itself.
void reply_json(httplib::Response& response, int status, const nlohmann::json& body);
void reply_message(httplib::Response& response, int status, std::string_view message);
void reply_no_content(httplib::Response& response);
// Empty when the body is not JSON. A literal null does parse and gives a filled optional, so
// callers still have to check the type.
std::optional<nlohmann::json> parse_body(const httplib::Request& request);
// A hung core keeps the connection open and never answers.
void block_while_hung(const std::atomic<bool>& hung);

void get_hello(ApiContext&, const ApiRequest&, httplib::Response&);
void get_version(ApiContext&, const ApiRequest&, httplib::Response&);
void get_configs(ApiContext&, const ApiRequest&, httplib::Response&);
void patch_configs(ApiContext&, const ApiRequest&, httplib::Response&);
void put_configs(ApiContext&, const ApiRequest&, httplib::Response&);

void get_proxies(ApiContext&, const ApiRequest&, httplib::Response&);
void get_proxy(ApiContext&, const ApiRequest&, httplib::Response&);
void put_proxy(ApiContext&, const ApiRequest&, httplib::Response&);
void delete_proxy(ApiContext&, const ApiRequest&, httplib::Response&);
void get_proxy_delay(ApiContext&, const ApiRequest&, httplib::Response&);
void get_group_delay(ApiContext&, const ApiRequest&, httplib::Response&);

void get_connections(ApiContext&, const ApiRequest&, httplib::Response&);
void delete_connections(ApiContext&, const ApiRequest&, httplib::Response&);
void delete_connection(ApiContext&, const ApiRequest&, httplib::Response&);
void get_traffic(ApiContext&, const ApiRequest&, httplib::Response&);

}  // namespace standin
