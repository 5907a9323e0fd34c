// The built-in dialog, notification and process operations the pages call,
// driven through the same routing the bridge uses, against a private X server
// and a private session bus with a notification service of the test's own.

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/value.h"

#include "lib/shell_commands.h"
#include "lib/gtk/restart.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace mirel::shell {
namespace {

namespace fs = std::filesystem;
using json = mirel::json::Value;

// Starts `argv` (where "{fd}" stands for the descriptor of a pipe) and reads the
// first line the child writes there (Xvfb's display number, dbus-daemon's address).
std::optional<std::string> start_and_read_line(std::vector<std::string> argv, platform::Process*& out) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  for (std::string& argument : argv) {
    if (const auto at = argument.find("{fd}"); at != std::string::npos) argument.replace(at, 4, std::to_string(fds[1]));
  }
  platform::ProcessOptions options;
  options.argv = std::move(argv);
  options.inherited_fds = {fds[1]};
  options.stdout_mode = platform::Stdio::null;
  options.stderr_mode = platform::Stdio::null;
  auto process = platform::spawn_process(options);
  ::close(fds[1]);
  if (!process.ok()) {
    ::close(fds[0]);
    return std::nullopt;
  }
  out = new platform::Process(std::move(*process));
  std::string line;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  if (line.empty()) return std::nullopt;
  return line;
}

// A notification service that records what it was asked to show. It runs on a
// thread of its own: the shell's call waits synchronously for its answer.
class NotificationService {
 public:
  struct Shown {
    std::string summary;
    std::string body;
  };

