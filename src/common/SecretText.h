#pragma once
// A password kept in memory: its bytes are overwritten when it is replaced and when it goes, so
// that it does not linger in freed memory.

#include <string>
#include <string_view>

namespace qv {

// Overwrites the string's bytes, then empties it.
inline void WipeString(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

class SecretText final {
public:
    SecretText() = default;
    ~SecretText() { WipeString(text_); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void Assign(std::string_view text) {
        WipeString(text_);
        text_.reserve(text.size()); // no reallocation leaves a copy behind while appending
        text_.assign(text);
    }
    void Wipe() { WipeString(text_); }
    [[nodiscard]] const std::string& Text() const { return text_; }

private:
    std::string text_;
};

} // namespace qv
