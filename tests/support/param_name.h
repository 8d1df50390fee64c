// Readable names for parameterised tests. gtest allows only letters, digits
// and '_' in them; a case without a name shows as its index, and CTest
// lists it with the bytes of its parameter.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

using namespace polyx;

// `text` with every run of other characters turned into one '_', without
// '_' at either end; "case" when nothing is left.
inline std::string param_name(const std::string &text) {
  std::string name;
  for (unsigned char c : text) {
    if (std::isalnum(c))
      name += char(c);
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "case" : name;
}

// The case's index, then its text with its signs spelt out: for raw input
// ("-1e50", "+5"), whose texts may read alike once cleaned.
inline std::string param_name(size_t index, const std::string &text) {
  std::string spelt;
  for (char c : text) {
    if (c == '-')
      spelt += " minus ";
    else if (c == '+')
      spelt += " plus ";
    else
      spelt += c;
  }
  return std::to_string(index) + "_" + param_name(spelt);
}
