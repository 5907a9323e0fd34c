#include "lib/application.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "commands/network_profile/network_profile_commands.h"
#include "core/agent_home.h"
#include "core/app_context/application_context.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/launch/launch_paths.h"
#include "lib/setup.h"
#include "lib/shell_commands.h"
#include "lib/web_assets.h"
#include "lib/gtk/foreground_handoff.h"
#include "lib/gtk/restart.h"
#include "lib/gtk/single_instance.h"
#include "lib/gtk/ui_thread.h"
#include "lib/gtk/window_runtime.h"

namespace mirel::shell {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Events go to the target window (all when none); channel messages to the calling window's page.
class WindowSink : public commands::CommandSink {
 public:
  explicit WindowSink(std::string label) : label_(std::move(label)) {}
  void emit_event(std::string_view event, std::string_view payload_json, std::string_view target_label) override {
    gtk::WindowRuntime::instance().emit(target_label, event, payload_json);
  }
  Status send_channel_message(std::uint64_t channel_id, std::string_view message_json) override {
    return gtk::WindowRuntime::instance().send_channel_message(label_, channel_id, message_json);
  }

 private:
  std::string label_;
};

struct ContextJob {
  app_context::ApplicationContext context;
};

void* build_generated_context_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = app_context::generate_application_context(embedded_web_assets());
    // The page may connect to the service origins the installation configures.
    job->context.content_security_policy =
        app_context::content_security_policy(commands::page_service_origins(commands::product_network_profile()));
  } catch (...) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    std::_Exit(101);
  }
  return nullptr;
}

bool build_context(ContextJob& job) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, build_generated_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

void handle_second_launch(const gtk::SecondLaunch& launch) {
  if (Status shown = gtk::WindowRuntime::instance().show_window(app_context::kMainWindowLabel, launch.startup_id);
      !shown) {
    write_diagnostic_log("WARN", "Unable to restore the main window for a second launch: " + shown.error().message);
  }
  std::vector<std::string> arguments;
  if (launch.arguments.size() > 1) arguments.assign(launch.arguments.begin() + 1, launch.arguments.end());
  if (!launch::store_second_launch(arguments, launch.working_directory)) return;
  gtk::WindowRuntime::instance().emit("", "mirel_ai_second_instance_launch", "null");
}

std::string current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.native();
}

std::filesystem::path runtime_fallback_folder() {
  auto home = resolve_agent_home_dir();
  if (home) return *home / "run";
  return std::filesystem::temp_directory_path() / ("mirel_ai-" + std::to_string(::geteuid()));
}

}  // namespace

std::vector<std::string> restart_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0 && argv[i] == "--safe-mode") continue;
    kept.push_back(argv[i]);
  }
  return kept;
}

int run_application(int argc, char** argv) {
  gtk::mark_ui_thread();
  std::vector<std::string> args(argv, argv + argc);
  // A WebDriver session sets the inspector address and passes our flag; either alone is not enough.
  const bool automation = std::find(args.begin(), args.end(), kAutomationFlag) != args.end() &&
                          std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  std::vector<std::string> launch_args;
  for (const std::string& arg : args) {
    if (arg != kAutomationFlag) launch_args.push_back(arg);
  }
  // A restarted program is no longer the one a WebDriver session started.
  const std::vector<std::string> environment_args = restart_arguments(launch_args);

  // Single instance first: a second launch hands over and ends before any window exists.
  std::unique_ptr<gtk::SingleInstanceServer> single_instance;
  if (auto folder = gtk::prepare_runtime_folder(runtime_fallback_folder()); !folder) {
    write_diagnostic_log("WARN", "Single-instance hand-off is unavailable: " + folder.error().message);
  } else {
    const char* startup_id_variable = std::getenv("DESKTOP_STARTUP_ID");
    const std::string startup_id = startup_id_variable != nullptr ? startup_id_variable : "";
    // The foreground hand-off runs before the launch is handed over, so the running
    // instance is allowed to come forward by the time it presents its window.
    auto claim = gtk::claim_single_instance(
        *folder, app_context::kIdentifier, gtk::SecondLaunch{launch_args, current_directory(), startup_id},
        [&startup_id](pid_t target) { gtk::hand_foreground_to(target, startup_id); });
    if (!claim) {
      write_diagnostic_log("WARN", "Single-instance hand-off is unavailable: " + claim.error().message);
    } else if (claim->forwarded) {
      flush_diagnostic_log(std::chrono::milliseconds(500));
      return 0;
    } else {
      single_instance = std::move(claim->server);
    }
  }

  ContextJob job;
  if (!build_context(job)) return 101;

  if (std::getenv("GDK_BACKEND") == nullptr) ::setenv("GDK_BACKEND", "x11", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("failed to build Mirel AI: no display could be opened\n", stderr);
    return 101;
  }

  auto& runtime = gtk::WindowRuntime::instance();
  runtime.initialize(&job.context, automation);
  runtime.set_window_event_listener(handle_main_window_event);
  runtime.set_run_event_handler(handle_run_event);
  runtime.set_invoke_handler([](gtk::InvokeMessage message, gtk::InvokeReply reply) {
    commands::CommandContext context;
    context.window_label = message.window_label;
    context.sink = std::make_shared<WindowSink>(message.window_label);
    dispatch_invoke(message.command, message.args, std::move(context), std::move(reply));
  });
  if (automation) enable_automation_commands();

  if (single_instance) {
    single_instance->start([](gtk::SecondLaunch launch) {
      gtk::post_to_ui_thread([launch = std::move(launch)] { handle_second_launch(launch); });
    });
  }
  set_exit_hook([&single_instance] {
    if (single_instance) single_instance->close();
  });
  set_restart_handler([&single_instance, environment_args]() -> Status {
    // The new process must find the lock free, or it would hand itself back to us.
    if (single_instance) single_instance->close();
    MIREL_TRY(gtk::spawn_restarted_process(environment_args));
    gtk::WindowRuntime::instance().exit_now(0);
    return {};
  });

  for (const app_context::WindowConfig& config : job.context.windows) {
    if (auto created = runtime.create_window(config); !created) {
      std::fprintf(stderr, "failed to build Mirel AI: %s\n", created.error().message.c_str());
      return 101;
    }
  }
  if (Status setup = setup_application(); !setup) {
    std::fprintf(stderr, "Mirel AI set-up failed: %s\n", setup.error().message.c_str());
    return 101;
  }
  return runtime.run();
}

}  // namespace mirel::shell
