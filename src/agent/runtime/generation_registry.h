#pragma once
// The registry of running agent generations: each running turn registers under its session and
// workspace with a handle whose cancellation token the turn watches; a new turn of the same
// session cancels the earlier ones; the UI cancels one session or a whole workspace; the
// shutdown stops new registrations, cancels everything and waits for the registry to empty.
// One process-wide object behind one lock; tokens are set outside the lock except at
// registration.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/runtime/cancellation.h"

namespace mirel::agent {

// Shared by the registry entry and the running turn; identity is the object itself.
struct Generation {
  runtime::CancellationToken token;
};
using GenerationHandle = std::shared_ptr<Generation>;

inline constexpr std::string_view kGenerationCancelled = "AI generation cancelled";

class GenerationRegistry {
 public:
  static GenerationRegistry& shared();

  // Fails with "AI generation session id cannot be empty", or "AI generation cancelled" once
  // the shutdown stopped accepting. Cancels the earlier generations of the same key.
  Result<GenerationHandle> register_generation(std::string_view session_id, std::string_view workspace_key);
  void unregister_generation(std::string_view session_id, const GenerationHandle& handle);

  // True when a generation other than `handle` is registered for the session (no trimming).
  bool generation_is_registered(std::string_view workspace_key, std::string_view session_id,
                                const GenerationHandle& handle) const;
  // True when a generation of the session whose token is not set is registered.
  bool session_generation_is_running(std::string_view workspace_key, std::string_view session_id) const;
  // True when at least one generation was found (and cancelled) under the session's key.
  bool cancel_session_generation(std::string_view session_id, std::string_view workspace_key);
  // The number of generations of the workspace cancelled; 0 for a blank key.
  std::size_t cancel_workspace_generations(std::string_view workspace_key);
  // Registry keys (workspace key, NUL, session id; or the session id alone), sorted, once each.
  std::vector<std::string> list_running_generation_keys() const;

  // The shutdown: no registration is accepted any more and every running generation is cancelled.
  void stop_accepting_and_cancel_all();
  // Waits until no generation is registered or `timeout` passed; true when empty.
  bool wait_until_empty(std::chrono::milliseconds timeout);

 private:
  struct Entry {
    std::string session_id;
    std::optional<std::string> workspace_key;
    GenerationHandle handle;
  };

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::map<std::string, std::vector<Entry>> entries_;
  bool accepting_ = true;
};

// "AI generation cancelled" once the handle's token is set.
Status check_generation_cancelled(const GenerationHandle& handle);

}  // namespace mirel::agent
