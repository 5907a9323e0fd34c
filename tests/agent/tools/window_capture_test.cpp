// Window listing and capture: the id, label and approval rules in process, and the real tools
// (mirel_tool_call, mirel_invoke) against a private Xvfb display with openbox and xterm windows.

#include "agent/tools/window_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <thread>

#include "agent/tools/capture_frame.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "core/json/json.h"
#include "platform/x11_windows.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WindowIds, ParseTheFormsListWindowsGives) {
  const std::pair<std::string, std::string> cases[] = {
      {"0x1a2b", "6699"},
      {"0X1A2B", "6699"},
      {"1a2b", "6699"},
      {"  0x1A2B \t", "6699"},
      {"0x", "capture_window windowId must be a hexadecimal id from list_windows"},
      {"0xg1", "capture_window windowId must be a hexadecimal id from list_windows"},
      {"", "capture_window windowId must be a hexadecimal id from list_windows"},
      {"0x0", "capture_window windowId cannot be zero"},
      {"0x" + std::string(17, 'f'), "capture_window windowId is outside the platform range"},
      {"0x100000000", "capture_window windowId is outside the platform range"},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_window_id(text);
    EXPECT_EQ(parsed.ok() ? std::to_string(*parsed) : parsed.error().message, expected) << text;
  }
}

TEST(WindowIds, LabelAndApprovalKeyBindTheWindowsIdentity) {
  ApplicationWindow code{"0x1A", "code", "CODE", {}, 42};
  EXPECT_EQ(window_display_label(code), "CODE");
  ApplicationWindow notes{"0x1A", "gedit", "notes.txt - gedit", {}, 42};
  EXPECT_EQ(window_display_label(notes), "gedit \u2014 notes.txt - gedit");

  std::string bytes = std::string("0x1A") + '\0' + std::string("\x2A\0\0\0", 4) + '\0' + "gedit" + '\0' +
                      "notes.txt - gedit";
  EXPECT_EQ(window_capture_approval_key(notes, false), "window-capture:" + sha256_hex(bytes));
  EXPECT_EQ(window_capture_approval_key(notes, true), "window-capture:" + sha256_hex(bytes + '\0' + "restoreIfMinimized"));
  ApplicationWindow renamed = notes;
  renamed.title = "other.txt - gedit";
  EXPECT_NE(window_capture_approval_key(renamed, false), window_capture_approval_key(notes, false));
}

TEST(WindowTools, CheckImageInputAndArgumentsFirst) {
  WorkspaceToolContext context;
  const char* image_text = "Window capture requires a selected model with image input enabled";
  EXPECT_EQ(list_windows_tool(context, json::Value::array()).error().message, image_text);
  EXPECT_EQ(capture_window_tool(context, json::Value::array()).error().message, image_text);
  context.model_accepts_images = true;
  const std::pair<json::Value, std::string> list_cases[] = {
      {json::Value::array(), "Workspace tool arguments must be a JSON object"},
      {json::Value{{"query", 5}}, "Workspace tool argument `query` must be a string"},
      {json::Value{{"maxResults", 2.5}}, "Workspace tool argument `maxResults` must be a positive integer"},
      {json::Value{{"maxResults", -1}}, "Workspace tool argument `maxResults` must be a positive integer"},
      {json::Value{{"maxResults", "10"}}, "Workspace tool argument `maxResults` must be a positive integer"},
  };
  for (const auto& [arguments, text] : list_cases) {
    EXPECT_EQ(list_windows_tool(context, arguments).error().message, text) << arguments.dump();
  }
  const std::pair<json::Value, std::string> capture_cases[] = {
      {json::Value::object(), "capture_window requires a windowId from list_windows"},
      {json::Value{{"windowId", 5}}, "Workspace tool argument `windowId` must be a string"},
      {json::Value{{"windowId", "0x1"}, {"maxDimension", 2000.5}},
       "Workspace tool argument `maxDimension` must be a positive integer"},
      {json::Value{{"windowId", "0x1"}, {"maxDimension", -5}},
       "Workspace tool argument `maxDimension` must be a positive integer"},
      {json::Value{{"windowId", "0x1"}, {"restoreIfMinimized", "yes"}},
       "Workspace tool argument `restoreIfMinimized` must be a boolean"},
      {json::Value{{"windowId", "0xZZ"}}, "capture_window windowId must be a hexadecimal id from list_windows"},
  };
  for (const auto& [arguments, text] : capture_cases) {
    EXPECT_EQ(capture_window_tool(context, arguments).error().message, text) << arguments.dump();
  }
}

