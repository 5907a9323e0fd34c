#pragma once
// The guards that streamed answer text passes before the user sees it: the
// agent acts only through native tool calls, so tool calls that a model
// writes as text (DSML markup lines, fenced or tagged tool blocks, bare JSON
// call objects, echoed runtime fact blocks) never reach an answer delta.
//
// - `ToolMarkupLineScanner` drops everything from the first DSML tool-call
//   line on, leaving code blocks, indented code and quotes alone;
// - `AnswerProtocolGate` withholds the answer's beginning until it is clear
//   whether the whole answer is a protocol block, then keeps the last 96
//   characters back until no protocol marker can still start in them;
// - `TextToolProtocolFilter` cuts the answer where the text-protocol
//   detector (the caller's) finds a protocol block.
//
// Every guard re-examines only a bounded tail (the current line, at most 512
// bytes; the held 96 characters), so a long answer is never rescanned.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::agent {

class ToolMarkupLineScanner {
 public:
  explicit ToolMarkupLineScanner(bool disabled = false) : disabled_(disabled) {}

  // The released part of `text`; held text comes out with later text.
  std::string strip(std::string_view text);
  // End of stream: the held line counts as complete. Nothing once stopped.
  std::string finish();
  // Back to a new scanner; the disabled flag stays.
  void reset() { *this = ToolMarkupLineScanner(disabled_); }

  bool stopped() const { return stopped_; }
  bool disabled() const { return disabled_; }

 private:
  enum class LineVerdict { hold, release, markup };
  LineVerdict judge_line(bool complete);
  void decide(bool complete, std::string& out);

  std::string line_;
  char fence_char_ = 0;
  std::size_t fence_length_ = 0;
  bool pass_through_ = false;
  bool disabled_ = false;
  bool stopped_ = false;
};

// Whether a whole text holds a DSML tool-call line outside code.
bool text_has_tool_call_markup(std::string_view text);

class AnswerProtocolGate {
 public:
  enum class State { undecided, passing, suppressed };
  using Emit = std::function<void(std::string_view)>;

  // Gates one piece of answer text; released text goes to `emit` in batches.
  void gate(std::string_view text, const Emit& emit);
  // End of stream: a passing gate releases its held text; an undecided gate
  // drops its fragments.
  void finish(const Emit& emit);
  void reset() { *this = AnswerProtocolGate(); }
  State state() const { return state_; }

 private:
  void release_held(std::string_view text, const Emit& emit);

  State state_ = State::undecided;
  std::vector<std::string> fragments_;
  std::string joined_;          // the fragments joined
  std::size_t leading_ws_ = 0;  // leading white space of `joined_` already skipped
  std::string held_;
};

// Finds where a text tool protocol begins in the whole answer so far.
using TextToolProtocolDetector = std::function<std::optional<std::size_t>(std::string_view answer)>;

class TextToolProtocolFilter {
 public:
  TextToolProtocolFilter() = default;
  explicit TextToolProtocolFilter(TextToolProtocolDetector detector) : detector_(std::move(detector)) {}

  struct Passed {
    std::string_view text;
    bool stop = false;
  };
  // The part of `text` to pass on; a view into `text`.
  Passed filter(std::string_view text);
  void reset() {
    accumulated_.clear();
    detected_ = false;
  }

 private:
  TextToolProtocolDetector detector_;  // none: the filter is off
  std::string accumulated_;
  bool detected_ = false;
};

}  // namespace mirel::agent
