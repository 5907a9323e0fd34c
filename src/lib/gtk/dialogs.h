#pragma once
// Native dialogs of the desktop program: messages and questions, file and
// folder pickers, save-path pickers. UI thread only; each runs modally.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace mirel::gtk {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  bool save = false;
  std::string default_path;  // a folder, or (for save) a file
  std::vector<FileFilter> filters;
};

// The chosen paths; empty when the dialog was cancelled.
std::vector<std::string> run_file_dialog(GtkWindow* parent, const FileDialogOptions& options);

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

// True when the user accepted (Ok or Yes).
bool run_message_dialog(GtkWindow* parent, const std::string& title, const std::string& message, MessageKind kind,
                        MessageButtons buttons);

}  // namespace mirel::gtk
