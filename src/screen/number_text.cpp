/*
 * Formats a number for a fixed-width field: 123456 cut to 5 characters becomes 12345.
 */
#include "screen/number_text.h"

std::string NumberText(std::int64_t value, std::size_t maxLength) {
  std::string text = std::to_string(value);
  if (text.size() > maxLength) text.resize(maxLength);
  return text;
}
