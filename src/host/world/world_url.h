// The world Hall of Fame server that `coilrush --submit` sends to without --server: a build
// setting (COILRUSH_WORLD_URL), by default the address coilrush-server takes on this
// machine, until a public server exists.
#pragma once

#include <string_view>

#ifndef COILRUSH_WORLD_URL
#define COILRUSH_WORLD_URL "http://127.0.0.1:8080/"
#endif
inline constexpr std::string_view DefaultWorldUrl = COILRUSH_WORLD_URL;