TEST(WindowTools, WithoutADisplayAnswerTheX11Text) {
  testing::ScopedEnv env;
  env.unset("DISPLAY");
  WorkspaceToolContext context;
  context.model_accepts_images = true;
  EXPECT_EQ(list_windows_tool(context, json::Value::object()).error().message, "Window capture requires an X11 display");
  EXPECT_EQ(capture_window_tool(context, json::Value{{"windowId", "0x1A"}}).error().message,
            "Window capture requires an X11 display");
}

// ---- A real desktop: Xvfb, openbox and two xterm windows full of text. ----

// posix_spawn: the test process has threads, so nothing may run between fork and exec.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int keep_fd = -1) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!display.empty() && std::string_view(*entry).starts_with("DISPLAY=")) continue;
    environment.emplace_back(*entry);
  }
  if (!display.empty()) environment.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  pid_t pid = -1;
  int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Whether anything answers on the display's socket (the file or the abstract one).
bool display_in_use(int number) {
  std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  if (fs::exists(path) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) return true;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
  ::close(fd);
  return answered;
}

// Starts Xvfb on a display number no other server (of this or another test run) holds; the
// display once its lock file names our server and its socket exists, or empty.
std::string start_private_xvfb(std::vector<pid_t>& pids) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    int number = 200 + static_cast<int>((::getpid() * 7 + attempt * 13) % 700);
    if (display_in_use(number)) continue;
    std::string display = ":" + std::to_string(number);
    pid_t pid = spawn({"Xvfb", display, "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, "");
    if (pid <= 0) return "";
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // lost the race for this number
      std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
      long owner = 0;
      if (lock >> owner && owner == pid && fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        pids.push_back(pid);
        return display;
      }
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  return "";
}

bool wait_for_window_manager(const std::string& display_name, std::chrono::seconds limit) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  bool ready = false;
  for (auto deadline = std::chrono::steady_clock::now() + limit; !ready && std::chrono::steady_clock::now() < deadline;) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == 0 && data) {
      ready = count == 1;
      XFree(data);
    }
    if (!ready) std::this_thread::sleep_for(20ms);
  }
  XCloseDisplay(display);
  return ready;
}

bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* program : {"Xvfb", "openbox", "xterm", "xdotool"}) {
      if (!have_program(program)) {
        missing_ = program;
        return;
      }
    }
    display_ = start_private_xvfb(pids_);
    if (display_.empty()) {
      setup_error_ = "Xvfb did not start";
      return;
    }
    pids_.push_back(spawn({"openbox"}, display_));
    // A window mapped while the window manager is still starting may never be managed, so the
    // xterm windows come once openbox has announced itself on the root window.
    if (!wait_for_window_manager(display_, 30s)) {
      setup_error_ = "openbox did not start on " + display_;
      return;
    }
    for (const char* title : {"mirel-xterm-a", "mirel-xterm-b"}) {
      pids_.push_back(spawn({"xterm", "-rv", "-T", title, "-geometry", "100x40", "-e", "sh", "-c",
                             "ls -la /usr/bin | head -200; exec sleep 600"},
                            display_));
    }
    env_ = new testing::ScopedEnv();
    env_->set("DISPLAY", display_);
    // The window manager has taken both windows over once they carry a title and a state.
    // Generous: a loaded machine with sanitizers starts xterm slowly.
    auto deadline = std::chrono::steady_clock::now() + 90s;
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
      auto windows = enumerate_application_windows();
      std::size_t count = 0;
      seen = windows.ok() ? "" : windows.error().message;
      if (windows.ok()) {
        for (const auto& window : *windows) {
          count += window.title.starts_with("mirel-xterm-") ? 1 : 0;
          seen += " [" + window.title + "]";
        }
      }
      if (count == 2) return;
      std::this_thread::sleep_for(50ms);
    }
    setup_error_ = "the xterm windows did not appear on " + display_ + ":" + seen;
  }

  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      if (*it <= 0) continue;
      ::kill(*it, SIGTERM);
      ::waitpid(*it, nullptr, 0);
    }
    pids_.clear();
  }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " is not installed";
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    home_env_.set("MIREL_AI_HOME", home_.path().string());
  }

  struct Run {
    int exit_code;
    json::Value answer;
  };
  Run tool_call(std::vector<std::string> args) {
    args.insert(args.begin(), {"--workspace", workspace_.path().string(), "--image-input"});
    auto run = testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_tool_call", args, "",
                                    {"DISPLAY=" + display_, "MIREL_AI_HOME=" + home_.path().string()});
    auto answer = json::parse(run.out);
    EXPECT_TRUE(answer.ok()) << run.out << run.err;
    return {run.exit_code, answer.ok() ? *answer : json::Value()};
  }
  Run invoke(const std::string& name, const json::Value& arguments) {
    auto run = testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_invoke", {name, arguments.dump()}, "",
                                    {"MIREL_AI_HOME=" + home_.path().string()});
    auto answer = json::parse(run.out);
    EXPECT_TRUE(answer.ok()) << run.out << run.err;
    return {run.exit_code, answer.ok() ? *answer : json::Value()};
  }
  std::string window_id(const std::string& title) {
    Run listed = tool_call({"list_windows", json::Value{{"query", title}}.dump()});
    return listed.answer["result"]["windows"][0]["windowId"];
  }
  bool minimized(const std::string& title) {
    return tool_call({"list_windows", json::Value{{"query", title}}.dump()}).answer["result"]["windows"][0]["minimized"];
  }

  // The decoded PNG of a capture result is the reported size and shows a picture.
  static void expect_informative_png(const json::Value& result) {
    std::string url = result["__mirel_aiImageAttachment"]["dataUrl"];
    ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
    std::string png = base64_decode(url.substr(22)).value();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGBA;
    std::string rgba(PNG_IMAGE_SIZE(image), '\0');
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(image.width, result["width"].get<std::uint32_t>());
    EXPECT_EQ(image.height, result["height"].get<std::uint32_t>());
    EXPECT_FALSE(is_blank_capture_frame(rgba));
  }

  static inline std::string missing_;
  static inline std::string setup_error_;
  static inline std::string display_;
  static inline std::vector<pid_t> pids_;
  static inline testing::ScopedEnv* env_ = nullptr;
  testing::TempDir home_;
  testing::TempDir workspace_;
  testing::ScopedEnv home_env_;
};

