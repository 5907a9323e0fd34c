#pragma once
// Machinery behind record.h; include record.h, not this file.
//
// One reader serves two sources: a Value (IPC arguments; objects in byte order of keys, no
// positions) and a TextDocument (stored text; text order, repeated keys, positions). Errors are
// positioned the way a streaming reader would report them: a scalar of the wrong type just after
// the scalar, a container of the wrong type at its first byte, a missing field or a short array
// just after the closing bracket, an unknown or repeated key just after the key. Values of tagged
// unions are buffered before their variant is known, so failures inside them carry no position of
// their own and take the position just after the enclosing value.

#include <algorithm>
#include <concepts>
#include <limits>

namespace mirel::json::detail {

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

struct Ctx {
  std::string message;
  std::size_t offset = kNoOffset;
  int depth = 0;
  bool content = false;  // inside a buffered value: no positions, "elements in sequence"
  bool empty_object_units = false;  // a variant without data also reads from `{}`

  bool fail(std::string text) {
    message = std::move(text);
    return false;
  }
  void locate(std::size_t at) {
    if (!content && offset == kNoOffset) offset = at;
  }
};

// ---- Sources ----------------------------------------------------------------------------------

class ValueSource {
 public:
  static constexpr bool kText = false;
  explicit ValueSource(const Value& value) : value_(&value) {}

  Kind kind() const { return kind_of(*value_); }
  bool boolean() const { return value_->get_ref<const bool&>(); }
  std::uint64_t unsigned_value() const {
    return value_->is_number_unsigned() ? value_->get_ref<const Value::number_unsigned_t&>()
                                        : static_cast<std::uint64_t>(value_->get_ref<const Value::number_integer_t&>());
  }
  std::int64_t signed_value() const { return value_->get_ref<const Value::number_integer_t&>(); }
  double float_value() const { return value_->get_ref<const Value::number_float_t&>(); }
  std::string_view string() const { return value_->get_ref<const std::string&>(); }
  std::size_t size() const { return value_->size(); }
  template <class F>
  bool each_element(F&& visit) const {
    for (const Value& element : value_->get_ref<const Value::array_t&>())
      if (!visit(ValueSource(element))) return false;
    return true;
  }
  // visit(key, child, offset just after the key and the whitespace behind it)
  template <class F>
  bool each_member(F&& visit) const {
    for (const auto& [key, child] : value_->get_ref<const Value::object_t&>())
      if (!visit(std::string_view(key), ValueSource(child), kNoOffset)) return false;
    return true;
  }
  Value to_value() const { return *value_; }

  void at_start(Ctx&) const {}
  void at_end(Ctx&) const {}
  void after_ws(Ctx&) const {}
  void peek_start(Ctx&) const {}
  void locate_key(Ctx&, std::size_t, bool) const {}

 private:
  const Value* value_;
};

class TextSource {
 public:
  static constexpr bool kText = true;
  TextSource(const TextDocument& doc, std::uint32_t index) : doc_(&doc), node_(&doc.node(index)) {}

  Kind kind() const { return node_->kind; }
  bool boolean() const { return node_->boolean; }
  std::uint64_t unsigned_value() const { return node_->unsigned_value; }
  std::int64_t signed_value() const { return node_->signed_value; }
  double float_value() const { return node_->float_value; }
  std::string_view string() const { return node_->text; }
  std::size_t size() const { return node_->child_count; }
  template <class F>
  bool each_element(F&& visit) const {
    for (std::uint32_t i = node_->first_child; i != TextNode::kNone; i = doc_->node(i).next_sibling)
      if (!visit(TextSource(*doc_, i))) return false;
    return true;
  }
  template <class F>
  bool each_member(F&& visit) const {
    for (std::uint32_t i = node_->first_child; i != TextNode::kNone; i = doc_->node(i).next_sibling) {
      const TextNode& child = doc_->node(i);
      if (!visit(std::string_view(child.key), TextSource(*doc_, i), doc_->skip_whitespace(child.key_end)))
        return false;
    }
    return true;
  }
  Value to_value() const { return doc_->to_value(static_cast<std::uint32_t>(node_ - &doc_->node(0))); }

  void at_start(Ctx& ctx) const { ctx.locate(node_->start); }
  void at_end(Ctx& ctx) const { ctx.locate(node_->end); }
  void after_ws(Ctx& ctx) const { ctx.locate(doc_->skip_whitespace(node_->end)); }
  void peek_start(Ctx& ctx) const { ctx.locate(std::min(node_->start + 1, doc_->text().size())); }
  // The key of this member: just after it, optionally also after the whitespace behind it.
  void locate_key(Ctx& ctx, std::size_t after_ws_offset, bool skip_ws) const {
    ctx.locate(skip_ws ? after_ws_offset : node_->key_end);
  }
  const TextDocument& doc() const { return *doc_; }
  const TextNode& node() const { return *node_; }

