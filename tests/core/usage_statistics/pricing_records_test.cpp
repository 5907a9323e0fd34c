#include "core/usage_statistics/pricing_records.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace mirel::usage {
namespace {

constexpr const char* kSource = "https://models.example.test/api.json";

PricingSnapshot snapshot_of(std::vector<ModelPrice> entries) {
  PricingSnapshot snapshot{1, "", "2026-01-02T03:04:05Z", kSource, "USD", "per_million_tokens", entries.size(), entries};
  snapshot.revision = pricing_entries_revision(snapshot.entries);
  return snapshot;
}

ModelPrice price(std::string provider, std::string model, std::optional<std::string> input = "3") {
  return ModelPrice{provider, model, "Model " + model, input, "15", std::nullopt, std::nullopt, false, false};
}

TEST(PricingRecords, DecimalPrices) {
  const std::pair<const char*, std::uint64_t> accepted[] = {
      {"0", 0}, {"3", 3'000'000'000}, {"1.5", 1'500'000'000}, {"0.000000001", 1},
      {"1000000", 1'000'000'000'000'000}, {"2.50", 2'500'000'000},
  };
  for (const auto& [text, value] : accepted) {
    auto parsed = parse_decimal_price(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, value) << text;
  }
  const std::pair<std::string, const char*> refused[] = {
      {"1000000.000000001", "Price exceeds bounds"}, {"99999999999999999999", "Invalid price integer"},
      {"1.", "Invalid price decimal"},  {".5", "Invalid price decimal"},   {"+1", "Invalid price decimal"},
      {"1e3", "Invalid price decimal"}, {" 1", "Invalid price decimal"},   {"0.1234567890", "Invalid price decimal"},
      {std::string(25, '1'), "Invalid price decimal"}, {"", "Invalid price decimal"}, {"1.2.3", "Invalid price decimal"},
  };
  for (const auto& [text, message] : refused) {
    auto parsed = parse_decimal_price(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, message) << text;
  }
}

TEST(PricingRecords, SnapshotValidation) {
  testing::ScopedEnv env;
  env.set("MIREL_AI_PRICING_CATALOG_SOURCE", kSource);
  PricingSnapshot good = snapshot_of({price("openai", "gpt"), price("anthropic", "gpt")});
  EXPECT_TRUE(validate_pricing_snapshot(good));

  struct Case {
    const char* name;
    std::function<void(PricingSnapshot&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"lower-case currency", [](auto& s) { s.currency = "usd"; }, "Invalid pricing snapshot header"},
      {"count mismatch", [](auto& s) { s.model_count = 3; }, "Invalid pricing snapshot header"},
      {"no entries", [](auto& s) { s = snapshot_of({}); }, "Invalid pricing snapshot header"},
      {"other source", [](auto& s) { s.source = "https://elsewhere.test/api.json"; }, "Invalid pricing snapshot header"},
      {"short generatedAt", [](auto& s) { s.generated_at = "2026-01-02"; }, "Invalid pricing snapshot header"},
      {"repeated identity",
       [](auto& s) { s = snapshot_of({price("openai", "gpt"), ModelPrice{"openai", "gpt", "Other", {}, {}, {}, {}, false, false}}); },
       "Invalid pricing model identity"},
      {"blank name", [](auto& s) { s = snapshot_of({ModelPrice{"openai", "gpt", "   ", {}, {}, {}, {}, false, false}}); },
       "Invalid pricing model identity"},
      {"bad price", [](auto& s) { s = snapshot_of({price("openai", "gpt", "1.")}); }, "Invalid price decimal"},
      {"upper-case revision",
       [](auto& s) { for (char& c : s.revision) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); },
       "Pricing snapshot checksum mismatch"},
      {"reordered entries", [](auto& s) { std::swap(s.entries[0], s.entries[1]); }, "Pricing snapshot checksum mismatch"},
      {"price written differently", [](auto& s) { s.entries[0].input_price = "3.0"; }, "Pricing snapshot checksum mismatch"},
  };
  for (const Case& test : cases) {
    PricingSnapshot snapshot = good;
    test.change(snapshot);
    auto checked = validate_pricing_snapshot(snapshot);
    ASSERT_FALSE(checked) << test.name;
    EXPECT_EQ(checked.error().message, test.message) << test.name;
  }
}

TEST(PricingRecords, RevisionIgnoresKeyOrderOfTheServedDocument) {
  const char* a = R"({"providerId":"p","modelId":"m","name":"n","inputPrice":"1","tiered":false,"extendedPricing":true})";
  const char* b = R"({"extendedPricing":true,"tiered":false,"inputPrice":"1","name":"n","modelId":"m","providerId":"p","outputPrice":null})";
  auto first = json::decode_text<ModelPrice>(a);
  auto second = json::decode_text<ModelPrice>(b);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(pricing_entries_revision({*first}), pricing_entries_revision({*second}));
  // A price given as a number, or an unknown key, refuses the entry.
  EXPECT_FALSE(json::decode_text<ModelPrice>(R"({"providerId":"p","modelId":"m","name":"n","inputPrice":1,"tiered":false,"extendedPricing":false})"));
  EXPECT_FALSE(json::decode_text<ModelPrice>(R"({"providerId":"p","modelId":"m","name":"n","tiered":false,"extendedPricing":false,"x":1})"));
}

}  // namespace
}  // namespace mirel::usage
