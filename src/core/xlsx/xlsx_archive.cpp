#include "core/xlsx/xlsx_archive.h"

#include <zip.h>

#include <cstring>
#include <unordered_set>
#include <vector>

namespace mirel::xlsx {
namespace {

constexpr const char* kEntryLimitText = "XLSX archive entry exceeds the 32 MiB limit";
constexpr const char* kExpandedLimitText = "XLSX archive expands beyond the 256 MiB limit";

std::string zip_error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

void ZipArchiveCloser::operator()(zip_t* archive) const { zip_discard(archive); }

Result<ZipArchive> open_zip_buffer(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return fail(zip_error_text(error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    return fail(zip_error_text(error));
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

bool has_zip_signature(std::string_view bytes) {
  static constexpr unsigned char kSignatures[3][4] = {{0x50, 0x4B, 0x03, 0x04}, {0x50, 0x4B, 0x05, 0x06},
                                                      {0x50, 0x4B, 0x07, 0x08}};
  for (const auto& candidate : kSignatures)
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), candidate, 4) == 0) return true;
  return false;
}

Result<ZipArchive> open_zip_file(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return fail(zip_error_text(error));
  }
  return ZipArchive(archive);
}

namespace {

bool is_drive_prefix(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::vector<std::string> package_path_components(std::string_view name) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (!component.empty() && component != ".") components.emplace_back(component);
  }
  return components;
}

Result<std::string> normalize_xlsx_entry_path(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
    return fail("XLSX archive contains an unsafe entry path");
  std::string out;
  for (const std::string& component : package_path_components(name)) {
    if (component == ".." || (out.empty() && is_drive_prefix(component)))
      return fail("XLSX archive contains an unsafe entry path");
    if (!out.empty()) out.push_back('/');
    for (char c : component) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  }
  if (out.empty()) return fail("XLSX archive contains an empty entry path");
  return out;
}

// Order: ZIP signature, readable archive, entry count, then per entry in directory order
// (metadata, encryption, declared size, running declared total, name, duplicate name), then
// the required parts "[content_types].xml" and "xl/workbook.xml".
Status validate_xlsx_archive(std::string_view bytes) {
  if (!has_zip_signature(bytes)) return fail("XLSX file signature is not a ZIP container");
  auto archive = open_zip_buffer(bytes);
  if (!archive) return fail("XLSX archive is invalid: " + archive.error().message);
  return validate_xlsx_archive(bytes, archive->get());
}

Status validate_xlsx_archive(std::string_view leading_bytes, zip_t* archive) {
  if (!has_zip_signature(leading_bytes)) return fail("XLSX file signature is not a ZIP container");
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return fail("XLSX archive is invalid: " + std::string(zip_strerror(archive)));
  if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries)
    return fail("XLSX archive has too many entries (" + std::to_string(count) + " > " +
                std::to_string(kMaxArchiveEntries) + ")");
  std::unordered_set<std::string> names;
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
      return fail("Unable to inspect XLSX archive entry: " + std::string(zip_strerror(archive)));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
      return fail("Encrypted XLSX workbooks are not supported");
    if (stat.size > kMaxEntryBytes) return fail(kEntryLimitText);
    total += stat.size;
    if (total > kMaxExpandedBytes) return fail(kExpandedLimitText);
    auto normalized = normalize_xlsx_entry_path(stat.name);
    if (!normalized) return normalized.failure();
    if (!names.insert(std::move(*normalized)).second) return fail("XLSX archive contains duplicate entry paths");
  }
  for (const char* required : {"[content_types].xml", "xl/workbook.xml"})
    if (!names.count(required)) return fail(std::string("XLSX archive is missing required part: ") + required);
  return {};
}

struct XlsxPackage::State {
  ZipArchive archive;
  std::unordered_map<std::string, zip_uint64_t> entries;
  std::uint64_t inflated_total = 0;
};

XlsxPackage::XlsxPackage(std::unique_ptr<State> state) : state_(std::move(state)) {}
XlsxPackage::~XlsxPackage() = default;
XlsxPackage::XlsxPackage(XlsxPackage&&) noexcept = default;
XlsxPackage& XlsxPackage::operator=(XlsxPackage&&) noexcept = default;

Result<XlsxPackage> XlsxPackage::open(std::string_view bytes) {
  auto archive = open_zip_buffer(bytes);
  if (!archive) return archive.failure();
  return open(std::move(*archive));
}

Result<XlsxPackage> XlsxPackage::open(ZipArchive archive) {
  auto state = std::make_unique<State>();
  state->archive = std::move(archive);
  const zip_int64_t count = zip_get_num_entries(state->archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(state->archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    if (auto normalized = normalize_xlsx_entry_path(name))
      state->entries.emplace(std::move(*normalized), static_cast<zip_uint64_t>(i));
  }
  return XlsxPackage(std::move(state));
}

bool XlsxPackage::has_part(std::string_view normalized_name) const {
  return state_->entries.count(std::string(normalized_name)) > 0;
}

Status XlsxPackage::read_part(std::string_view normalized_name, const std::function<bool(std::string_view)>& sink) {
  const auto entry = state_->entries.find(std::string(normalized_name));
  if (entry == state_->entries.end())
    return fail("XLSX archive is missing required part: " + std::string(normalized_name));
  zip_file_t* file = zip_fopen_index(state_->archive.get(), entry->second, 0);
  if (!file) return fail(std::string(zip_strerror(state_->archive.get())));
  std::vector<char> buffer(64 * 1024);
  std::uint64_t entry_bytes = 0;
  Status status;
  while (true) {
    const zip_int64_t read = zip_fread(file, buffer.data(), buffer.size());
    if (read < 0) {
      status = fail(std::string(zip_file_strerror(file)));
      break;
    }
    if (read == 0) break;
    entry_bytes += static_cast<std::uint64_t>(read);
    state_->inflated_total += static_cast<std::uint64_t>(read);
    if (entry_bytes > kMaxEntryBytes) {
      status = fail_with_code(std::string(kArchiveLimitCode), kEntryLimitText);
      break;
    }
    if (state_->inflated_total > kMaxExpandedBytes) {
      status = fail_with_code(std::string(kArchiveLimitCode), kExpandedLimitText);
      break;
    }
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(read)))) break;
  }
  zip_fclose(file);
  return status;
}

Result<std::string> XlsxPackage::read_part_text(std::string_view normalized_name) {
  std::string text;
  MIREL_TRY(read_part(normalized_name, [&](std::string_view chunk) {
    text.append(chunk);
    return true;
  }));
  return text;
}

}  // namespace mirel::xlsx
