#include "lib/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace mirel::gtk {
namespace {

std::atomic<std::thread::id> ui_thread_id{};

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_ui_thread() { ui_thread_id.store(std::this_thread::get_id()); }

bool is_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void post_to_ui_thread(std::function<void()> task) {
  // Default priority keeps the order of posted tasks among themselves.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

void run_on_ui_thread(std::function<void()> task) {
  if (is_ui_thread()) {
    task();
  } else {
    post_to_ui_thread(std::move(task));
  }
}

}  // namespace mirel::gtk