 private:
  const TextDocument* doc_;
  const TextNode* node_;
};

// Entries left over for a flattened record: an object source made of some members of another.
template <class Src, class Owner>
class MemberList {
 public:
  static constexpr bool kText = Src::kText;
  MemberList(const Owner& owner, const std::vector<std::pair<std::string_view, Src>>& members)
      : owner_(&owner), members_(&members) {}
  template <class F>
  bool each_member(F&& visit) const {
    for (const auto& [key, child] : *members_)
      if (!visit(key, child, kNoOffset)) return false;
    return true;
  }
  void at_end(Ctx& ctx) const { owner_->at_end(ctx); }

 private:
  const Owner* owner_;
  const std::vector<std::pair<std::string_view, Src>>* members_;
};

// The elements after an internal tag: an array source made of some elements of another.
template <class Src>
class ElementList {
 public:
  static constexpr bool kText = Src::kText;
  ElementList(const Src& owner, const std::vector<Src>& elements) : owner_(&owner), elements_(&elements) {}
  std::size_t size() const { return elements_->size(); }
  template <class F>
  bool each_element(F&& visit) const {
    for (const Src& element : *elements_)
      if (!visit(element)) return false;
    return true;
  }
  void at_end(Ctx& ctx) const { owner_->at_end(ctx); }

 private:
  const Src* owner_;
  const std::vector<Src>* elements_;
};

template <class Src>
Unexpected unexpected_of(const Src& src) {
  Unexpected u;
  switch (src.kind()) {
    case Kind::null: u.what = Unexpected::What::null; break;
    case Kind::boolean: u.what = Unexpected::What::boolean; u.boolean = src.boolean(); break;
    case Kind::unsigned_integer:
      u.what = Unexpected::What::unsigned_integer;
      u.unsigned_value = src.unsigned_value();
      break;
    case Kind::negative_integer:
      u.what = Unexpected::What::negative_integer;
      u.signed_value = src.signed_value();
      break;
    case Kind::floating: u.what = Unexpected::What::floating; u.float_value = src.float_value(); break;
    case Kind::string: u.what = Unexpected::What::string; u.string = src.string(); break;
    case Kind::array: u.what = Unexpected::What::sequence; break;
    case Kind::object: u.what = Unexpected::What::map; break;
  }
  return u;
}

inline bool is_container(Kind kind) { return kind == Kind::array || kind == Kind::object; }

// The value of a variant without data: null, or an empty object where the enclosing union allows it.
template <class Src>
bool is_unit_value(const Src& src, const Ctx& ctx) {
  return src.kind() == Kind::null || (ctx.empty_object_units && src.kind() == Kind::object && src.size() == 0);
}

template <class Src>
bool fail_type(const Src& src, std::string_view expected, Ctx& ctx) {
  ctx.fail(invalid_type(unexpected_of(src), expected));
  if (is_container(src.kind())) src.at_start(ctx); else src.at_end(ctx);
  return false;
}

template <class Src>
bool fail_value(const Src& src, std::string_view expected, Ctx& ctx) {
  ctx.fail(invalid_value(unexpected_of(src), expected));
  src.at_end(ctx);
  return false;
}

// Guards nesting of records, unions and containers of values built in code (text is bounded by
// the reader already).
struct DepthGuard {
  Ctx& ctx;
  explicit DepthGuard(Ctx& c) : ctx(c) { ++ctx.depth; }
  ~DepthGuard() { --ctx.depth; }
  bool exceeded() const { return ctx.depth > kMaxNestingDepth; }
};

// ---- Type traits ------------------------------------------------------------------------------

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_string_map : std::false_type {};
template <class T, class C, class A> struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept Record = requires(const T* p) { mirel_record_descriptor(p); };
template <class T>
concept Enum = std::is_enum_v<T> && requires(const T* p) { mirel_enum_descriptor(p); };
template <class T>
concept Union = requires(const T* p) { mirel_union_descriptor(p); };
template <class T>
concept Custom = requires(const Value& v, const T* p, const T& t) {
  { mirel_json_decode(v, p) } -> std::same_as<Result<T>>;
  { mirel_json_encode(t) } -> std::same_as<Value>;
};

template <class T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;
// Times in milliseconds that the program reports as 128-bit values; read from the u64 range.
template <class T>
constexpr bool kIsU128 = std::is_same_v<T, unsigned __int128>;

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  if constexpr (sizeof(T) == 1) return s ? "i8" : "u8";
  else if constexpr (sizeof(T) == 2) return s ? "i16" : "u16";
  else if constexpr (sizeof(T) == 4) return s ? "i32" : "u32";
  else return s ? "i64" : "u64";
}

