#pragma once
// What the user is shown instead of a provider's raw error text for three failures of a model
// call: an endpoint that refuses the image parts sent to it, a provider that wants the model's
// thinking replayed while the tool-call history lacks it, and a thinking mode that cannot be
// combined with forced tool calls. Every other text is returned unchanged.

#include <functional>
#include <string>
#include <string_view>

namespace mirel::agent {

// Whether a failure text says that the endpoint does not take the image parts it was sent.
using ImageFormatRejectionTest = std::function<bool(std::string_view error_text)>;

// The notice that the endpoint does not take the image format sent (tool screenshots).
std::string provider_image_rejection_text(bool english);

// The explanation in English (true) or Chinese, or `error_text` unchanged.
std::string explain_provider_rejection(std::string_view error_text, bool english,
                                       const ImageFormatRejectionTest& is_image_format_rejection);

}  // namespace mirel::agent
