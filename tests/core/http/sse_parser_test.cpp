#include "core/http/sse_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirel::http {
namespace {

std::vector<std::string> parse_in_pieces(std::string_view text, std::size_t piece) {
  std::vector<std::string> events;
  SseParser parser([&](const SseEvent& event) { events.push_back(event.event + "|" + event.data + "|" + event.id); });
  for (std::size_t i = 0; i < text.size(); i += piece) parser.feed(text.substr(i, piece));
  parser.finish();
  return events;
}

TEST(SseParser, FramesEveryLineEndingAndJoinsDataLines) {
  struct Case {
    std::string text;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"data: a\n\ndata: b\n\n", {"message|a|", "message|b|"}},
      {"data: a\r\n\r\ndata: b\r\n\r\n", {"message|a|", "message|b|"}},
      {"data: a\r\rdata: b\r\r", {"message|a|", "message|b|"}},
      {"data: one\ndata: two\n\n", {"message|one\ntwo|"}},
      {": comment\nevent: delta\nid: 7\ndata:{\"x\":1}\n\n", {"delta|{\"x\":1}|7"}},
      {"event: only\n\n", {}},
      {"data: tail-without-blank-line", {}},
      {"data\n\n", {"message||"}},
      {"retry: 10\ndata:  two spaces\n\n", {"message| two spaces|"}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.text.size()}) {
      EXPECT_EQ(parse_in_pieces(c.text, piece), c.events) << c.text << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace mirel::http
