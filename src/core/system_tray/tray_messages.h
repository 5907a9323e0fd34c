#pragma once
// Records carried inside the tray pipe messages between the desktop program (the owner) and the
// tray host process: the host's configuration, its menu and recovery texts, restore requests and
// their outcomes.
//
// Both processes read these records from JSON text strictly: a key outside the record's table or a
// key given twice is an error, and so is a missing required key. Writers emit every key, compact,
// in the order declared here. Use json::decode_text<T>(line) / json::encode_compact(record), or
// json::decode<T>(document, node) for a payload kept from a larger message.
//
// Windows wide strings (restart arguments, the logs folder) travel as arrays of UTF-16 code units
// (0..65535, no terminating zero); any unit sequence, unpaired surrogates included, passes through.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::system_tray {

enum class Action { show, repair, restart, exit };
MIREL_ENUM(Action, "Action", variant(Action::show, "show"), variant(Action::repair, "repair"),
           variant(Action::restart, "restart"), variant(Action::exit, "exit"));

enum class RestoreStatus { restored, foreground_denied, failed };
MIREL_ENUM(RestoreStatus, "RestoreStatus", variant(RestoreStatus::restored, "restored"),
           variant(RestoreStatus::foreground_denied, "foreground_denied"), variant(RestoreStatus::failed, "failed"));

// Texts of the tray host's own recovery states and dialogs. Every key is optional; a missing key
// takes the built-in text below, a given one is kept even when empty.
struct RecoveryLabels {
  std::string openLogs = "打开日志文件夹";
  std::string unresponsive = "主窗口未响应";
  std::string disconnected = "主窗口连接已断开";
  std::string restarting = "正在重启…";
  std::string exiting = "正在退出…";
  std::string confirmTitle = "Mirel AI";
  std::string confirmRestart =
      "软件未能完成正常重启。继续将直接结束软件并重新打开，未保存的编辑可能丢失，正在执行的任务会终止。是否继续？";
  std::string confirmExit = "软件未能正常退出。继续将直接结束软件，未保存的编辑可能丢失，正在执行的任务会终止。是否继续？";
  std::string failed = "恢复操作失败，请检查日志。";
  std::string restoring = "正在恢复主窗口…";
  std::string restoreFailed = "主窗口未能恢复。请查看日志；如持续无响应，可通过托盘重启或退出软件。";
  std::string foregroundDenied = "主窗口已恢复，但 Windows 未允许切到前台。请点击任务栏中的 Mirel AI 窗口。";

  friend bool operator==(const RecoveryLabels&, const RecoveryLabels&) = default;
};
MIREL_RECORD(RecoveryLabels, "RecoveryLabels", deny_unknown_fields,
             field(&RecoveryLabels::openLogs, "openLogs", with_default),
             field(&RecoveryLabels::unresponsive, "unresponsive", with_default),
             field(&RecoveryLabels::disconnected, "disconnected", with_default),
             field(&RecoveryLabels::restarting, "restarting", with_default),
             field(&RecoveryLabels::exiting, "exiting", with_default),
             field(&RecoveryLabels::confirmTitle, "confirmTitle", with_default),
             field(&RecoveryLabels::confirmRestart, "confirmRestart", with_default),
             field(&RecoveryLabels::confirmExit, "confirmExit", with_default),
             field(&RecoveryLabels::failed, "failed", with_default),
             field(&RecoveryLabels::restoring, "restoring", with_default),
             field(&RecoveryLabels::restoreFailed, "restoreFailed", with_default),
             field(&RecoveryLabels::foregroundDenied, "foregroundDenied", with_default));

// The built-in recovery texts.
RecoveryLabels default_tray_recovery_labels();

// Menu texts and recovery texts (data of `labels`, and part of Configuration).
struct Labels {
  std::string show;
  std::string repair;
  std::string restart;
  std::string exit;
  RecoveryLabels recovery;

  friend bool operator==(const Labels&, const Labels&) = default;
};
MIREL_RECORD(Labels, "Labels", deny_unknown_fields, field(&Labels::show, "show", required),
             field(&Labels::repair, "repair", required), field(&Labels::restart, "restart", required),
             field(&Labels::exit, "exit", required), field(&Labels::recovery, "recovery", required));

// The tray host's configuration (data of `configure`).
struct Configuration {
  std::uint64_t mainWindow = 0;  // owner's main window; the host checks it belongs to the owner
  std::string product;           // tooltip and menu status line
  Labels labels;
  std::vector<std::u16string> restartArgs;  // arguments for starting the owner again, in order
  std::u16string logsDirectory;             // folder the open-logs command opens

  friend bool operator==(const Configuration&, const Configuration&) = default;
};
MIREL_RECORD(Configuration, "Configuration", deny_unknown_fields,
             field(&Configuration::mainWindow, "mainWindow", required),
             field(&Configuration::product, "product", required),
             field(&Configuration::labels, "labels", required),
             field(&Configuration::restartArgs, "restartArgs", required),
             field(&Configuration::logsDirectory, "logsDirectory", required));

// Data of `restore`.
struct RestoreRequest {
  std::uint64_t id = 0;  // never 0
  Action action = Action::show;
  std::uint64_t expiresAtMs = 0;  // deadline on the boot-time millisecond clock

  friend bool operator==(const RestoreRequest&, const RestoreRequest&) = default;
};
MIREL_RECORD(RestoreRequest, "RestoreRequest", deny_unknown_fields, field(&RestoreRequest::id, "id", required),
             field(&RestoreRequest::action, "action", required),
             field(&RestoreRequest::expiresAtMs, "expiresAtMs", required));

// The optional `recoveryLabels` argument of the IPC command that configures the tray menu: absent
// (nullptr) or null gives none; an object is read by the rules above; anything else is an error.
Result<std::optional<RecoveryLabels>> read_recovery_labels_argument(const json::Value* argument);

}  // namespace mirel::system_tray