// A member that `machine_word` may mark: an integer or an optional integer.
template <class M>
struct machine_word_integer {
  static constexpr bool value = kIsInteger<M>;
};
template <class M>
struct machine_word_integer<std::optional<M>> {
  static constexpr bool value = kIsInteger<M>;
};

// ---- Descriptors ------------------------------------------------------------------------------

template <class T, class... Fields>
struct RecordDescriptor {
  std::string_view name;
  bool deny_unknown_fields = false;
  std::tuple<Fields...> fields;
};

template <class X> struct is_field : std::false_type {};
template <class O, class M> struct is_field<Field<O, M>> : std::true_type {};

template <class T, class Arg>
constexpr auto field_tuple(const Arg& arg) {
  if constexpr (is_field<Arg>::value) {
    static_assert(std::is_same_v<typename Arg::owner_type, T> || std::is_base_of_v<typename Arg::owner_type, T>,
                  "field of another type");
    return std::tuple<Arg>(arg);
  } else {
    return std::tuple<>();
  }
}
template <class Arg>
constexpr bool option_deny(const Arg& arg) {
  if constexpr (std::is_same_v<Arg, RecordOption>) return arg.deny_unknown_fields;
  else return false;
}

template <class T, class Tuple>
struct RecordFromTuple;
template <class T, class... Fs>
struct RecordFromTuple<T, std::tuple<Fs...>> {
  using type = RecordDescriptor<T, Fs...>;
};

template <class T, class... Args>
constexpr auto make_record(std::string_view name, const Args&... args) {
  auto fields = std::tuple_cat(field_tuple<T>(args)...);
  using D = typename RecordFromTuple<T, decltype(fields)>::type;
  return D{name, (option_deny(args) || ... || false), fields};
}

// Flags that only some member types can carry.
template <class F>
constexpr bool flags_fit(const F& f) {
  using M = typename F::member_type;
  return (!f.flags.has(record_dsl::optional) || is_optional<M>::value) &&
         (!f.flags.has(record_dsl::machine_word) || machine_word_integer<M>::value);
}

template <class T>
struct RecordInfo {
  static constexpr auto desc = mirel_record_descriptor(static_cast<const T*>(nullptr));
  static constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(desc.fields)>;
  static constexpr bool kHasFlatten = std::apply(
      [](const auto&... f) { return (f.flags.has(record_dsl::flatten) || ... || false); }, desc.fields);
  static_assert(std::apply([](const auto&... f) { return (flags_fit(f) && ... && true); }, desc.fields),
                "a field marked optional must be a std::optional, one marked machine_word an integer or an "
                "optional integer");
};

template <class D, class F>
bool with_field(const D& d, std::size_t index, F&& f) {
  bool result = false;
  std::size_t i = 0;
  std::apply([&](const auto&... field) { (void)((i++ == index ? (result = f(field), true) : false) || ...); },
             d.fields);
  return result;
}

template <class D>
int find_field(const D& d, std::string_view key) {
  int found = -1;
  int i = 0;
  std::apply(
      [&](const auto&... field) {
        (void)((!field.flags.has(record_dsl::flatten) &&
                        (field.key == key || (!field.alias.empty() && field.alias == key))
                    ? (found = i, true)
                    : (++i, false)) ||
               ...);
      },
      d.fields);
  return found;
}

template <class D>
std::vector<std::string_view> field_keys(const D& d) {
  std::vector<std::string_view> keys;
  std::apply([&](const auto&... field) { (keys.push_back(field.key), ...); }, d.fields);
  return keys;
}

template <class E, std::size_t N>
struct EnumDescriptor {
  std::string_view name;
  std::array<EnumVariant<E>, N> variants;
  EnumOption option;
};

template <class E, class Arg>
constexpr void enum_option(EnumOption& option, const Arg& arg) {
  if constexpr (std::is_same_v<Arg, EnumOption>) option = arg;
}
template <class E, class Arg>
constexpr auto enum_variant_tuple(const Arg& arg) {
  if constexpr (std::is_same_v<Arg, EnumVariant<E>>) return std::tuple<EnumVariant<E>>(arg);
  else return std::tuple<>();
}

