#pragma once
// A streaming XML reader over expat for the parts of untrusted packages: no document may
// declare entities (so nothing beyond the predefined entities and character references is ever
// expanded) and no external entity is loaded. Element names are passed without their prefix.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::xlsx {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attributes`: name, value, name, value, ..., nullptr (expat's layout), names with prefixes.
  virtual void start_element(std::string_view local_name, const char** attributes) = 0;
  virtual void end_element(std::string_view local_name) = 0;
  virtual void text(std::string_view) {}
};

// The value of the attribute whose name (prefix included) equals `name`, or nullptr.
const char* find_xml_attribute(const char** attributes, std::string_view name);

class XmlStream {
 public:
  explicit XmlStream(XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Feeds the next piece; `last` ends the document. Errors carry expat's text with its position.
  Status feed(std::string_view bytes, bool last);

  // Inside a handler: where the bytes of the current event begin (counted from the start of the
  // document) and how many there are; 0 bytes for the end of a self-closing element.
  std::uint64_t current_event_offset() const;
  std::size_t current_event_length() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mirel::xlsx