  explicit NotificationService(const std::string& bus_address) {
    thread_ = std::thread([this, bus_address] { run(bus_address); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~NotificationService() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static constexpr const char* kInterface = R"(
    <node><interface name="org.freedesktop.Notifications">
      <method name="Notify">
        <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
      </method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation">
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
      </method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
    </interface></node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationService*>(data);
    const std::string name = method;
    if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        std::lock_guard lock(self->mutex_);
        self->shown_.push_back({summary, body});
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "mirel", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void run(const std::string& bus_address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    g_dbus_node_info_unref(node);
    g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<Shown> shown_;
};

class ShellBuiltins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto display = start_and_read_line({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                       xvfb_);
    ASSERT_TRUE(display.has_value()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + *display).c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    bus_address_ = start_and_read_line({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}, bus_);
    ASSERT_TRUE(bus_address_.has_value()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_->c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  // The answer the page would get for `command` from the main window.
  static std::pair<bool, json> call(const std::string& command, const json& args, const char* window = "main") {
    std::optional<std::pair<bool, json>> answer;
    commands::CommandContext context;
    context.window_label = window;
    dispatch_invoke(command, args, context, [&answer](bool ok, std::string text) {
      answer.emplace(ok, json::parse(text));
    });
    while (!answer) g_main_context_iteration(nullptr, TRUE);
    return *answer;
  }

  // Answers the next dialog that `respond` accepts (returns true for), from
  // inside its modal loop. A file chooser may check the answer asynchronously,
  // so the answer is repeated until the dialog is gone.
  static void answer_dialog(std::function<bool(GtkWindow*)> respond) {
    struct Pending {
      std::function<bool(GtkWindow*)> respond;
      GtkWindow* dialog = nullptr;  // the one answered; compared only, never dereferenced once gone
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
          auto& pending = *static_cast<Pending*>(data);
          GList* windows = gtk_window_list_toplevels();
          bool still_open = false;
          for (GList* item = windows; item != nullptr; item = item->next) {
            auto* window = GTK_WINDOW(item->data);
            if (!GTK_IS_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
            if (pending.dialog != nullptr && window != pending.dialog) continue;
            if (pending.respond(window)) {
              pending.dialog = window;
              still_open = true;
            }
          }
          g_list_free(windows);
          return pending.dialog != nullptr && !still_open ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        new Pending{std::move(respond)}, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  // Both stay up until the test program has ended (they die with it): GTK and the bus
  // connections end the program when their server goes away under them.
  static inline platform::Process* xvfb_ = nullptr;
  static inline platform::Process* bus_ = nullptr;
  static inline std::optional<std::string> bus_address_;
};

TEST_F(ShellBuiltins, MessageDialogsAnswerWhetherTheUserAccepted) {
  struct Case {
    const char* buttons;
    GtkResponseType response;
    bool accepted;
  } cases[] = {
      {"Ok", GTK_RESPONSE_OK, true},
      {"OkCancel", GTK_RESPONSE_CANCEL, false},
      {"YesNo", GTK_RESPONSE_YES, true},
      {"YesNo", GTK_RESPONSE_NO, false},
      {"Ok", GTK_RESPONSE_DELETE_EVENT, false},  // closed by the window manager
  };
  for (const Case& c : cases) {
    std::string seen_text;
    std::string seen_title;
    answer_dialog([&](GtkWindow* window) {
      if (!GTK_IS_MESSAGE_DIALOG(window)) return false;
      gchar* text = nullptr;
      g_object_get(window, "text", &text, nullptr);
      seen_text = text != nullptr ? text : "";
      g_free(text);
      seen_title = gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : "";
      gtk_dialog_response(GTK_DIALOG(window), c.response);
      return true;
    });
    auto [ok, value] = call("plugin:dialog|message",
                            {{"options", {{"title", "Flash"}, {"message", "Erase the chip?"}, {"kind", "warning"},
                                          {"buttons", c.buttons}}}});
    EXPECT_TRUE(ok) << value;
    EXPECT_EQ(value, json(c.accepted)) << c.buttons << " " << c.response;
    EXPECT_EQ(seen_text, "Erase the chip?");
    EXPECT_EQ(seen_title, "Flash");
  }
}

TEST_F(ShellBuiltins, FileDialogsAnswerPathsOrNull) {
  mirel::testing::TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  std::ofstream(root / "app.hex") << ":00000001FF\n";

  // Save: the chosen folder and name come back as one path.
  answer_dialog([&](GtkWindow* window) {
    if (!GTK_IS_FILE_CHOOSER(window)) return false;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(window), root.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(window), "report.md");
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
    return true;
  });
  auto saved = call("plugin:dialog|save",
                    {{"options", {{"defaultPath", (root / "draft.md").string()},
                                  {"filters", {{{"name", "Markdown"}, {"extensions", {"md"}}}}}}}});
  EXPECT_EQ(saved, std::make_pair(true, json((root / "report.md").string())));

  // Open, several allowed: a list even for one file; the filter is offered.
  answer_dialog([&](GtkWindow* window) {
    if (!GTK_IS_FILE_CHOOSER(window)) return false;
    auto* chooser = GTK_FILE_CHOOSER(window);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    const bool has_filter = filters != nullptr &&
                            std::string(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data))) == "Firmware";
    g_slist_free(filters);
    if (!has_filter) return false;
    gtk_file_chooser_select_filename(chooser, (root / "app.hex").c_str());
    gchar* selected = gtk_file_chooser_get_filename(chooser);
    const bool ready = selected != nullptr && (root / "app.hex").string() == selected;
    g_free(selected);
    if (ready) gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
    return ready;
  });
  auto opened = call("plugin:dialog|open",
                     {{"options", {{"multiple", true}, {"defaultPath", root.string()},
                                   {"filters", {{{"name", "Firmware"}, {"extensions", {"bin", "hex"}}}}}}}});
  EXPECT_EQ(opened, std::make_pair(true, json::array({(root / "app.hex").string()})));

  // Cancelled: null.
  answer_dialog([](GtkWindow* window) {
    if (!GTK_IS_FILE_CHOOSER(window)) return false;
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    return true;
  });
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"directory", true}}}}), std::make_pair(true, json(nullptr)));
}

// Options of a wrong type are an argument error answered like any other command's; no dialog
// opens and the program goes on.
TEST_F(ShellBuiltins, OptionsOfAWrongTypeAreAnArgumentError) {
  const struct {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"plugin:dialog|open", {{"options", {{"title", 5}}}},
       "invalid args `options` for command `plugin:dialog|open`: invalid type: integer `5`, expected a string"},
      {"plugin:dialog|save", {{"options", {{"filters", {{{"extensions", "c"}}}}}}},
       "invalid args `options` for command `plugin:dialog|save`: invalid type: string \"c\", expected a sequence"},
      {"plugin:dialog|message", {{"options", {{"kind", true}}}},
       "invalid args `options` for command `plugin:dialog|message`: invalid type: boolean `true`, expected a string"},
      {"plugin:notification|notify", {{"options", {{"body", json::array()}}}},
       "invalid args `options` for command `plugin:notification|notify`: invalid type: sequence, expected a string"},
      {"plugin:process|exit", {{"code", "0"}},
       "invalid args `options` for command `plugin:process|exit`: invalid type: string \"0\", expected i32"},
  };
  for (const auto& c : cases) {
    auto [ok, value] = call(c.command, c.args);
    EXPECT_FALSE(ok) << c.command;
    EXPECT_EQ(value, json(c.error)) << c.command;
  }
}

