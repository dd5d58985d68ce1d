// Number texts: the shortest decimal text (a minus sign for a negative value, no leading
// blanks or zeros), cut to a field's maximum length, its first characters kept.
#pragma once

#include <cstdint>
#include <string>

std::string NumberText(std::int64_t value, std::size_t maxLength);
