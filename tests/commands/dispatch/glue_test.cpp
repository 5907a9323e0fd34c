#include "commands/dispatch/glue.h"

#include <gtest/gtest.h>

#include "core/json/writer.h"
#include "support/command_answer.h"

namespace mirel::commands {
namespace {

class RecordingSink final : public CommandSink {
 public:
  void emit_event(std::string_view event, std::string_view payload, std::string_view) override {
    lines.push_back("event " + std::string(event) + " " + std::string(payload));
  }
  Status send_channel_message(std::uint64_t id, std::string_view message) override {
    lines.push_back("channel " + std::to_string(id) + " " + std::string(message));
    return {};
  }
  std::vector<std::string> lines;
};

struct ManagedThing {
  int value = 7;
};

// Commands of the table standing in for real bodies, one per argument kind; each answers the
// arguments it read.
CommandRegistry make_registry() {
  CommandRegistry registry;
  auto inline_executor = [](std::function<void()> task) { task(); };
  registry.set_executors(inline_executor, inline_executor);
  auto ok = [](Status s) { ASSERT_TRUE(s.ok()) << s.error().message; };
  ok(registry.add_sync("open_pdf_file", make_glue([](std::string path) { return path; }, text("path"))));
  ok(registry.add_sync("qt_cmake_convert",
                       make_glue([](std::string workspace, std::optional<std::string> project, bool overwrite) {
                         return mirel::json::Value{{"w", workspace}, {"p", project ? mirel::json::Value(*project) : mirel::json::Value()},
                                               {"o", overwrite}};
                       }, text("workspacePath"), optional_text("projectFile"), boolean("overwrite"))));
  ok(registry.add_sync("native_window_stop",
                       make_glue([](std::string, std::uint64_t generation) { return generation; },
                                 text("sessionId"), u64("generation"))));
  ok(registry.add_sync("acknowledge_plugin_usage_analytics",
                       make_glue([](CallingWindow window, std::vector<std::string> ids) {
                         ids.insert(ids.begin(), window.label);
                         return ids;
                       }, window(), text_list("eventIds"))));
  ok(registry.add_sync("update_plugin_configuration",
                       make_glue([](mirel::json::Value values) { return values; }, json_object("values"))));
  ok(registry.add_sync("subscribe_plugin_usage_analytics",
                       make_glue([](CallingWindow, Channel channel) { return channel.send({{"n", 1}}); },
                                 window(), channel("onEvent"))));
  ok(registry.add_sync("ai_clear_managed_credential",
                       make_glue([](std::shared_ptr<ManagedThing> thing) { return thing->value; },
                                 state<ManagedThing>(registry))));
  ok(registry.add_sync("main_webview_heartbeat",
                       make_glue([](CommandContext context) {
                         context.sink->emit_event("beat", "{}", "");
                         return fail("body says no");
                       }, context())));
  ok(registry.add_sync("is_portable_distribution", make_glue([] { return false; })));
  return registry;
}

CommandAnswer run(const CommandRegistry& registry, std::string name, CommandPayload payload,
                  CommandContext context = {"main", true, std::make_shared<RecordingSink>()}) {
  CommandAnswer answer{false, "unanswered"};
  int answers = 0;
  EXPECT_TRUE(registry.dispatch(Invocation{name, std::move(payload), std::move(context), [&](CommandAnswer a) {
    answer = std::move(a);
    ++answers;
  }}));
  EXPECT_EQ(answers, 1) << name;
  return answer;
}

mirel::json::Value parse(std::string_view text) { return mirel::json::Value::parse(text); }

TEST(CommandGlue, AnswersEachArgumentKindWithTheExactTexts) {
  CommandRegistry registry = make_registry();
  struct Case {
    std::string command;
    std::string payload;
    bool ok;
    std::string expected;  // the success JSON, or the error text
  };
  const std::string pdf = "invalid args `path` for command `open_pdf_file`: ";
  const std::string stop = "invalid args `generation` for command `native_window_stop`: ";
  const std::string ids = "invalid args `eventIds` for command `acknowledge_plugin_usage_analytics`: ";
  const std::string values = "invalid args `values` for command `update_plugin_configuration`: ";
  const std::string qt = "invalid args `overwrite` for command `qt_cmake_convert`: ";
  const std::vector<Case> cases = {
      // text
      {"open_pdf_file", R"({"path":"/a.pdf","other":1})", true, R"("/a.pdf")"},
      {"open_pdf_file", R"({"path":""})", true, R"("")"},
      {"open_pdf_file", R"({})", false, pdf + "command open_pdf_file missing required key path"},
      {"open_pdf_file", R"([])", false, pdf + "command open_pdf_file missing required key path"},
      {"open_pdf_file", R"(null)", false, pdf + "command open_pdf_file missing required key path"},
      {"open_pdf_file", R"({"Path":"/a"})", false, pdf + "command open_pdf_file missing required key path"},
      {"open_pdf_file", R"({"path":null})", false, pdf + "invalid type: null, expected a string"},
      {"open_pdf_file", R"({"path":5})", false, pdf + "invalid type: integer `5`, expected a string"},
      {"open_pdf_file", R"({"path":-5})", false, pdf + "invalid type: integer `-5`, expected a string"},
      {"open_pdf_file", R"({"path":1.5})", false, pdf + "invalid type: floating point `1.5`, expected a string"},
      {"open_pdf_file", R"({"path":true})", false, pdf + "invalid type: boolean `true`, expected a string"},
      {"open_pdf_file", R"({"path":[1]})", false, pdf + "invalid type: sequence, expected a string"},
      {"open_pdf_file", R"({"path":{}})", false, pdf + "invalid type: map, expected a string"},
      {"open_pdf_file", R"({"path":"a","path":"b"})", true, R"("b")"},
      // optional text and boolean, in reading order
      {"qt_cmake_convert", R"({"workspacePath":"w","overwrite":false})", true, R"({"o":false,"p":null,"w":"w"})"},
      {"qt_cmake_convert", R"({"workspacePath":"w","projectFile":null,"overwrite":true})", true,
       R"({"o":true,"p":null,"w":"w"})"},
      {"qt_cmake_convert", R"({"workspacePath":"w","projectFile":"p.pro","overwrite":true})", true,
       R"({"o":true,"p":"p.pro","w":"w"})"},
      {"qt_cmake_convert", R"({"workspacePath":"w","projectFile":3,"overwrite":true})", false,
       "invalid args `projectFile` for command `qt_cmake_convert`: invalid type: integer `3`, expected a string"},
      {"qt_cmake_convert", R"({"workspacePath":"w","overwrite":"yes"})", false,
       qt + "invalid type: string \"yes\", expected a boolean"},
      {"qt_cmake_convert", R"({"workspacePath":"w","overwrite":null})", false, qt + "invalid type: null, expected a boolean"},
      {"qt_cmake_convert", R"({"overwrite":1})", false,
       "invalid args `workspacePath` for command `qt_cmake_convert`: command qt_cmake_convert missing required key workspacePath"},
      // unsigned 64-bit integer; the first failing argument wins
      {"native_window_stop", R"({"sessionId":"s","generation":18446744073709551615})", true, "18446744073709551615"},
      {"native_window_stop", R"({"sessionId":"s","generation":-1})", false, stop + "invalid value: integer `-1`, expected u64"},
      {"native_window_stop", R"({"sessionId":"s","generation":1.5})", false, stop + "invalid type: floating point `1.5`, expected u64"},
      {"native_window_stop", R"({"sessionId":"s","generation":1.0})", false, stop + "invalid type: floating point `1.0`, expected u64"},
      {"native_window_stop", R"({"sessionId":"s","generation":18446744073709551616})", false,
       // The description of a float is the JSON layer's shortest round-trip form.
       stop + "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"native_window_stop", R"({"sessionId":"s","generation":"1"})", false, stop + "invalid type: string \"1\", expected u64"},
      {"native_window_stop", R"({"generation":-1})", false,
       "invalid args `sessionId` for command `native_window_stop`: command native_window_stop missing required key sessionId"},
      // list of texts, after the injected window
      {"acknowledge_plugin_usage_analytics", R"({"eventIds":[],"window":"x"})", true, R"(["main"])"},
      {"acknowledge_plugin_usage_analytics", R"({"eventIds":["a","b"]})", true, R"(["main","a","b"])"},
      {"acknowledge_plugin_usage_analytics", R"({"eventIds":null})", false, ids + "invalid type: null, expected a sequence"},
      {"acknowledge_plugin_usage_analytics", R"({"eventIds":"a"})", false, ids + "invalid type: string \"a\", expected a sequence"},
      {"acknowledge_plugin_usage_analytics", R"({"eventIds":["a",1]})", false, ids + "invalid type: integer `1`, expected a string"},
      // free-form object
      {"update_plugin_configuration", R"({"values":{}})", true, "{}"},
      {"update_plugin_configuration", R"({"values":{"b":[1,{"z":null}],"a":"é"}})", true, R"({"a":"é","b":[1,{"z":null}]})"},
      {"update_plugin_configuration", R"({"values":[]})", false, values + "invalid type: sequence, expected a map"},
      {"update_plugin_configuration", R"({"values":"x"})", false, values + "invalid type: string \"x\", expected a map"},
      {"update_plugin_configuration", R"({"values":null})", false, values + "invalid type: null, expected a map"},
      // channel: the text is read first, then checked as a channel reference (unwrapped)
      {"subscribe_plugin_usage_analytics", R"({"onEvent":"__CHANNEL__:42"})", true, "null"},
      {"subscribe_plugin_usage_analytics", R"({"onEvent":"nope"})", false, "invalid channel value `nope`"},
      {"subscribe_plugin_usage_analytics", R"({"onEvent":"__CHANNEL__:"})", false, "invalid channel value `__CHANNEL__:`"},
      {"subscribe_plugin_usage_analytics", R"({"onEvent":"__CHANNEL__:1x"})", false, "invalid channel value `__CHANNEL__:1x`"},
      {"subscribe_plugin_usage_analytics", R"({"onEvent":7})", false,
       "invalid args `onEvent` for command `subscribe_plugin_usage_analytics`: invalid type: integer `7`, expected a string"},
      // managed state not registered (unwrapped); body errors pass through unchanged
      {"ai_clear_managed_credential", R"({"state":1})", false,
       "state not managed for field `state` on command `ai_clear_managed_credential`"},
      {"main_webview_heartbeat", R"({})", false, "body says no"},
      // no arguments: any payload works
      {"is_portable_distribution", R"(null)", true, "false"},
      {"is_portable_distribution", R"([1,2])", true, "false"},
  };
  for (const Case& c : cases) {
    CommandAnswer answer = run(registry, c.command, parse(c.payload));
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.payload << " -> " << answer.json;
    EXPECT_EQ(c.ok ? answer.json : answer.error_message(), c.expected) << c.command << " " << c.payload;
  }
}

TEST(CommandGlue, BytesPayloadsFailOnTheFirstArgumentOnly) {
  CommandRegistry registry = make_registry();
  std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(run(registry, "qt_cmake_convert", bytes).error_message(),
            "invalid args `workspacePath` for command `qt_cmake_convert`: command qt_cmake_convert expected a "
            "value for key workspacePath but the IPC call used a bytes payload");
  EXPECT_EQ(run(registry, "is_portable_distribution", bytes), CommandAnswer::success("false"));
}

TEST(CommandGlue, InjectedArgumentsComeFromTheContext) {
  CommandRegistry registry = make_registry();
  auto sink = std::make_shared<RecordingSink>();
  CommandContext embedded{"preview", false, sink};
  EXPECT_EQ(run(registry, "acknowledge_plugin_usage_analytics", parse(R"({"eventIds":[1]})"), embedded).error_message(),
            not_a_window_message())
      << "the window is read before the list";

  CommandContext context{"main", true, sink};
  EXPECT_TRUE(run(registry, "subscribe_plugin_usage_analytics", parse(R"({"onEvent":"__CHANNEL__:42"})"), context).ok);
  EXPECT_FALSE(run(registry, "main_webview_heartbeat", parse("{}"), context).ok);
  EXPECT_EQ(sink->lines, (std::vector<std::string>{R"(channel 42 {"n":1})", "event beat {}"}));

  registry.manage(std::make_shared<ManagedThing>());
  EXPECT_EQ(run(registry, "ai_clear_managed_credential", parse("{}")), CommandAnswer::success("7"));
}

}  // namespace
}  // namespace mirel::commands