template <class E, class... Args>
constexpr auto make_enum(std::string_view name, const Args&... args) {
  auto variants = std::apply([](auto... v) { return std::array<EnumVariant<E>, sizeof...(v)>{v...}; },
                             std::tuple_cat(enum_variant_tuple<E>(args)...));
  EnumOption option;
  (enum_option<E>(option, args), ...);
  return EnumDescriptor<E, variants.size()>{name, variants, option};
}

template <class T>
struct EnumInfo {
  static constexpr auto desc = mirel_enum_descriptor(static_cast<const T*>(nullptr));
};

template <class... A>
std::variant<A...>& variant_base(std::variant<A...>& v) { return v; }
template <class... A>
const std::variant<A...>& variant_base(const std::variant<A...>& v) { return v; }

template <class T, class... Alts>
struct UnionDescriptor {
  std::string_view name;
  Tagging tagging;
  std::tuple<Alts...> alternatives;
};

template <class T, class... Alts>
constexpr auto make_union(std::string_view name, Tagging tagging, const Alts&... alts) {
  using V = std::remove_cvref_t<decltype(variant_base(std::declval<T&>()))>;
  static_assert(std::variant_size_v<V> == sizeof...(Alts), "one alternative per variant type");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_assert((std::is_same_v<std::variant_alternative_t<I, V>,
                                  typename std::tuple_element_t<I, std::tuple<Alts...>>::type> && ...),
                  "alternatives in the variant's order");
  }(std::index_sequence_for<Alts...>{});
  return UnionDescriptor<T, Alts...>{name, tagging, std::tuple<Alts...>(alts...)};
}

template <class T>
struct UnionInfo {
  static constexpr auto desc = mirel_union_descriptor(static_cast<const T*>(nullptr));
  using variant_type = std::remove_cvref_t<decltype(variant_base(std::declval<T&>()))>;
  static constexpr std::size_t kCount = std::variant_size_v<variant_type>;
};

// ---- Reading ----------------------------------------------------------------------------------

template <class T, class Src>
bool read_value(const Src& src, T& out, Ctx& ctx);

template <class T, class Src>
bool read_integer(const Src& src, T& out, Ctx& ctx, std::string_view expected) {
  switch (src.kind()) {
    case Kind::unsigned_integer: {
      std::uint64_t v = src.unsigned_value();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail_value(src, expected, ctx);
      out = static_cast<T>(v);
      return true;
    }
    case Kind::negative_integer: {
      std::int64_t v = src.signed_value();
      if constexpr (std::is_unsigned_v<T>) {
        return fail_value(src, expected, ctx);
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return fail_value(src, expected, ctx);
        out = static_cast<T>(v);
        return true;
      }
    }
    default: return fail_type(src, expected, ctx);
  }
}

// Names a record in errors: "struct X" or, for a struct variant, "struct variant U::V".
struct Naming {
  std::string_view prefix;  // "struct " or "struct variant "
  std::string_view name;
  std::string_view variant;
  std::string text() const {
    std::string t(prefix);
    t += name;
    if (!variant.empty()) {
      t += "::";
      t += variant;
    }
    return t;
  }
};

template <class F, class T, class Src>
bool read_field(const F& field, const Src& child, T& out, Ctx& ctx) {
  using M = typename F::member_type;
  M& member = out.*(field.member);
  if constexpr (kIsInteger<M>) {
    if (field.flags.has(record_dsl::machine_word))
      return read_integer(child, member, ctx, std::is_signed_v<M> ? "isize" : "usize");
  } else if constexpr (is_optional<M>::value && machine_word_integer<M>::value) {
    if (field.flags.has(record_dsl::machine_word)) {
      using I = typename M::value_type;
      if (child.kind() == Kind::null) {
        member.reset();
        return true;
      }
      I value{};
      if (!read_integer(child, value, ctx, std::is_signed_v<I> ? "isize" : "usize")) return false;
      member = value;
      return true;
    }
  }
  return read_value(child, member, ctx);
}

template <class T, class Obj>
bool read_record_object(const Obj& obj, T& out, Ctx& ctx);

template <std::size_t I, class T, class Obj, class Src>
bool finish_field(const Obj& obj, T& out, Ctx& ctx, const std::vector<std::pair<std::string_view, Src>>& rest) {
  constexpr auto& field = std::get<I>(RecordInfo<T>::desc.fields);
  using M = typename std::remove_cvref_t<decltype(field)>::member_type;
  if constexpr (field.flags.has(record_dsl::flatten)) {
    static_assert(Record<M>, "only a record can be flattened");
    MemberList<Src, Obj> members(obj, rest);
    return read_record_object(members, out.*(field.member), ctx);
  } else if constexpr (is_optional<M>::value) {
    if constexpr (!field.flags.has(record_dsl::with_default)) out.*(field.member) = std::nullopt;
    return true;
  } else if constexpr (field.flags.has(record_dsl::with_default)) {
    return true;
  } else {
    ctx.fail(missing_field(field.key));
    obj.at_end(ctx);
    return false;
  }
}

