#pragma once
// The members of a JSON object: one contiguous array of (key, value) pairs kept in ascending byte
// order of the keys, so lookups are binary searches and a whole object is two allocations (its
// header and its array) instead of one per member.
//
// It offers what nlohmann::basic_json asks of its object type (the std::map interface it uses).
// Unlike std::map, adding or removing a member moves the members after it: a reference or iterator
// to a member is invalidated by any insertion into or erasure from the same object.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirel::json::storage {

template <class Key, class T, class IgnoredLess = std::less<>, class IgnoredAllocator = void>
class SortedMembers {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<Key, T>;
  using key_compare = std::less<>;
  using Container = std::vector<value_type>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;

  SortedMembers() = default;
  template <class It>
  SortedMembers(It first, It last) {
    insert(first, last);
  }
  SortedMembers(std::initializer_list<value_type> init) { insert(init.begin(), init.end()); }

  // Takes members in any order; a repeated key keeps its last occurrence (the reader's rule for
  // repeated keys). Sorting once keeps reading an object linear in its size times log.
  static SortedMembers from_unsorted(Container&& members) {
    SortedMembers result;
    result.members_ = std::move(members);
    auto& m = result.members_;
    const auto by_key = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (std::adjacent_find(m.begin(), m.end(), [](const value_type& a, const value_type& b) {
          return !(a.first < b.first);
        }) == m.end())
      return result;
    std::stable_sort(m.begin(), m.end(), by_key);
    // Among equal keys the last one read wins: keep the last of each run.
    auto out = m.begin();
    for (auto it = m.begin(); it != m.end();) {
      auto next = it + 1;
      while (next != m.end() && next->first == it->first) ++next;
      if (out != next - 1) *out = std::move(*(next - 1));
      ++out;
      it = next;
    }
    m.erase(out, m.end());
    return result;
  }

  iterator begin() noexcept { return members_.begin(); }
  iterator end() noexcept { return members_.end(); }
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator end() const noexcept { return members_.end(); }
  const_iterator cbegin() const noexcept { return members_.cbegin(); }
  const_iterator cend() const noexcept { return members_.cend(); }
  bool empty() const noexcept { return members_.empty(); }
  size_type size() const noexcept { return members_.size(); }
  size_type max_size() const noexcept { return members_.max_size(); }
  void clear() noexcept { members_.clear(); }
  void reserve(size_type n) { members_.reserve(n); }

  template <class K>
  iterator lower_bound(const K& key) {
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const value_type& member, const K& k) { return key_compare{}(member.first, k); });
  }
  template <class K>
  const_iterator lower_bound(const K& key) const {
    return const_cast<SortedMembers*>(this)->lower_bound(key);
  }
  template <class K>
  iterator find(const K& key) {
    auto it = lower_bound(key);
    return it != members_.end() && !key_compare{}(key, it->first) ? it : members_.end();
  }
  template <class K>
  const_iterator find(const K& key) const {
    return const_cast<SortedMembers*>(this)->find(key);
  }
  template <class K>
  size_type count(const K& key) const {
    return find(key) == end() ? 0 : 1;
  }
  template <class K>
  bool contains(const K& key) const {
    return find(key) != end();
  }

  template <class K>
  T& at(const K& key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K>
  const T& at(const K& key) const {
    return const_cast<SortedMembers*>(this)->at(key);
  }

  // Adds the member unless the key is present (then nothing changes), as std::map::emplace.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    auto it = lower_bound(key);
    if (it != members_.end() && !key_compare{}(key, it->first)) return {it, false};
    it = members_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return {it, true};
  }
  std::pair<iterator, bool> insert(const value_type& member) { return emplace(member.first, member.second); }
  std::pair<iterator, bool> insert(value_type&& member) {
    return emplace(std::move(member.first), std::move(member.second));
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }

  iterator erase(const_iterator pos) { return members_.erase(pos); }
  iterator erase(iterator pos) { return members_.erase(pos); }
  iterator erase(const_iterator first, const_iterator last) { return members_.erase(first, last); }
  template <class K, std::enable_if_t<!std::is_convertible_v<K, const_iterator> && !std::is_convertible_v<K, iterator>, int> = 0>
  size_type erase(const K& key) {
    auto it = find(key);
    if (it == end()) return 0;
    members_.erase(it);
    return 1;
  }

  void swap(SortedMembers& other) noexcept { members_.swap(other.members_); }

  friend bool operator==(const SortedMembers& a, const SortedMembers& b) { return a.members_ == b.members_; }
  friend bool operator<(const SortedMembers& a, const SortedMembers& b) { return a.members_ < b.members_; }
  friend auto operator<=>(const SortedMembers& a, const SortedMembers& b) { return a.members_ <=> b.members_; }

 private:
  Container members_;
};

}  // namespace mirel::json::storage
