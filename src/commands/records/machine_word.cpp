#include "commands/records/machine_word.h"

#include "core/json/record_errors.h"

namespace mirel::commands {

Result<MachineWord> mirel_json_decode(const json::Value& value, const MachineWord*) {
  auto wide = json::decode<std::uint64_t>(value);
  if (wide.ok()) return MachineWord{*wide};
  // Same reading as u64 on this 64-bit target; only the name in the message differs.
  std::string message = wide.error().message;
  constexpr std::string_view kWide = ", expected u64";
  if (message.ends_with(kWide)) message.replace(message.size() - kWide.size(), kWide.size(), ", expected usize");
  return fail(std::move(message));
}

json::Value mirel_json_encode(const MachineWord& word) { return word.value; }

}  // namespace mirel::commands