template <class T, class Obj>
bool read_record_object(const Obj& obj, T& out, Ctx& ctx) {
  using Info = RecordInfo<T>;
  constexpr std::size_t n = Info::kFieldCount;
  using Src = std::conditional_t<Obj::kText, TextSource, ValueSource>;
  std::array<bool, n> seen{};
  std::vector<std::pair<std::string_view, Src>> rest;
  bool ok = obj.each_member([&](std::string_view key, const Src& child, std::size_t key_offset) {
    int index = find_field(Info::desc, key);
    if (index < 0) {
      if constexpr (Info::kHasFlatten) {
        rest.emplace_back(key, child);
        return true;
      }
      if (!Info::desc.deny_unknown_fields) return true;
      ctx.fail(unknown_field(key, field_keys(Info::desc)));
      child.locate_key(ctx, key_offset, true);
      return false;
    }
    const auto slot = static_cast<std::size_t>(index);
    if (seen[slot]) {
      with_field(Info::desc, slot, [&](const auto& f) { return ctx.fail(duplicate_field(f.key)); });
      child.locate_key(ctx, key_offset, true);
      return false;
    }
    seen[slot] = true;
    if (with_field(Info::desc, slot, [&](const auto& f) { return read_field(f, child, out, ctx); })) return true;
    child.after_ws(ctx);
    return false;
  });
  if (!ok) return false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((seen[I] || finish_field<I>(obj, out, ctx, rest)) && ...);
  }(std::make_index_sequence<n>{});
}

template <class T, class Arr>
bool read_record_array(const Arr& arr, T& out, Ctx& ctx, const Naming& naming) {
  using Info = RecordInfo<T>;
  constexpr std::size_t n = Info::kFieldCount;
  std::size_t given = 0;
  const std::size_t length = arr.size();
  bool ok = arr.each_element([&](const auto& element) {
    if (given == n) {
      if (ctx.content) {
        ctx.fail(invalid_length(length, elements_in_sequence(n)));
      } else if constexpr (Arr::kText) {
        ctx.fail("trailing characters");
        element.peek_start(ctx);
      } else {
        ctx.fail(invalid_length(length, "fewer elements in array"));
      }
      return false;
    }
    if (with_field(Info::desc, given, [&](const auto& f) { return read_field(f, element, out, ctx); })) {
      ++given;
      return true;
    }
    element.after_ws(ctx);
    return false;
  });
  if (!ok) return false;
  for (std::size_t i = given; i < n; ++i) {
    bool defaulted = with_field(Info::desc, i, [](const auto& f) {
      return f.flags.has(record_dsl::with_default) && !f.flags.has(record_dsl::positional_required);
    });
    if (!defaulted) {
      ctx.fail(invalid_length(i, struct_with_elements(naming.text(), n)));
      arr.at_end(ctx);
      return false;
    }
  }
  return true;
}

template <class T, class Src>
bool read_record(const Src& src, T& out, Ctx& ctx, const Naming& naming) {
  DepthGuard guard(ctx);
  if (guard.exceeded()) return ctx.fail("recursion limit exceeded");
  switch (src.kind()) {
    case Kind::object: return read_record_object(src, out, ctx);
    case Kind::array:
      if constexpr (!RecordInfo<T>::kHasFlatten) return read_record_array(src, out, ctx, naming);
      [[fallthrough]];
    default: return fail_type(src, naming.text(), ctx);
  }
}

// ---- Enumerations of plain names ----------------------------------------------------------------

template <class Desc>
std::vector<std::string_view> variant_names(const Desc& d) {
  std::vector<std::string_view> names;
  for (const auto& v : d.variants) names.push_back(v.name);
  return names;
}

template <class E>
const EnumVariant<E>* find_variant(std::string_view name) {
  for (const auto& v : EnumInfo<E>::desc.variants)
    if (v.name == name) return &v;
  return nullptr;
}

