// coilrush-server's configuration file, for an operator who runs it as a service. It holds
// the same options as the command line, one a line, by their long names without the
// dashes:
//
//   # a comment, and blank lines, are passed over
//   listen = 127.0.0.1:8080
//   trusted-proxy = 127.0.0.1,::1
//
// --config FILE reads it; what the command line gives itself wins over the file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ConfigSetting {
  std::string argument;  // as the command line would give it: --name=value
  std::string name;      // --name
  int line = 0;
};

// The file's settings in their order; false with `error` ("FILE:LINE: what is wrong", or
// why the file cannot be read). A name given twice, `config` itself, an empty value and
// control characters are refused; the file may hold at most 64 KiB.
bool ReadServerConfig(const std::string& path, std::vector<ConfigSetting>& settings,
                      std::string& error);

// The value of --config on the command line (--config FILE or --config=FILE), or empty.
std::string ConfigFileArgument(std::span<const std::string_view> args);

// The arguments to parse: the file's settings the command line does not give, then the
// command line.
std::vector<std::string> MergeServerArguments(const std::vector<ConfigSetting>& settings,
                                              std::span<const std::string_view> args);

// An error of parsing the merged arguments, named by the line of the file it came from
// when it did ("FILE:LINE: --name needs ..."); the error itself otherwise.
std::string ConfigError(const std::string& path, const std::vector<ConfigSetting>& settings,
                        const std::string& error);
