#pragma once
// Recognition of tool calls that a model writes as text instead of calling a
// native tool: DSML markup lines, the retired `mirel_ai_tool` and
// `mirel_ai_subagents` fences and tags, and bare JSON call objects. Nothing
// written so is ever executed; these tests decide when an answer is refused and
// where the shown text stops.

#include <cstddef>
#include <optional>
#include <string_view>

namespace mirel::agent {

// A retired text tool request anywhere in the text (fence, tag, runtime echo,
// or a JSON object with "calls" and "name").
bool contains_text_tool_protocol(std::string_view text);

// A DSML tool-call line outside code blocks.
bool contains_dsml_tool_markup(std::string_view text);

// The user asks to see DSML explained, quoted or shown as an example.
bool asks_for_tool_protocol_text(std::string_view user_text);

// A retired text subagent request (fence, tag, or "mirel_ai_subagents" with a
// "tasks"/"prompt" object).
bool detect_text_subagent_protocol(std::string_view text);

// The byte offset just past the first complete legacy block (tool or subagent
// fence or tag, or a leading bare JSON call object); none when there is none.
std::optional<std::size_t> detect_text_tool_protocol(std::string_view text);

// The length of a complete JSON object at the start of the text (after leading
// white space), counted to just past its closing brace; none when it is not
// closed. Braces and quotes inside strings do not count.
std::optional<std::size_t> leading_json_object_end(std::string_view text);

}  // namespace mirel::agent
