#include <chrono>
#include <thread>

#include "api.h"
#include "log.h"

namespace standin {

void get_connections(ApiContext& context, const ApiRequest&, httplib::Response& response) {
  reply_json(response, 200, context.connections.to_json());
}

void delete_connections(ApiContext& context, const ApiRequest&, httplib::Response& response) {
  const size_t closed = context.connections.close_all();
  logging::debug("closed " + std::to_string(closed) + " connections");
  reply_no_content(response);
}

void delete_connection(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  // names[0] is the id matched by "*" in the route. An unknown id gets the same empty answer.
  context.connections.close(request.names[0]);
  reply_no_content(response);
}

// One sample right away, then one a second, until the client goes away. The library compresses a
// bare "application/json" for clients that offer gzip or br (every browser), and its compressor
// holds the samples back; with a charset parameter, as the real core sends, it leaves them alone.
void get_traffic(ApiContext& context, const ApiRequest&, httplib::Response& response) {
  response.status = 200;
  response.set_chunked_content_provider(
      "application/json; charset=utf-8", [&context, first = true](size_t, httplib::DataSink& sink) mutable {
        if (!first) std::this_thread::sleep_for(std::chrono::seconds(1));
        first = false;
        block_while_hung(context.hung);
        const TrafficMeter::Rate rate = context.traffic.rate();
        const std::string line = nlohmann::json{{"up", rate.up}, {"down", rate.down}}.dump() + "\n";
        return sink.write(line.data(), line.size());
      });
}

}  // namespace standin
