#include "core/workspace_files/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

const std::string kSvgOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\"";

TEST(ImageFile, SignaturesByExtension) {
  struct Case {
    std::string extension;
    std::string bytes;
    bool matches;
  };
  const Case cases[] = {
      {"png", std::string("\x89PNG\r\n\x1a\n", 8), true},
      {"png", std::string("\x89PNG\r\n\x1a", 7), false},
      {"png", "\xFF\xD8\xFF\xE0", false},
      {"jpg", "\xFF\xD8\xFF\xE0", true},
      {"jpeg", "\xFF\xD8\xFF", true},
      {"gif", "GIF87a", true},
      {"gif", "GIF88a", false},
      {"webp", std::string("RIFF\0\0\0\0WEBP", 12), true},
      {"webp", std::string("RIFF\0\0\0\0WEBX", 12), false},
      {"bmp", "BM", true},
      {"ico", std::string("\0\0\1\0", 4), true},
      {"ico", std::string("\0\0\2\0", 4), false},
  };
  for (const auto& c : cases) EXPECT_EQ(image_signature_matches(c.extension, c.bytes), c.matches) << c.extension;
}

TEST(ImageFile, SvgDocumentsWithoutActiveContent) {
  std::string many_attributes;
  for (int i = 0; i < 255; ++i) many_attributes += " a" + std::to_string(i) + "=\"1\"";
  struct Case {
    std::string name;
    std::string svg;
    bool safe;
  };
  const Case cases[] = {
      {"plain", kSvgOpen + "><rect width=\"1\"/></svg>", true},
      {"declaration and comments", "<?xml version=\"1.0\"?><!-- c -->\n" + kSvgOpen + "/>\n\n", true},
      {"no namespace", "<svg><rect/></svg>", false},
      {"other root", "<html xmlns=\"http://www.w3.org/2000/svg\"/>", false},
      {"script", kSvgOpen + "><g><ScRiPt>alert(1)</ScRiPt></g></svg>", false},
      {"event handler", kSvgOpen + "><rect onload=\"x()\"/></svg>", false},
      {"prefixed handler", kSvgOpen + " xmlns:x=\"urn:x\"><rect x:ONclick=\"x()\"/></svg>", false},
      {"doctype", "<!DOCTYPE svg>" + kSvgOpen + "/>", false},
      {"entity", "<!DOCTYPE svg [<!ENTITY a \"b\">]>" + kSvgOpen + ">&a;</svg>", false},
      {"processing instruction", kSvgOpen + "><?php x ?></svg>", false},
      {"second root", kSvgOpen + "/>" + kSvgOpen + "/>", false},
      {"unbound prefix", kSvgOpen + "><x:rect/></svg>", false},
      {"predefined entity", kSvgOpen + "><text>&lt;&#65;</text></svg>", true},
      {"256 attributes", kSvgOpen + many_attributes + "/>", true},
      {"257 attributes", kSvgOpen + many_attributes + " z=\"1\"/>", false},
      {"not utf-8", kSvgOpen + "><text>\xFF</text></svg>", false},
      {"unclosed", kSvgOpen + "><g></svg>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(image_signature_matches("svg", c.svg), c.safe) << c.name;

  std::string deep = kSvgOpen + ">";
  for (int i = 0; i < 255; ++i) deep += "<g>";
  std::string deep_close;
  for (int i = 0; i < 255; ++i) deep_close += "</g>";
  EXPECT_TRUE(image_signature_matches("svg", deep + deep_close + "</svg>"));
  EXPECT_FALSE(image_signature_matches("svg", deep + "<g></g>" + deep_close + "</svg>"));
}

TEST(ImageFile, OpensImagesAndRefusesMismatches) {
  testing::TempDir dir;
  std::string jpeg("\xFF\xD8\xFF\xE0rest", 8);
  std::ofstream(dir / "PHOTO.JPG", std::ios::binary) << jpeg;
  std::ofstream(dir / "fake.png", std::ios::binary) << jpeg;
  std::ofstream(dir / "short.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a", 7);
  std::ofstream(dir / "image.tiff", std::ios::binary) << "II*";
  std::ofstream(dir / "noext", std::ios::binary) << jpeg;
  fs::create_directories(dir / "folder.png");
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);

  auto photo = open_image_file(dir / "PHOTO.JPG");
  ASSERT_TRUE(photo.ok()) << photo.error().message;
  EXPECT_EQ(photo->mime_type, "image/jpeg");
  EXPECT_EQ(photo->name, "PHOTO.JPG");
  EXPECT_EQ(photo->path, (dir / "PHOTO.JPG").string());
  EXPECT_EQ(photo->data_base64, base64_encode(jpeg));
  EXPECT_EQ(photo->size, 8u);
  EXPECT_GT(photo->modified_ms, 0u);
  EXPECT_EQ(json::encode_compact(*photo).rfind("{\"path\":", 0), 0u);

  struct Case {
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"fake.png", "Image file signature does not match its extension"},
      {"short.png", "Image file signature does not match its extension"},
      {"image.tiff", "Path is not a supported image file"},
      {"noext", "Path is not a supported image file"},
      {"folder.png", "Path is not a file"},
      {"pipe.png", "Path is not a file"},
      {"missing.png", "Unable to read image file: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_image_file(dir / c.name).error().message, c.error) << c.name;
}

TEST(ImageFile, SizeLimitIsTwentyMebibytes) {
  testing::TempDir dir;
  for (std::uint64_t size : {kImageFileSizeLimit, kImageFileSizeLimit + 1}) {
    fs::path path = dir / ("big" + std::to_string(size) + ".bmp");
    std::ofstream(path, std::ios::binary) << "BM";
    fs::resize_file(path, size);  // sparse: no 20 MiB written to disk
  }
  EXPECT_TRUE(open_image_file(dir / ("big" + std::to_string(kImageFileSizeLimit) + ".bmp")).ok());
  EXPECT_EQ(open_image_file(dir / ("big" + std::to_string(kImageFileSizeLimit + 1) + ".bmp")).error().message,
            "Image file exceeds the 20 MiB size limit");
}

}  // namespace
}  // namespace mirel
