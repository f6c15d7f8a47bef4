// ShortString: the length-prefixed string both programs use for labels,
// paths, masks and the configuration record.
//
// Owns: the stored form (one length byte, then exactly N character bytes,
// nothing on the heap) and the position rules of piece, insert and delete.
// Leaves to callers: what the characters mean.
//
// Positions count from 1. Assigning a longer value keeps its first N
// characters; a concatenation is cut to 255 characters. Taking a piece from a
// position before 1 starts at 1, from a position past the end gives an empty
// piece; inserting past the end appends; deleting at a position of 0 or below,
// or past the end, changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace orlax {

template <int N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a ShortString holds 1 to 255 characters");
  static constexpr int kCapacity = N;

  std::uint8_t length = 0;
  char chars[N] = {};

  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { assign(text); }  // NOLINT: converts like the language's strings
  // (Laid out by hand: the formatter of this release breaks requires-clauses.)
  // clang-format off
  // Anything that reads as characters (a literal, a std::string) converts too.
  template <typename Text>
    requires(std::is_convertible_v<const Text&, std::string_view> && !std::is_same_v<Text, std::string_view>)
  constexpr ShortString(const Text& text) {  // NOLINT
    assign(std::string_view(text));
  }
  template <int M>
  constexpr ShortString(const ShortString<M>& other) { assign(other.view()); }  // NOLINT

  template <typename Text>
    requires std::is_convertible_v<const Text&, std::string_view>
  constexpr ShortString& operator=(const Text& text) {
    assign(std::string_view(text));
    return *this;
  }
  // clang-format on
  template <int M>
  constexpr ShortString& operator=(const ShortString<M>& other) {
    assign(other.view());
    return *this;
  }

  // Keeps the first N characters of text.
  constexpr void assign(std::string_view text) {
    std::size_t n = text.size() < static_cast<std::size_t>(N) ? text.size() : static_cast<std::size_t>(N);
    for (std::size_t i = 0; i < n; ++i) chars[i] = text[i];
    length = static_cast<std::uint8_t>(n);
  }

  constexpr std::string_view view() const { return std::string_view(chars, length); }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  constexpr int size() const { return length; }
  constexpr bool empty() const { return length == 0; }

  // The character at 1-based position pos; pos must lie in 1..length.
  constexpr char at(int pos) const { return chars[pos - 1]; }
  constexpr char& at(int pos) { return chars[pos - 1]; }

  friend constexpr bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
  friend constexpr bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  // A literal on the right: without this, `s == "abc"` is ambiguous between
  // the two above.
  friend constexpr bool operator==(const ShortString& a, const char* b) { return a.view() == std::string_view(b); }
};

// Concatenation of any number of pieces, cut to 255 characters.
template <typename... Pieces>
constexpr ShortString<255> Concat(std::string_view first, Pieces... rest) {
  ShortString<255> out;
  std::string_view pieces[] = {first, std::string_view(rest)...};
  int n = 0;
  for (std::string_view piece : pieces) {
    for (char c : piece) {
      if (n == 255) break;
      out.chars[n++] = c;
    }
  }
  out.length = static_cast<std::uint8_t>(n);
  return out;
}

// The piece of count characters from 1-based position pos. A position before
// 1 starts at 1; a position past the end, or a count of 0 or below, gives an
// empty piece; a count running past the end stops at the end.
constexpr ShortString<255> Copy(std::string_view s, int pos, int count) {
  int len = static_cast<int>(s.size() < 255 ? s.size() : 255);
  if (pos < 1) pos = 1;
  if (pos > len || count <= 0) return {};
  if (count > len - pos + 1) count = len - pos + 1;
  return ShortString<255>(s.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(count)));
}

// Inserts source into s before 1-based position pos; a position before 1
// inserts at the front, one past the end appends. The result is cut to N.
template <int N>
constexpr void Insert(std::string_view source, ShortString<N>& s, int pos) {
  if (pos < 1) pos = 1;
  if (pos > s.length + 1) pos = s.length + 1;
  ShortString<255> joined = Concat(Copy(s.view(), 1, pos - 1).view(), source, Copy(s.view(), pos, 255).view());
  s = joined.view();
}

// Deletes count characters of s from 1-based position pos. A position of 0 or
// below, past the end, or a count of 0 or below changes nothing.
template <int N>
constexpr void Delete(ShortString<N>& s, int pos, int count) {
  if (pos < 1 || pos > s.length || count <= 0) return;
  if (count > s.length - pos + 1) count = s.length - pos + 1;
  for (int i = pos - 1; i + count < s.length; ++i) s.chars[i] = s.chars[i + count];
  s.length = static_cast<std::uint8_t>(s.length - count);
}

// The upper-case form of an ASCII letter; every other byte stays as it is.
constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace orlax
