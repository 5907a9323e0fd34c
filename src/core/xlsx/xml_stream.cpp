#include "core/xlsx/xml_stream.h"

#include <expat.h>

#include <cstring>

namespace mirel::xlsx {
namespace {

std::string_view local_name(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

}  // namespace

const char* find_xml_attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; a && *a; a += 2)
    if (name == a[0]) return a[1];
  return nullptr;
}

struct XmlStream::State {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  std::string refusal;

  static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<State*>(data)->handler->start_element(local_name(name), attributes);
  }
  static void on_end(void* data, const XML_Char* name) {
    static_cast<State*>(data)->handler->end_element(local_name(name));
  }
  static void on_text(void* data, const XML_Char* text, int length) {
    static_cast<State*>(data)->handler->text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  // Entity declarations are how "billion laughs" and external entities get in; valid
  // SpreadsheetML never declares any.
  static void on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* state = static_cast<State*>(data);
    state->refusal = "XML entity declarations are not allowed";
    XML_StopParser(state->parser, XML_FALSE);
  }
};

XmlStream::XmlStream(XmlHandler& handler) : state_(std::make_unique<State>()) {
  state_->handler = &handler;
  state_->parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, &State::on_start, &State::on_end);
  XML_SetCharacterDataHandler(state_->parser, &State::on_text);
  XML_SetEntityDeclHandler(state_->parser, &State::on_entity_declaration);
  XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() { XML_ParserFree(state_->parser); }

std::uint64_t XmlStream::current_event_offset() const {
  return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(state_->parser));
}

std::size_t XmlStream::current_event_length() const {
  return static_cast<std::size_t>(XML_GetCurrentByteCount(state_->parser));
}

Status XmlStream::feed(std::string_view bytes, bool last) {
  if (!state_->refusal.empty()) return fail(state_->refusal);
  if (XML_Parse(state_->parser, bytes.data(), static_cast<int>(bytes.size()), last ? XML_TRUE : XML_FALSE) ==
      XML_STATUS_OK)
    return {};
  if (!state_->refusal.empty()) return fail(state_->refusal);
  return fail(std::string(XML_ErrorString(XML_GetErrorCode(state_->parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(state_->parser)) + " column " +
              std::to_string(XML_GetCurrentColumnNumber(state_->parser)));
}

}  // namespace mirel::xlsx
