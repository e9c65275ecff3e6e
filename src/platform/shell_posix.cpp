#include <string>
#include <string_view>

#include "platform/shell.h"

namespace platform {

std::string commandArgument(const std::string& path) {
  std::string word = path.starts_with('-') ? "./" + path : path;
  // Characters sh takes as themselves anywhere in a word.
  constexpr std::string_view plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:,+@%=-";
  if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
  // Inside single quotes sh takes every byte as itself but the quote, which
  // ends the quotes, is given escaped, and opens them again.
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace platform