// The one-key object form shared by enumerations and externally tagged unions; `on_variant`
// reads the member. From text the key is taken first and anything after its value is refused as
// "expected value"; a value must hold exactly one key.
template <class Src, class F>
bool read_single_key_object(const Src& src, Ctx& ctx, F&& on_variant) {
  const bool text = Src::kText && !ctx.content;
  if (!text && src.size() != 1) {
    Unexpected map;
    map.what = Unexpected::What::map;
    return ctx.fail(invalid_value(map, "map with a single key"));
  }
  bool first = true;
  bool ok = true;
  std::size_t after_first = kNoOffset;
  src.each_member([&](std::string_view key, const Src& child, std::size_t key_offset) {
    if (!first) {
      ctx.fail("expected value");
      ctx.locate(after_first);
      return ok = false;
    }
    first = false;
    if constexpr (Src::kText) after_first = child.doc().skip_whitespace(child.node().end);
    return ok = on_variant(key, child, key_offset);
  });
  if (ok && first) {
    ctx.fail("expected value");
    if constexpr (Src::kText) {
      const auto& doc = src.doc();
      ctx.locate(std::min(doc.skip_whitespace(src.node().start + 1) + 1, doc.text().size()));
    }
    return false;
  }
  return ok;
}

// Neither a string nor an object where an enumeration was expected.
template <class Src>
bool fail_not_string_or_map(const Src& src, Ctx& ctx) {
  if (Src::kText && !ctx.content) {
    ctx.fail("expected value");
    src.peek_start(ctx);
    return false;
  }
  return fail_type(src, "string or map", ctx);
}

template <class E, class Src>
bool read_enum(const Src& src, E& out, Ctx& ctx) {
  constexpr auto& desc = EnumInfo<E>::desc;
  if (src.kind() == Kind::string) {
    const auto* v = find_variant<E>(src.string());
    if (!v) {
      ctx.fail(unknown_variant(src.string(), variant_names(desc)));
      src.at_end(ctx);
      return false;
    }
    out = v->value;
    return true;
  }
  if (src.kind() == Kind::object) {
    return read_single_key_object(src, ctx, [&](std::string_view key, const Src& child, std::size_t key_offset) {
      const auto* v = find_variant<E>(key);
      if (!v) {
        ctx.fail(unknown_variant(key, variant_names(desc)));
        child.locate_key(ctx, key_offset, false);
        return false;
      }
      if (!is_unit_value(child, ctx)) return fail_type(child, desc.option.unit_expected, ctx);
      out = v->value;
      return true;
    });
  }
  return fail_not_string_or_map(src, ctx);
}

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
constexpr const auto& alternative_at() { return std::get<I>(UnionInfo<T>::desc.alternatives); }
template <class T, std::size_t I>
using AlternativeType = std::variant_alternative_t<I, typename UnionInfo<T>::variant_type>;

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

// ---- Any value ----------------------------------------------------------------------------------

