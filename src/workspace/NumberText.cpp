/*
 * Reads whole and decimal numbers from user text: both trim blanks, drop one leading '+', and
 * accept only when std::from_chars consumes all that remains; a refused text leaves value
 * untouched.
 */
#include "NumberText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool ReadWholeNumber(const std::string& text, int& value) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  int result = 0;
  // A number past int's range comes back as result_out_of_range and is refused.
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), result);
  if (error != std::errc() || end != t.data() + t.size()) return false;
  value = result;
  return true;
}

bool ReadFloatNumber(const std::string& text, double& value) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  // A comma counts as the decimal point only when no '.' is present: "1,5" reads 1.5, while
  // "1,000.5" fails.
  if (t.find('.') == std::string::npos) std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return false;
  double result = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), result);
  // "inf" and "nan" parse but are refused here.
  if (error != std::errc() || end != t.data() + t.size() || !std::isfinite(result)) return false;
  value = result;
  return true;
}
