#include "core/http/sse_parser.h"

namespace mirel::http {

void SseParser::feed(std::string_view bytes) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    if (c == '\n' && last_was_cr_ && i == start && line_.empty()) {
      // The LF of a CR LF pair whose CR ended the previous line.
      last_was_cr_ = false;
      start = i + 1;
      continue;
    }
    line_.append(bytes.substr(start, i - start));
    take_line(line_);
    line_.clear();
    last_was_cr_ = c == '\r';
    start = i + 1;
  }
  if (start < bytes.size()) {
    line_.append(bytes.substr(start));
    last_was_cr_ = false;
  }
}

void SseParser::finish() {
  if (!line_.empty()) {
    take_line(line_);
    line_.clear();
  }
  event_.clear();
  data_.clear();
  has_data_ = false;
}

void SseParser::take_line(std::string_view line) {
  if (line.empty()) {
    dispatch();
    return;
  }
  if (line.front() == ':') return;
  std::string_view field = line;
  std::string_view value;
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (has_data_) data_.push_back('\n');
    data_.append(value);
    has_data_ = true;
  } else if (field == "event") {
    event_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  } else if (field == "retry") {
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos && value.size() < 19) {
      retry_ = std::stoull(std::string(value));
    }
  }
}

void SseParser::dispatch() {
  if (has_data_) {
    SseEvent event;
    event.event = event_.empty() ? "message" : event_;
    event.data = std::move(data_);
    event.id = last_id_;
    event.retry_ms = retry_;
    sink_(event);
  }
  event_.clear();
  data_.clear();
  has_data_ = false;
}

}  // namespace mirel::http
