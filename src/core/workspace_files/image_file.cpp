#include "core/workspace_files/image_file.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/ascii.h"
#include "base/base64.h"
#include "base/utf.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel {
namespace {

constexpr char kNotSupported[] = "Path is not a supported image file";
constexpr char kTooLarge[] = "Image file exceeds the 20 MiB size limit";
constexpr char kSignatureMismatch[] = "Image file signature does not match its extension";

struct ImageFormat {
  std::string_view extension;
  std::string_view mime_type;
};

constexpr std::array<ImageFormat, 8> kFormats = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
}};

// ---- SVG rules. Expat runs in namespace mode: element and attribute names arrive as
// "namespace\x01local" (or "local" without a namespace), an unbound prefix is a reader error,
// and a second root, text or CDATA outside the root and misplaced declarations are reader errors.

constexpr char kNamespaceSeparator = '\x01';
constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::size_t kMaxAttributesPerTag = 256;
constexpr std::size_t kMaxNamespaceDeclarationsPerTag = 32;
constexpr std::size_t kMaxNamespaceDeclarations = 1024;
constexpr std::size_t kMaxNamespaceBytes = 65536;
constexpr std::size_t kMaxElements = 100000;
constexpr std::size_t kMaxOpenElements = 256;

struct SvgCheck {
  XML_Parser parser = nullptr;
  bool refused = false;
  bool seen_root = false;
  std::size_t elements = 0;
  std::size_t depth = 0;
  std::size_t tag_declarations = 0;  // namespace declarations of the tag being opened
  std::size_t declarations = 0;
  std::size_t declaration_bytes = 0;

  void refuse() {
    if (refused) return;
    refused = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

std::string_view local_name(std::string_view qualified, std::string_view* ns = nullptr) {
  auto split = qualified.find(kNamespaceSeparator);
  if (split == std::string_view::npos) {
    if (ns) *ns = {};
    return qualified;
  }
  if (ns) *ns = qualified.substr(0, split);
  return qualified.substr(split + 1);
}

void XMLCALL on_namespace_declaration(void* data, const XML_Char* prefix, const XML_Char* uri) {
  auto& check = *static_cast<SvgCheck*>(data);
  ++check.tag_declarations;
  ++check.declarations;
  // "xmlns" or "xmlns:" + prefix, and the value.
  check.declaration_bytes += (prefix ? 6 + std::strlen(prefix) : 5) + (uri ? std::strlen(uri) : 0);
  if (check.tag_declarations > kMaxNamespaceDeclarationsPerTag || check.declarations > kMaxNamespaceDeclarations ||
      check.declaration_bytes > kMaxNamespaceBytes) {
    check.refuse();
  }
}

void XMLCALL on_start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& check = *static_cast<SvgCheck*>(data);
  std::size_t attribute_count = check.tag_declarations;
  check.tag_declarations = 0;
  for (const XML_Char** a = attributes; *a; a += 2) ++attribute_count;
  if (attribute_count > kMaxAttributesPerTag) return check.refuse();
  if (++check.elements > kMaxElements || check.depth >= kMaxOpenElements) return check.refuse();

  std::string_view ns;
  std::string_view local = local_name(name, &ns);
  if (check.depth == 0) {
    if (check.seen_root || local != "svg" || ns != kSvgNamespace) return check.refuse();
    check.seen_root = true;
  } else if (equals_ignore_ascii_case(local, "script")) {
    return check.refuse();
  }
  for (const XML_Char** a = attributes; *a; a += 2) {
    std::string_view attribute = local_name(*a);
    if (attribute.size() >= 2 && ascii_lower(attribute[0]) == 'o' && ascii_lower(attribute[1]) == 'n') {
      return check.refuse();
    }
  }
  ++check.depth;
}

void XMLCALL on_end_element(void* data, const XML_Char*) {
  auto& check = *static_cast<SvgCheck*>(data);
  if (check.depth == 0) return check.refuse();
  --check.depth;
}

void XMLCALL on_processing_instruction(void* data, const XML_Char*, const XML_Char*) {
  static_cast<SvgCheck*>(data)->refuse();
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<SvgCheck*>(data)->refuse();
}

// Any entity declaration (reached only through a document type, refused above) stops the reader
// before an expansion can cost anything.
void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<SvgCheck*>(data)->refuse();
}

