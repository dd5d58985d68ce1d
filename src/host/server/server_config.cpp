/*
 * Turns a configuration file into command line arguments, so that one parser serves both.
 * ConfigFileArgument finds the file's path, ReadServerConfig reads its lines into settings, and
 * MergeServerArguments puts those the command line leaves out before the command line. When
 * parsing the merged list fails, ConfigError uses the same settings to trace the message back to a
 * line of the file.
 */
#include "host/server/server_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t MaxConfigBytes = 64 * 1024;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The --name of an argument as the command line gives it (--name or --name=value).
std::string_view NameOf(std::string_view argument) {
  if (!argument.starts_with("--")) return argument;
  return argument.substr(0, argument.find('='));
}

}  // namespace

// Checks the whole file before handing over a result: settings is replaced only on success and
// keeps its old content on an error.
bool ReadServerConfig(const std::string& path, std::vector<ConfigSetting>& settings,
                      std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Checked before opening, since opening or reading a pipe or a device could block or never end.
  if (!S_ISREG(info.st_mode)) {
    error = "the configuration file " + path + " is not a regular file";
    return false;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > MaxConfigBytes) {
    error = path + ": a configuration file of " + std::to_string(info.st_size) +
            " bytes; at most " + std::to_string(MaxConfigBytes) + " are read";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  // One byte over the limit, so that a file of exactly the limit can be told from a longer one.
  std::string text(MaxConfigBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets both eof and fail, which is the normal case here and no
  // error.
  if (in.bad() || (!in && !in.eof())) {
    error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
    return false;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A file that grew since it was looked at is never read past the limit.
  if (text.size() > MaxConfigBytes) {
    error = path + ": a configuration file of more than " + std::to_string(MaxConfigBytes) +
            " bytes; at most " + std::to_string(MaxConfigBytes) + " are read";
    return false;
  }
  std::vector<ConfigSetting> parsed;
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // Without a final newline, find gives npos and the last line ends with the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string at = path + ":" + std::to_string(number) + ": ";
    for (const char c : line) {
      // Compared as unsigned, so that bytes from 128 up, as in UTF-8 text, pass where char is
      // signed.
      if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 127) {
        error = at + "a control character; a line is a name, = and a value";
        return false;
      }
    }
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Only the first = divides the line, so a value may hold more of them. With none, equals is
    // npos, the whole line is the name, and the argument is a bare --name.
    const std::size_t equals = line.find('=');
    const std::string_view name = Trim(line.substr(0, equals));
    if (name.empty() || name.starts_with('-') || name.find_first_of(" \t") != name.npos) {
      error = at + "a line is a name (an option without its --), = and a value, not \"" +
              std::string(line) + "\"";
      return false;
    }
    if (name == "config") {
      error = at + "a configuration file cannot name another one";
      return false;
    }
    ConfigSetting setting;
    setting.name = "--" + std::string(name);
    setting.line = number;
    setting.argument = setting.name;
    if (equals != line.npos) {
      const std::string_view value = Trim(line.substr(equals + 1));
      if (value.empty()) {
        error = at + std::string(name) + " = needs a value";
        return false;
      }
      setting.argument += "=" + std::string(value);
    }
    for (const ConfigSetting& earlier : parsed) {
      if (earlier.name == setting.name) {
        error = at + std::string(name) + " is set before, on line " + std::to_string(earlier.line);
        return false;
      }
    }
    parsed.push_back(std::move(setting));
  }
  settings = std::move(parsed);
  return true;
}

std::string ConfigFileArgument(std::span<const std::string_view> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) return std::string(args[i + 1]);
    if (args[i].starts_with("--config=")) return std::string(args[i].substr(9));
  }
  return {};
}

// With listen and workers in the file and --listen=::1 given, the result is the file's
// --workers=... followed by --listen=::1.
std::vector<std::string> MergeServerArguments(const std::vector<ConfigSetting>& settings,
                                              std::span<const std::string_view> args) {
  std::vector<std::string> merged;
  for (const ConfigSetting& setting : settings) {
    bool given = false;
    for (const std::string_view arg : args) given = given || NameOf(arg) == setting.name;
    if (!given) merged.push_back(setting.argument);
  }
  merged.insert(merged.end(), args.begin(), args.end());
  return merged;
}

// Depends on the parser's wording: "unknown option " with the whole argument, or a message that
// begins with the option's name.
std::string ConfigError(const std::string& path, const std::vector<ConfigSetting>& settings,
                        const std::string& error) {
  for (const ConfigSetting& setting : settings) {
    const std::string_view text = error;
    const bool unknown = text == "unknown option " + setting.argument;
    // The space keeps a name from matching a longer one that begins with it.
    const bool named = text.starts_with(setting.name + " ");
    if (unknown || named) {
      const std::string_view name = std::string_view(setting.name).substr(2);
      return path + ":" + std::to_string(setting.line) + ": " +
             (unknown ? "unknown option " + std::string(name) : error);
    }
  }
  return error;
}
