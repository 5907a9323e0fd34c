#pragma once
// A text that holds a secret: its bytes are overwritten with zeros before the memory is
// released, on destruction and on replacement, in every copy. It has no stream or format
// support, so it cannot slip into a log line by accident; `reveal` is the one way to read it.

#include <string>
#include <string_view>

namespace mirel::managed_ai {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      text_.swap(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  std::string_view reveal() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const SecretText& a, const SecretText& b) { return a.text_ == b.text_; }

 private:
  // Zeroes the whole buffer, spare capacity included, then empties the text.
  void wipe() noexcept;

  std::string text_;
};

}  // namespace mirel::managed_ai