bool svg_document_is_safe(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return false;
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kNamespaceSeparator);
  if (!parser) return false;
  SvgCheck check;
  check.parser = parser;
  XML_SetUserData(parser, &check);
  XML_SetStartNamespaceDeclHandler(parser, on_namespace_declaration);
  XML_SetElementHandler(parser, on_start_element, on_end_element);
  XML_SetProcessingInstructionHandler(parser, on_processing_instruction);
  XML_SetStartDoctypeDeclHandler(parser, on_doctype);
  XML_SetEntityDeclHandler(parser, on_entity_declaration);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

  bool parsed = true;
  std::string_view rest = bytes;
  // Expat takes int lengths; the file is at most 20 MiB, but feed it in pieces all the same.
  constexpr std::size_t kPiece = 1 << 20;
  while (parsed && !check.refused) {
    std::size_t take = rest.size() < kPiece ? rest.size() : kPiece;
    bool last = take == rest.size();
    parsed = XML_Parse(parser, rest.data(), static_cast<int>(take), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    rest.remove_prefix(take);
    if (last) break;
  }
  XML_ParserFree(parser);
  return parsed && !check.refused && check.seen_root && check.depth == 0;
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) { return bytes.starts_with(prefix); }

}  // namespace

std::string_view image_mime_type_for_extension(std::string_view lower_extension) {
  for (const auto& format : kFormats) {
    if (format.extension == lower_extension) return format.mime_type;
  }
  return {};
}

bool image_signature_matches(std::string_view ext, std::string_view bytes) {
  using namespace std::string_view_literals;
  if (ext == "png") return starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv);
  if (ext == "jpg" || ext == "jpeg") return starts_with_bytes(bytes, "\xff\xd8\xff"sv);
  if (ext == "gif") return starts_with_bytes(bytes, "GIF87a"sv) || starts_with_bytes(bytes, "GIF89a"sv);
  if (ext == "webp") return bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv;
  if (ext == "bmp") return starts_with_bytes(bytes, "BM"sv);
  if (ext == "ico") return starts_with_bytes(bytes, "\x00\x00\x01\x00"sv);
  if (ext == "svg") return svg_document_is_safe(bytes);
  return false;
}

Result<ImageFileData> open_image_file(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO named like an image cannot hang the caller.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail("Unable to read image file: " + platform::last_system_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail("Unable to inspect image file: " + platform::last_system_error_text());
  if (!S_ISREG(info.st_mode)) return fail("Path is not a file");

  std::string extension = path.extension().string();
  if (extension.size() < 2 || !is_valid_utf8(extension)) return fail(kNotSupported);
  std::string lower = ascii_lowercase(std::string_view(extension).substr(1));
  std::string_view mime_type = image_mime_type_for_extension(lower);
  if (mime_type.empty()) return fail(kNotSupported);
  if (static_cast<std::uint64_t>(info.st_size) > kImageFileSizeLimit) return fail(kTooLarge);

  // One byte past the limit tells a file that grew after the size check.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (bytes.size() <= kImageFileSizeLimit) {
    std::size_t want = std::min<std::size_t>(sizeof buffer, kImageFileSizeLimit + 1 - bytes.size());
    ssize_t got = ::read(fd.get(), buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Unable to read image file: " + platform::last_system_error_text());
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > kImageFileSizeLimit) return fail(kTooLarge);
  if (!image_signature_matches(lower, bytes)) return fail(kSignatureMismatch);

  ImageFileData data;
  data.path = utf8_lossy(path.native());
  data.name = utf8_lossy(path.filename().native());
  data.data_base64 = base64_encode(bytes);
  data.mime_type = std::string(mime_type);
  data.size = bytes.size();
  data.modified_ms = info.st_mtim.tv_sec < 0 ? 0
                                             : static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                                                   static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
  data.readonly = ::access(path.c_str(), W_OK) != 0;
  return data;
}

}  // namespace mirel
