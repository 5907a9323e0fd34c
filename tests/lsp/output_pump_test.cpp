#include "lsp/output_pump.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include "lsp/lsp_framing.h"

namespace mirel::lsp {
namespace {

std::string frame(const std::string& body, const std::string& header = "Content-Length") {
  return header + ": " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Feeds `bytes` through a pipe and collects what the pump delivered.
std::vector<mirel::json::Value> pump(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([fd = fds[1], bytes] {
    size_t written = 0;
    while (written < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  auto [sender, receiver] = runtime::make_bounded_channel<mirel::json::Value>(32);
  std::thread pump_thread(pump_language_server_output, LanguageServerOutputPump{std::move(sender), platform::UniqueFd(fds[0])});
  std::vector<mirel::json::Value> delivered;
  while (auto message = receiver.receive()) delivered.push_back(*message);
  pump_thread.join();
  writer.join();
  return delivered;
}

TEST(LanguageServerPump, DeliversMessagesInOrderUntilTheStreamEnds) {
  std::string stream = frame(R"({"id":1})") + frame(R"({"id":2})", "content-LENGTH") +
                       "Content-Type: application/vscode-jsonrpc\r\nContent-Length:+9\n\n{\"id\":3}\n";
  auto delivered = pump(stream);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[2]["id"], 3);
}

TEST(LanguageServerPump, StopsAtTheFirstBadFrameAfterDeliveringEarlierOnes) {
  struct Case {
    std::string bad;
  };
  const std::string too_long = "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n";
  const std::string huge_header = "X: " + std::string(kMaxHeaderBytes, 'a') + "\r\n\r\n";
  for (const std::string& bad : {too_long, huge_header, std::string("Content-Length: x\r\n\r\n{}"),
                                 std::string("Content-Length: 2\r\n\r\n{x"), std::string("Content-Length: 5\r\n\r\n{}")}) {
    auto delivered = pump(frame(R"({"ok":1})") + bad + frame(R"({"never":1})"));
    ASSERT_EQ(delivered.size(), 1u) << bad.substr(0, 40);
    EXPECT_EQ(delivered[0]["ok"], 1);
  }
}

// A JSON body of exactly `size` bytes.
std::string body_of_size(std::size_t size) { return "{\"s\":\"" + std::string(size - 8, 'a') + "\"}"; }

// The messages read from `bytes` (held in a memory file, so nothing blocks), then the first error.
std::pair<std::size_t, std::string> read_all(const std::string& bytes) {
  const int fd = ::memfd_create("lsp", MFD_CLOEXEC);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  BufferedReader reader(fd);
  std::size_t read = 0;
  std::string error;
  while (true) {
    auto message = read_lsp_message(reader);
    if (!message) {
      error = message.error().message;
      break;
    }
    ++read;
  }
  ::close(fd);
  return {read, error};
}

TEST(LanguageServerPump, BodyLimitIsInclusive) {
  ASSERT_EQ(body_of_size(kMaxBodyBytes).size(), kMaxBodyBytes);
  EXPECT_EQ(read_all(frame(body_of_size(kMaxBodyBytes)) + frame(R"({"after":1})")).first, 2u);
  EXPECT_EQ(read_all(frame(R"({"ok":1})") + frame(body_of_size(kMaxBodyBytes + 1)) + frame(R"({"never":1})")),
            (std::pair<std::size_t, std::string>{1, "Invalid LSP length"}));
  // Nesting deeper than the JSON reader allows is refused like any other bad body.
  EXPECT_EQ(read_all(frame(std::string(5000, '[') + std::string(5000, ']'))),
            (std::pair<std::size_t, std::string>{0, "Invalid JSON in LSP message body"}));
}

TEST(LanguageServerPump, FramingErrorsHaveTheirTexts) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string bytes = "Content-Length: 99999999\r\n\r\nX-Only: 1\r\n";
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  BufferedReader reader(fds[0]);
  EXPECT_EQ(read_lsp_message(reader).error().message, "Invalid LSP length");
  EXPECT_EQ(read_lsp_message(reader).error().message, "Invalid LSP frame");  // the stream ends inside headers
  ::close(fds[0]);
}

TEST(LanguageServerPump, EndsWhenTheClientDropsItsReceiver) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto [sender, receiver] = runtime::make_bounded_channel<mirel::json::Value>(1);
  std::thread pump_thread(pump_language_server_output, LanguageServerOutputPump{std::move(sender), platform::UniqueFd(fds[0])});
  std::string two = frame("1") + frame("2");
  ASSERT_EQ(::write(fds[1], two.data(), two.size()), static_cast<ssize_t>(two.size()));
  EXPECT_EQ(receiver.receive(), mirel::json::Value(1));
  { auto dropped = std::move(receiver); }
  std::string third = frame("3");
  ASSERT_EQ(::write(fds[1], third.data(), third.size()), static_cast<ssize_t>(third.size()));
  pump_thread.join();  // returns: the next send found no receiver
  ::close(fds[1]);
}

}  // namespace
}  // namespace mirel::lsp