TEST_F(Desktop, ListsBothXtermWindows) {
  Run listed = tool_call({"list_windows", R"({"query":"xterm"})"});
  ASSERT_EQ(listed.exit_code, 0) << listed.answer.dump();
  const json::Value& result = listed.answer["result"];
  EXPECT_EQ(result["count"], 2);
  EXPECT_EQ(result["total"], 2);
  EXPECT_EQ(result["truncated"], false);
  for (const auto& window : result["windows"]) {
    EXPECT_EQ(window["appName"], "xterm");
    EXPECT_TRUE(window["title"].get<std::string>().starts_with("mirel-xterm-"));
    EXPECT_GT(window["processId"].get<std::uint32_t>(), 0u);
    EXPECT_TRUE(window["windowId"].get<std::string>().starts_with("0x"));
    EXPECT_GT(window["bounds"]["width"].get<std::uint32_t>(), 0u);
  }
  EXPECT_EQ(listed.answer["summary"], "Workspace tool result: listed 2 visible application windows");
  Run limited = tool_call({"list_windows", R"({"query":"  MIREL-XTERM ","maxResults":0})"});
  EXPECT_EQ(limited.answer["result"]["count"], 1);
  EXPECT_EQ(limited.answer["result"]["truncated"], true);
  EXPECT_EQ(tool_call({"list_windows", R"({"query":"no such window"})"}).answer["result"]["count"], 0);
}

TEST_F(Desktop, CaptureAsksForApprovalThenGivesAPng) {
  std::string id = window_id("mirel-xterm-a");
  std::string lower = id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Run pending = tool_call({"capture_window", json::Value{{"windowId", "  " + lower}}.dump()});
  EXPECT_EQ(pending.exit_code, 1);
  const json::Value& request = pending.answer["request"];
  EXPECT_EQ(request["operation"], "captureWindow");
  EXPECT_EQ(request["scope"], "window");
  EXPECT_EQ(request["path"], "xterm \u2014 mirel-xterm-a");
  std::string key = request["approvalKey"];
  EXPECT_TRUE(key.starts_with("window-capture:"));
  Run restore_asks = tool_call({"--approve", key, "capture_window",
                                json::Value{{"windowId", id}, {"restoreIfMinimized", true}}.dump()});
  EXPECT_NE(restore_asks.answer["request"]["approvalKey"], key);

  Run captured = tool_call({"--approve", key, "capture_window", json::Value{{"windowId", lower}, {"maxDimension", 0}}.dump()});
  ASSERT_EQ(captured.exit_code, 0) << captured.answer.dump();
  const json::Value& result = captured.answer["result"];
  EXPECT_EQ(result["kind"], "windowCapture");
  EXPECT_EQ(result["windowId"], id);
  EXPECT_EQ(result["appName"], "xterm");
  EXPECT_EQ(result["windowTitle"], "mirel-xterm-a");
  EXPECT_EQ(result["temporarilyRestored"], false);
  EXPECT_LE(std::max(result["width"].get<std::uint32_t>(), result["height"].get<std::uint32_t>()), 512u);
  EXPECT_GT(result["sourceWidth"].get<std::uint32_t>(), 512u);
  expect_informative_png(result);
  EXPECT_TRUE(captured.answer["summary"].get<std::string>().starts_with(
      "Workspace tool result: captured window xterm \u2014 mirel-xterm-a ("));

  Run gone = tool_call({"--mode", "externalFullAccess", "capture_window", R"({"windowId":"0x1"})"});
  EXPECT_EQ(gone.answer["error"], "capture_window target no longer exists");
}