// Window answers are records written in their declared key order.
TEST_F(ShellBuiltins, MonitorsAnswerTheirRecordInOrder) {
  std::optional<std::string> text;
  commands::CommandContext context;
  dispatch_invoke("plugin:window|available_monitors", json::object(), context,
                  [&text](bool ok, std::string answer) {
                    EXPECT_TRUE(ok) << answer;
                    text = std::move(answer);
                  });
  while (!text) g_main_context_iteration(nullptr, TRUE);
  ASSERT_EQ(text->rfind("[{\"name\":", 0), 0u) << *text;
  const auto at = [&](const char* key) { return text->find(key); };
  EXPECT_LT(at("\"size\":{\"width\":"), at("\"position\":{\"x\":")) << *text;
  EXPECT_LT(at("\"position\":{\"x\":"), at("\"workArea\":{\"position\":{\"x\":")) << *text;
  EXPECT_LT(at("\"workArea\":"), at("\"scaleFactor\":")) << *text;
}

TEST_F(ShellBuiltins, NotificationsReachTheSessionService) {
  // Nobody serves notifications yet: a clear error, not a silent success.
  auto [refused_ok, refused] = call("plugin:notification|notify", {{"options", {{"title", "t"}, {"body", "b"}}}});
  EXPECT_FALSE(refused_ok);
  EXPECT_TRUE(refused.get<std::string>().starts_with("Unable to show the notification: ")) << refused;

  NotificationService service(*bus_address_);
  auto [ok, value] = call("plugin:notification|notify",
                          {{"options", {{"title", "Build finished"}, {"body", "0 errors, 2 warnings"}}}});
  EXPECT_TRUE(ok) << value;
  ASSERT_EQ(service.shown().size(), 1u);
  EXPECT_EQ(service.shown()[0].summary, "Build finished");
  EXPECT_EQ(service.shown()[0].body, "0 errors, 2 warnings");
}

TEST_F(ShellBuiltins, OnlyTheAppsWindowsReachBuiltinOperations) {
  EXPECT_EQ(call("plugin:process|exit", json::object(), "plugin-view"),
            std::make_pair(false, json("Command plugin:process|exit not allowed by ACL")));
  EXPECT_EQ(call("plugin:window|set_fullscreen", json::object()),
            std::make_pair(false, json("Command plugin:window|set_fullscreen not allowed by ACL")));
}

TEST_F(ShellBuiltins, RestartRunsTheShellsRestartAndReportsItsFailure) {
  set_restart_handler(nullptr);
  EXPECT_EQ(call("plugin:process|restart", json::object()), std::make_pair(false, json("Restart is not available")));
  int restarts = 0;
  set_restart_handler([&restarts]() -> Status {
    ++restarts;
    return restarts == 1 ? Status{} : fail("Unable to restart the program: no memory");
  });
  EXPECT_EQ(call("plugin:process|restart", json::object()), std::make_pair(true, json(nullptr)));
  EXPECT_EQ(call("plugin:process|restart", json::object()),
            std::make_pair(false, json("Unable to restart the program: no memory")));
  set_restart_handler(nullptr);
}

// Run as the restarted program by the test below: records its own command line.
TEST(RestartedProgram, RecordsItsCommandLine) {
  const char* probe = std::getenv("MIREL_RESTART_PROBE");
  if (probe == nullptr) GTEST_SKIP() << "only run as a restarted program";
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string partial = std::string(probe) + ".partial";
  std::ofstream(partial, std::ios::binary) << cmdline.rdbuf();
  std::filesystem::rename(partial, probe);
}

TEST(RestartProcess, StartsThisExecutableWithTheGivenArguments) {
  mirel::testing::TempDir temp;
  const fs::path probe = temp.path() / "cmdline";
  ::setenv("MIREL_RESTART_PROBE", probe.c_str(), 1);
  const std::vector<std::string> arguments = {"/somewhere/else/mirel_ai",
                                              "--gtest_filter=RestartedProgram.RecordsItsCommandLine",
                                              "a folder with spaces", "--flag"};
  const Status started = gtk::spawn_restarted_process(arguments);
  ::unsetenv("MIREL_RESTART_PROBE");
  ASSERT_TRUE(started.ok()) << started.error().message;

  std::string recorded;
  for (int i = 0; i < 300 && recorded.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(probe, std::ios::binary);
    recorded.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string expected = fs::read_symlink("/proc/self/exe").string();
  for (std::size_t i = 1; i < arguments.size(); ++i) expected += '\0' + arguments[i];
  expected += '\0';
  EXPECT_EQ(recorded, expected);
}

}  // namespace
}  // namespace mirel::shell
