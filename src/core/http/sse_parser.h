#pragma once
// An incremental parser for the server-sent-event format: lines end with CR,
// LF or CR LF (also when a CR LF pair is split between two chunks); several
// "data" lines of one event are joined with a line feed; comment lines
// (beginning with ":") are ignored; an event is dispatched at a blank line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::http {

struct SseEvent {
  std::string event;  // "message" when the stream named none
  std::string data;
  std::string id;     // the last event id seen so far
  std::optional<unsigned long long> retry_ms;
};

class SseParser {
 public:
  using Sink = std::function<void(const SseEvent&)>;
  explicit SseParser(Sink sink) : sink_(std::move(sink)) {}

  // Feeds bytes as they arrive; complete events go to the sink in order.
  void feed(std::string_view bytes);
  // The stream ended: a pending line is taken as ended; an event without
  // its blank line is dropped, as the format says.
  void finish();

 private:
  void take_line(std::string_view line);
  void dispatch();

  Sink sink_;
  std::string line_;
  bool last_was_cr_ = false;
  std::string event_;
  std::string data_;
  bool has_data_ = false;
  std::string last_id_;
  std::optional<unsigned long long> retry_;
};

}  // namespace mirel::http