TEST_F(Desktop, MinimizedWindowIsRestoredOnlyOnRequestAndMinimizedAgain) {
  std::string id = window_id("mirel-xterm-b");
  ASSERT_EQ(std::system(("DISPLAY=" + display_ + " xdotool windowminimize --sync " + id).c_str()), 0);
  ASSERT_TRUE(minimized("mirel-xterm-b"));
  Run refused = tool_call({"--mode", "externalFullAccess", "capture_window", json::Value{{"windowId", id}}.dump()});
  EXPECT_EQ(refused.answer["error"], "capture_window cannot capture a minimized window unless restoreIfMinimized is true");
  EXPECT_TRUE(minimized("mirel-xterm-b"));

  Run captured = tool_call({"--mode", "externalFullAccess", "capture_window",
                            json::Value{{"windowId", id}, {"restoreIfMinimized", true}}.dump()});
  ASSERT_EQ(captured.exit_code, 0) << captured.answer.dump();
  EXPECT_EQ(captured.answer["result"]["temporarilyRestored"], true);
  EXPECT_TRUE(captured.answer["summary"].get<std::string>().ends_with(" after temporarily restoring it"));
  expect_informative_png(captured.answer["result"]);
  EXPECT_TRUE(minimized("mirel-xterm-b"));
  EXPECT_FALSE(tool_call({"list_windows", R"({"query":"mirel-xterm-b"})"}).answer["result"]["windows"][0]["focused"]);
}

TEST_F(Desktop, SessionCaptureBecomesAnAssetToPresentExportAndRead) {
  std::string id = window_id("mirel-xterm-a");
  Run captured = tool_call({"--mode", "externalFullAccess", "--session", "S", "--message", "m-1", "--call", "c-1",
                            "capture_window", json::Value{{"windowId", id}}.dump()});
  ASSERT_EQ(captured.exit_code, 0) << captured.answer.dump();
  const json::Value& asset = captured.answer["result"]["imageAssets"][0];
  std::string image_id = asset["imageId"];
  EXPECT_EQ(asset["name"], "mirel-xterm-a.png");
  EXPECT_EQ(asset["originSessionId"], "S");
  EXPECT_EQ(asset["toolCallId"], "c-1");
  fs::path folder = home_.path() / "sessions/assets" / sha256_hex("S");
  EXPECT_TRUE(fs::exists(folder / (image_id + ".png")));
  EXPECT_TRUE(fs::exists(folder / (image_id + ".json")));

  Run presented = tool_call({"--session", "S", "--call", "c-2", "present_image", json::Value{{"imageId", image_id}}.dump()});
  ASSERT_EQ(presented.exit_code, 0) << presented.answer.dump();
  const json::Value& image = presented.answer["result"]["__mirel_aiPresentedImage"];
  EXPECT_EQ(image["id"], "c-2");
  EXPECT_EQ(image["assetId"], image_id);
  EXPECT_EQ(image["dataUrl"], captured.answer["result"]["__mirel_aiImageAttachment"]["dataUrl"]);

  json::Value export_arguments{{"sessionId", "S"}, {"assetId", image_id}, {"workspacePath", workspace_.path().string()}};
  Run first = invoke("ai_export_session_image", export_arguments);
  Run second = invoke("ai_export_session_image", export_arguments);
  ASSERT_EQ(first.exit_code, 0) << first.answer.dump();
  fs::path images = fs::canonical(workspace_.path()) / ".ai/images";
  EXPECT_EQ(first.answer["path"], (images / "mirel-xterm-a.png").string());
  EXPECT_EQ(second.answer["path"], (images / "mirel-xterm-a-2.png").string());
  EXPECT_EQ(first.answer["size"], fs::file_size(folder / (image_id + ".png")));

  Run read = invoke("ai_read_session_images", json::Value{{"sessionId", "S"}, {"assetIds", {image_id, image_id}}});
  ASSERT_EQ(read.exit_code, 0);
  ASSERT_EQ(read.answer.size(), 1u);
  EXPECT_EQ(read.answer[0]["assetId"], image_id);
}

}  // namespace
}  // namespace mirel::agent::tools
