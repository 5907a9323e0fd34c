#pragma once
// Reading unions: externally, internally and adjacently tagged and untagged (machinery behind
// record.h; include record.h).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/record_reading.h"

namespace mirel::json::detail {

// ---- Unions -------------------------------------------------------------------------------------

template <class T>
int find_alternative(std::string_view tag) {
  int found = -1;
  int i = 0;
  std::apply([&](const auto&... a) { (void)((a.tag == tag ? (found = i, true) : (++i, false)) || ...); },
             UnionInfo<T>::desc.alternatives);
  return found;
}

template <class T>
std::vector<std::string_view> alternative_tags() {
  std::vector<std::string_view> tags;
  std::apply([&](const auto&... a) { (tags.push_back(a.tag), ...); }, UnionInfo<T>::desc.alternatives);
  return tags;
}

template <class T, class F>
bool with_alternative(std::size_t index, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool result = false;
    (void)((I == index ? (result = f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    return result;
  }(std::make_index_sequence<UnionInfo<T>::kCount>{});
}


template <class T, std::size_t I>
Naming alternative_naming() {
  constexpr auto& alt = alternative_at<T, I>();
  using A = AlternativeType<T, I>;
  if constexpr (alt.kind == AlternativeKind::struct_variant) {
    return Naming{"struct variant ", UnionInfo<T>::desc.name, alt.variant_name};
  } else if constexpr (Record<A>) {
    return Naming{"struct ", RecordInfo<A>::desc.name, {}};
  } else {
    return Naming{};
  }
}

struct ContentScope {
  Ctx& ctx;
  bool saved;
  explicit ContentScope(Ctx& c) : ctx(c), saved(c.content) { c.content = true; }
  ~ContentScope() { ctx.content = saved; }
};

template <class T, class Src>
int read_tag(const Src& tag, Ctx& ctx) {
  if (tag.kind() != Kind::string) {
    fail_type(tag, "variant identifier", ctx);
    return -1;
  }
  int index = find_alternative<T>(tag.string());
  if (index < 0) {
    ctx.fail(unknown_variant(tag.string(), alternative_tags<T>()));
    tag.at_end(ctx);
  }
  return index;
}

// Reads the data of alternative I from `content`, as a value of its own (external, adjacent, untagged).
template <class T, std::size_t I, class Src>
bool read_alternative_data(const Src& content, T& out, Ctx& ctx, bool struct_type_named) {
  constexpr auto& alt = alternative_at<T, I>();
  using A = AlternativeType<T, I>;
  if constexpr (alt.kind == AlternativeKind::unit) {
    if (!is_unit_value(content, ctx)) return fail_type(content, "unit", ctx);
    variant_base(out).template emplace<I>();
    return true;
  } else {
    A data{};
    if constexpr (alt.kind == AlternativeKind::struct_variant) {
      static_assert(Record<A>, "a struct variant holds a record");
      if (!struct_type_named && content.kind() != Kind::object && content.kind() != Kind::array)
        return fail_type(content, "struct variant", ctx);
      if (!read_record(content, data, ctx, alternative_naming<T, I>())) return false;
    } else {
      if (!read_value(content, data, ctx)) return false;
    }
    variant_base(out).template emplace<I>(std::move(data));
    return true;
  }
}

template <class T, class Src>
bool read_external(const Src& src, T& out, Ctx& ctx) {
  const bool text = Src::kText && !ctx.content;
  if (src.kind() == Kind::string) {
    int index = find_alternative<T>(src.string());
    if (index < 0) {
      ctx.fail(unknown_variant(src.string(), alternative_tags<T>()));
      src.at_end(ctx);
      return false;
    }
    return with_alternative<T>(static_cast<std::size_t>(index), [&](auto I) {
      constexpr auto& alt = alternative_at<T, I>();
      if constexpr (alt.kind == AlternativeKind::unit) {
        variant_base(out).template emplace<I>();
        return true;
      } else {
        Unexpected unit;
        unit.what = Unexpected::What::unit_variant;
        return ctx.fail(invalid_type(
            unit, alt.kind == AlternativeKind::newtype ? "newtype variant" : "struct variant"));
      }
    });
  }
  if (src.kind() == Kind::object) {
    return read_single_key_object(src, ctx, [&](std::string_view key, const Src& child, std::size_t key_offset) {
      int index = find_alternative<T>(key);
      if (index < 0) {
        ctx.fail(unknown_variant(key, alternative_tags<T>()));
        child.locate_key(ctx, key_offset, false);
        return false;
      }
      return with_alternative<T>(static_cast<std::size_t>(index),
                                 [&](auto I) { return read_alternative_data<T, I>(child, out, ctx, text); });
    });
  }
  return fail_not_string_or_map(src, ctx);
}

template <class T, std::size_t I, class Members>
bool read_internal_content(const Members& members, T& out, Ctx& ctx) {
  constexpr auto& alt = alternative_at<T, I>();
  using A = AlternativeType<T, I>;
  if constexpr (alt.kind == AlternativeKind::unit) {
    variant_base(out).template emplace<I>();
    return true;
  } else {
    static_assert(Record<A>, "an internally tagged variant holds a record");
    A data{};
    ContentScope scope(ctx);
    bool ok;
    if constexpr (requires { members.size(); }) ok = read_record_array(members, data, ctx, alternative_naming<T, I>());
    else ok = read_record_object(members, data, ctx);
    if (!ok) return false;
    variant_base(out).template emplace<I>(std::move(data));
    return true;
  }
}

template <class T, class Src>
bool read_internal(const Src& src, T& out, Ctx& ctx) {
  constexpr auto& desc = UnionInfo<T>::desc;
  const std::string_view tag_key = desc.tagging.tag_key;
  if (src.kind() == Kind::object) {
    int index = -1;
    bool have_tag = false;
    std::vector<std::pair<std::string_view, Src>> rest;
    bool ok = src.each_member([&](std::string_view key, const Src& child, std::size_t key_offset) {
      if (key != tag_key) {
        rest.emplace_back(key, child);
        return true;
      }
      if (have_tag) {
        ctx.fail(duplicate_field(tag_key));
        child.locate_key(ctx, key_offset, true);
        return false;
      }
      have_tag = true;
      index = read_tag<T>(child, ctx);
      return index >= 0;
    });
    if (!ok) return false;
    if (!have_tag) {
      ctx.fail(missing_field(tag_key));
      src.at_end(ctx);
      return false;
    }
    MemberList<Src, Src> members(src, rest);
    return with_alternative<T>(static_cast<std::size_t>(index),
                               [&](auto I) { return read_internal_content<T, I>(members, out, ctx); });
  }
  if (src.kind() == Kind::array) {
    std::vector<Src> elements;
    src.each_element([&](const Src& element) {
      elements.push_back(element);
      return true;
    });
    if (elements.empty()) {
      ctx.fail(missing_field(tag_key));
      src.at_end(ctx);
      return false;
    }
    int index = read_tag<T>(elements.front(), ctx);
    if (index < 0) return false;
    elements.erase(elements.begin());
    ElementList<Src> rest(src, elements);
    return with_alternative<T>(static_cast<std::size_t>(index),
                               [&](auto I) { return read_internal_content<T, I>(rest, out, ctx); });
  }
  return fail_type(src, "internally tagged enum " + std::string(desc.name), ctx);
}

template <class T, class Src>
bool read_adjacent(const Src& src, T& out, Ctx& ctx) {
  constexpr auto& desc = UnionInfo<T>::desc;
  const std::string expecting = "adjacently tagged enum " + std::string(desc.name);
  const std::string_view tag_key = desc.tagging.tag_key;
  const std::string_view content_key = desc.tagging.content_key;
  const bool text = Src::kText && !ctx.content;
  int index = -1;
  bool have_tag = false;
  bool content_first = false;
  std::optional<Src> content;
  if (src.kind() == Kind::object) {
    bool ok = src.each_member([&](std::string_view key, const Src& child, std::size_t key_offset) {
      if (key == tag_key) {
        if (have_tag) {
          ctx.fail(duplicate_field(tag_key));
          child.locate_key(ctx, key_offset, true);
          return false;
        }
        have_tag = true;
        index = read_tag<T>(child, ctx);
        return index >= 0;
      }
      if (key == content_key) {
        if (content) {
          ctx.fail(duplicate_field(content_key));
          child.locate_key(ctx, key_offset, true);
          return false;
        }
        content = child;
        content_first = !have_tag;
      }
      return true;
    });
    if (!ok) return false;
    if (!have_tag) {
      ctx.fail(missing_field(tag_key));
      src.at_end(ctx);
      return false;
    }
  } else if (src.kind() == Kind::array) {
    std::vector<Src> elements;
    src.each_element([&](const Src& element) {
      elements.push_back(element);
      return true;
    });
    if (elements.empty()) {
      ctx.fail(invalid_length(0, expecting));
      src.at_end(ctx);
      return false;
    }
    index = read_tag<T>(elements[0], ctx);
    if (index < 0) return false;
    if (elements.size() < 2) {
      ctx.fail(invalid_length(1, expecting));
      src.at_end(ctx);
      return false;
    }
    if (elements.size() > 2) {
      if (text) {
        ctx.fail("trailing characters");
        elements[2].peek_start(ctx);
      } else {
        ctx.fail(invalid_length(elements.size(), "fewer elements in array"));
      }
      return false;
    }
    content = elements[1];
  } else {
    return fail_type(src, expecting, ctx);
  }
  return with_alternative<T>(static_cast<std::size_t>(index), [&](auto I) {
    constexpr auto& alt = alternative_at<T, I>();
    if constexpr (alt.kind == AlternativeKind::unit) {
      if (!content) {
        variant_base(out).template emplace<I>();
        return true;
      }
    }
    if (!content) {
      ctx.fail(missing_field(content_key));
      src.at_end(ctx);
      return false;
    }
    std::optional<ContentScope> scope;
    if (content_first) scope.emplace(ctx);
    return read_alternative_data<T, I>(*content, out, ctx, true);
  });
}

template <class T, class Src>
bool read_untagged(const Src& src, T& out, Ctx& ctx) {
  bool matched = [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto attempt = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      Ctx trial;
      trial.content = true;
      trial.depth = ctx.depth;
      trial.empty_object_units = ctx.empty_object_units;
      constexpr auto& alt = alternative_at<T, i>();
      if constexpr (alt.kind == AlternativeKind::unit) {
        if (src.kind() != Kind::null) return false;
        variant_base(out).template emplace<i>();
        return true;
      } else {
        AlternativeType<T, i> data{};
        bool ok;
        if constexpr (alt.kind == AlternativeKind::struct_variant) ok = read_record(src, data, trial, alternative_naming<T, i>());
        else ok = read_value(src, data, trial);
        if (ok) variant_base(out).template emplace<i>(std::move(data));
        return ok;
      }
    };
    return (attempt(std::integral_constant<std::size_t, I>{}) || ...);
  }(std::make_index_sequence<UnionInfo<T>::kCount>{});
  if (matched) return true;
  return ctx.fail(untagged_no_match(UnionInfo<T>::desc.name));
}

struct EmptyObjectUnitScope {
  Ctx& ctx;
  bool saved;
  EmptyObjectUnitScope(Ctx& c, bool allow) : ctx(c), saved(c.empty_object_units) { c.empty_object_units |= allow; }
  ~EmptyObjectUnitScope() { ctx.empty_object_units = saved; }
};

template <class T, class Src>
bool read_union(const Src& src, T& out, Ctx& ctx) {
  DepthGuard guard(ctx);
  if (guard.exceeded()) return ctx.fail("recursion limit exceeded");
  EmptyObjectUnitScope units(ctx, UnionInfo<T>::desc.tagging.empty_object_units);
  constexpr Tagging::Form form = UnionInfo<T>::desc.tagging.form;
  if constexpr (form == Tagging::Form::external) return read_external(src, out, ctx);
  else if constexpr (form == Tagging::Form::internal) return read_internal(src, out, ctx);
  else if constexpr (form == Tagging::Form::adjacent) return read_adjacent(src, out, ctx);
  else return read_untagged(src, out, ctx);
}

}  // namespace mirel::json::detail
