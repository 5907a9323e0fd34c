#pragma once
// Small checks of the images that the completion context hands around.

#include <string>
#include <string_view>

namespace mirel::agent {

// The media type of an image data URL ("data:image/webp;base64,..." gives
// "image/webp"); "image/png" for anything else.
std::string data_url_image_media_type(std::string_view text);

}  // namespace mirel::agent