template <class T, class Src>
bool read_value(const Src& src, T& out, Ctx& ctx) {
  if constexpr (std::is_same_v<T, bool>) {
    if (src.kind() != Kind::boolean) return fail_type(src, "a boolean", ctx);
    out = src.boolean();
    return true;
  } else if constexpr (kIsInteger<T>) {
    return read_integer(src, out, ctx, integer_name<T>());
  } else if constexpr (kIsU128<T>) {
    std::uint64_t value = 0;
    if (!read_integer(src, value, ctx, "u128")) return false;
    out = value;
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    switch (src.kind()) {
      case Kind::unsigned_integer: out = static_cast<T>(src.unsigned_value()); return true;
      case Kind::negative_integer: out = static_cast<T>(src.signed_value()); return true;
      case Kind::floating: out = static_cast<T>(src.float_value()); return true;
      default: return fail_type(src, sizeof(T) == 4 ? "f32" : "f64", ctx);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (src.kind() != Kind::string) return fail_type(src, "a string", ctx);
    out.assign(src.string());
    return true;
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    if (src.kind() != Kind::array) return fail_type(src, "a sequence", ctx);
    out.clear();
    out.reserve(src.size());
    return src.each_element([&](const Src& element) {
      std::uint16_t unit = 0;
      if (!read_integer(element, unit, ctx, "u16")) return false;
      out.push_back(static_cast<char16_t>(unit));
      return true;
    });
  } else if constexpr (std::is_same_v<T, Value>) {
    out = src.to_value();
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (src.kind() == Kind::null) {
      out.reset();
      return true;
    }
    typename T::value_type inner{};
    if (!read_value(src, inner, ctx)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (is_vector<T>::value) {
    if (src.kind() != Kind::array) return fail_type(src, "a sequence", ctx);
    DepthGuard guard(ctx);
    if (guard.exceeded()) return ctx.fail("recursion limit exceeded");
    out.clear();
    out.reserve(src.size());
    return src.each_element([&](const Src& element) {
      typename T::value_type item{};
      if (!read_value(element, item, ctx)) {
        element.after_ws(ctx);
        return false;
      }
      out.push_back(std::move(item));
      return true;
    });
  } else if constexpr (is_string_map<T>::value) {
    if (src.kind() != Kind::object) return fail_type(src, "a map", ctx);
    DepthGuard guard(ctx);
    if (guard.exceeded()) return ctx.fail("recursion limit exceeded");
    out.clear();
    return src.each_member([&](std::string_view key, const Src& child, std::size_t) {
      typename T::mapped_type item{};
      if (!read_value(child, item, ctx)) {
        child.after_ws(ctx);
        return false;
      }
      out.insert_or_assign(std::string(key), std::move(item));
      return true;
    });
  } else if constexpr (Record<T>) {
    return read_record(src, out, ctx, Naming{"struct ", RecordInfo<T>::desc.name, {}});
  } else if constexpr (Enum<T>) {
    return read_enum(src, out, ctx);
  } else if constexpr (Union<T>) {
    return read_union(src, out, ctx);
  } else if constexpr (Custom<T>) {
    Result<T> decoded = mirel_json_decode(src.to_value(), static_cast<const T*>(nullptr));
    if (!decoded.ok()) return ctx.fail(decoded.error().message);
    out = std::move(decoded).value();
    return true;
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare it with MIREL_RECORD/MIREL_ENUM/MIREL_UNION");
  }
}

// ---- Writing ------------------------------------------------------------------------------------

// Builds a Value through the same calls as Writer.
class ValueBuilder {
 public:
  void null() { slot() = nullptr; }
  void boolean(bool v) { slot() = v; }
  void unsigned_integer(std::uint64_t v) { slot() = v; }
  // A value holds integers up to 64 bits; a larger one becomes the nearest double.
  void unsigned_integer128(unsigned __int128 v) {
    if ((v >> 64) == 0) slot() = static_cast<std::uint64_t>(v);
    else slot() = static_cast<double>(v);
  }
  void signed_integer(std::int64_t v) {
    if (v >= 0) slot() = static_cast<std::uint64_t>(v);
    else slot() = v;
  }
  void floating(double v) {
    if (v == v && v - v == 0) slot() = v;
    else slot() = nullptr;
  }
  void string(std::string_view v) { slot() = std::string(v); }
  void begin_object() { open(Value::object()); }
  void key(std::string_view k) { key_.assign(k); }
  void end_object() { stack_.pop_back(); }
  void begin_array() { open(Value::array()); }
  void end_array() { stack_.pop_back(); }
  void value(const Value& v) { slot() = v; }
  Value take() { return std::move(root_); }

 private:
  void open(Value empty) {
    Value& target = slot();
    target = std::move(empty);
    stack_.push_back(&target);
  }
  Value& slot() {
    if (stack_.empty()) return root_;
    Value& top = *stack_.back();
    if (top.is_array()) {
      auto& array = top.get_ref<Value::array_t&>();
      array.emplace_back();
      return array.back();
    }
    return top.get_ref<Value::object_t&>()[key_];
  }

  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
};

template <class Out, class T>
void write_value(Out& out, const T& value);

template <class M>
bool is_empty_member(const M& m) {
  if constexpr (is_optional<M>::value) return !m.has_value();
  else if constexpr (requires { m.empty(); }) return m.empty();
  else return false;
}

template <class Out, class T>
void write_record_fields(Out& out, const T& value) {
  using Info = RecordInfo<T>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&](auto index) {
      constexpr auto& field = std::get<decltype(index)::value>(Info::desc.fields);
      using M = typename std::remove_cvref_t<decltype(field)>::member_type;
      const M& member = value.*(field.member);
      if constexpr (field.flags.has(record_dsl::flatten)) {
        write_record_fields(out, member);
        return;
      } else {
        if constexpr (field.flags.has(record_dsl::omit_if_none) && is_optional<M>::value) {
          if (!member.has_value()) return;
        }
        if constexpr (field.flags.has(record_dsl::omit_if_empty)) {
          if (is_empty_member(member)) return;
        }
        if constexpr (field.flags.has(record_dsl::omit_if_default)) {
          static const T defaults{};
          if (member == defaults.*(field.member)) return;
        }
        out.key(field.key);
        write_value(out, member);
      }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
    (void)one;
  }(std::make_index_sequence<Info::kFieldCount>{});
}

template <class Out, class T>
void write_union(Out& out, const T& value) {
  constexpr auto& desc = UnionInfo<T>::desc;
  const auto& var = variant_base(value);
  if (var.valueless_by_exception()) {
    out.null();
    return;
  }
  with_alternative<T>(var.index(), [&](auto index) {
    constexpr std::size_t i = decltype(index)::value;
    constexpr auto& alt = alternative_at<T, i>();
    constexpr bool unit = alt.kind == AlternativeKind::unit;
    const auto& data = std::get<i>(var);
    constexpr Tagging::Form form = desc.tagging.form;
    if constexpr (form == Tagging::Form::external) {
      if constexpr (unit) {
        out.string(alt.tag);
      } else {
        out.begin_object();
        out.key(alt.tag);
        write_value(out, data);
        out.end_object();
      }
    } else if constexpr (form == Tagging::Form::internal) {
      out.begin_object();
      out.key(desc.tagging.tag_key);
      out.string(alt.tag);
      if constexpr (!unit) write_record_fields(out, data);
      out.end_object();
    } else if constexpr (form == Tagging::Form::adjacent) {
      out.begin_object();
      out.key(desc.tagging.tag_key);
      out.string(alt.tag);
      if constexpr (!unit) {
        out.key(desc.tagging.content_key);
        write_value(out, data);
      }
      out.end_object();
    } else {
      if constexpr (unit) out.null();
      else write_value(out, data);
    }
    return true;
  });
}

template <class Out, class T>
void write_value(Out& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (kIsInteger<T>) {
    if constexpr (std::is_signed_v<T>) out.signed_integer(value);
    else out.unsigned_integer(value);
  } else if constexpr (kIsU128<T>) {
    out.unsigned_integer128(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    out.floating(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    out.begin_array();
    for (char16_t unit : value) out.unsigned_integer(static_cast<std::uint16_t>(unit));
    out.end_array();
  } else if constexpr (std::is_same_v<T, Value>) {
    out.value(value);
  } else if constexpr (is_optional<T>::value) {
    if (value) write_value(out, *value);
    else out.null();
  } else if constexpr (is_vector<T>::value) {
    out.begin_array();
    for (const auto& item : value) write_value(out, static_cast<const typename T::value_type&>(item));
    out.end_array();
  } else if constexpr (is_string_map<T>::value) {
    out.begin_object();
    for (const auto& [key, item] : value) {
      out.key(key);
      write_value(out, item);
    }
    out.end_object();
  } else if constexpr (Record<T>) {
    out.begin_object();
    write_record_fields(out, value);
    out.end_object();
  } else if constexpr (Enum<T>) {
    for (const auto& v : EnumInfo<T>::desc.variants) {
      if (v.value == value) {
        out.string(v.name);
        return;
      }
    }
    out.null();
  } else if constexpr (Union<T>) {
    write_union(out, value);
  } else if constexpr (Custom<T>) {
    out.value(mirel_json_encode(value));
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare it with MIREL_RECORD/MIREL_ENUM/MIREL_UNION");
  }
}

}  // namespace mirel::json::detail

namespace mirel::json {

template <class T>
Result<T> decode(const Value& value) {
  T out{};
  detail::Ctx ctx;
  if (!detail::read_value(detail::ValueSource(value), out, ctx)) return fail(std::move(ctx.message));
  return out;
}

template <class T>
Result<T> decode(const TextDocument& document, std::uint32_t node) {
  T out{};
  detail::Ctx ctx;
  if (!detail::read_value(detail::TextSource(document, node), out, ctx)) {
    std::string message = std::move(ctx.message);
    if (ctx.offset != detail::kNoOffset) message += position_suffix(document.text(), ctx.offset);
    return fail(std::move(message));
  }
  return out;
}

template <class T>
Result<T> decode_text(std::string_view text) {
  Result<TextDocument> document = TextDocument::parse(text);
  if (!document.ok()) return document.failure();
  return decode<T>(*document, document->root());
}

template <class T>
Value encode(const T& value) {
  detail::ValueBuilder builder;
  detail::write_value(builder, value);
  return builder.take();
}

template <class T>
void encode_to(Writer& writer, const T& value) {
  detail::write_value(writer, value);
}

template <class T>
std::string encode_compact(const T& value) {
  std::string out;
  Writer writer(out, Writer::Style::compact);
  detail::write_value(writer, value);
  return out;
}

template <class T>
std::string encode_pretty(const T& value) {
  std::string out;
  Writer writer(out, Writer::Style::pretty);
  detail::write_value(writer, value);
  return out;
}

}  // namespace mirel::json
