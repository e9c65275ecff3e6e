#include <string>
#include <string_view>

#include "platform/shell.h"

namespace platform {

std::string commandArgument(const std::string& path) {
  std::string word = path.starts_with('-') ? ".\\" + path : path;
  // Characters PowerShell takes as themselves anywhere in a word.
  constexpr std::string_view plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./\\:-";
  if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
  // Inside single quotes PowerShell takes every character as itself but a
  // single quote, straight or curly, which is written twice.
  constexpr std::string_view curly[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
  std::string quoted = "'";
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '\'') {
      quoted += "''";
      continue;
    }
    bool doubled = false;
    for (std::string_view q : curly) {
      if (std::string_view(word).substr(i).starts_with(q)) {
        quoted += std::string(q) + std::string(q);
        i += q.size() - 1;
        doubled = true;
        break;
      }
    }
    if (!doubled) quoted += word[i];
  }
  return quoted + "'";
}

}  // namespace platform
