#include "host/replay/replay_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <tuple>
#include <utility>

#include "host/media/output_file.h"
#include "pc/files.h"

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD_HH-MM-SS", digits where the digits go, and a time that a session could
// have started at: a real date from 1970 on, a real time of day (a second 60 is a leap
// second). A player's own file named 0000-00-00_00-00-00_0pts.txt is no session.
bool IsStartTime(std::string_view s) {
  static constexpr std::string_view Form = "dddd-dd-dd_dd-dd-dd";
  if (s.size() != Form.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (Form[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != Form[i]) return false;
  }
  const auto number = [s](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (s[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && leap ? 29 : Days[month - 1];
  return day <= days && hour <= 23 && minute <= 59 && second <= 60;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// Appends to an open file; a part that does not go in whole is taken back, so the file
// stays a demo that ends on a whole line.
class AppendedFile {
 public:
  AppendedFile() = default;
  explicit AppendedFile(int fd) : fd_(fd) {}
  ~AppendedFile() { Close(); }
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  void Adopt(int fd) {
    Close();
    fd_ = fd;
    size_ = 0;
  }
  // For a file opened on old contents (a pipe or a device has none to take away).
  void Empty() {
    if (::ftruncate(fd_, 0) == 0) ::lseek(fd_, 0, SEEK_SET);
    size_ = 0;
  }
  bool Append(std::string_view text, std::string& reason) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (WriteAllTo(fd_, std::span(bytes, text.size()))) {
      size_ += static_cast<off_t>(text.size());
      return true;
    }
    reason = Reason(errno);
    if (::ftruncate(fd_, size_) == 0) ::lseek(fd_, size_, SEEK_SET);
    return false;
  }
  // A file system that writes late (NFS, a full disk) reports it at the close.
  bool Close(std::string* reason = nullptr) {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0) return true;
    if (reason != nullptr) *reason = Reason(errno);
    return false;
  }

 private:
  int fd_ = -1;
  off_t size_ = 0;
};

class ReplayFolderSink final : public DemoSink {
 public:
  ReplayFolderSink(std::string folder, std::time_t started, std::size_t keep)
      : folder_(std::move(folder)), keep_(keep) {
    name_.started = StartTimeText(started);
  }

  bool Append(std::string_view text, std::string& reason) override {
    if (!file_.IsOpen() && !Create(reason)) return false;
    if (file_.Append(text, reason)) {
      written_ = true;
      return true;
    }
    // Nothing of the session went in (a full disk from the start): an empty file is no
    // demo, and would only be refused as one; it goes again. The sink gets no more parts.
    if (!written_) {
      file_.Close();
      ::unlink(Path(ReplayFileName(name_)).c_str());
    }
    return false;
  }

  bool Summarize(std::uint16_t bestPoints, bool hallOfFame, std::string& reason) override {
    if (!file_.IsOpen()) return true;
    ReplayName renamed = name_;
    renamed.points = bestPoints;
    renamed.hallOfFame = hallOfFame;
    if (renamed.points == name_.points && renamed.hallOfFame == name_.hallOfFame) return true;
    const std::string to = Path(ReplayFileName(renamed));
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
      reason = to + " is there already";
      return false;
    }
    if (::rename(Path(ReplayFileName(name_)).c_str(), to.c_str()) != 0) {
      reason = Reason(errno);
      return false;
    }
    name_ = renamed;
    return true;
  }

  bool Finish(std::string_view, bool, std::string& reason) override { return file_.Close(&reason); }

  // By the path from the root: a relative path says little once the game has changed
  // folder (--user-dir).
  std::string Describe() const override {
    return file_.IsOpen() ? "the replay " + Absolute(Path(ReplayFileName(name_)))
                          : "the replays folder " + Absolute(folder_);
  }
  bool Required() const override { return false; }

 private:
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  bool Create(std::string& reason) {
    if (::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) {
      reason = Reason(errno);
      return false;
    }
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      reason = "it is not a folder";
      return false;
    }
    // The first serial no other file of the folder starts with (a session started in the
    // same second); O_EXCL settles a race with another one starting now.
    for (unsigned serial = 0; serial < 1000; ++serial) {
      name_.serial = serial;
      std::string stem = name_.started;
      if (serial != 0) stem.append("-").append(std::to_string(serial));
      bool taken = false;
      for (const std::string& other : FolderNames(folder_)) {
        if (other.starts_with(stem + "_")) taken = true;
      }
      if (taken) continue;
      const int fd = ::open(Path(ReplayFileName(name_)).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) {
        reason = Reason(errno);
        return false;
      }
      file_.Adopt(fd);
      PruneReplays(folder_, keep_);
      return true;
    }
    reason = "too many sessions started in one second";
    return false;
  }

  std::string folder_;
  std::size_t keep_;
  ReplayName name_;
  AppendedFile file_;
  bool written_ = false;  // a part of the demo is in the file
};

class DemoFileSink final : public DemoSink {
 public:
  explicit DemoFileSink(std::string path) : path_(std::move(path)) {}

  // The file is opened, and emptied, at the first part: a session that never starts (no
  // window) leaves the disk as it was.
  bool Append(std::string_view text, std::string& reason) override {
    if (!file_.IsOpen()) {
      const int fd = OpenOutputDescriptor(path_);
      if (fd < 0) {
        reason = Reason(errno);
        return false;
      }
      file_.Adopt(fd);
    }
    return file_.Append(text, reason);
  }
  bool Summarize(std::uint16_t, bool, std::string&) override { return true; }

  bool Finish(std::string_view whole, bool appendsFailed, std::string& reason) override {
    const bool closed = file_.Close(&reason);
    if (closed && !appendsFailed) return true;
    // Once more from the start, as a demo written at the end always was.
    const int fd = OpenOutputDescriptor(path_);
    if (fd < 0) {
      reason = Reason(errno);
      return false;
    }
    AppendedFile again(fd);
    return again.Append(whole, reason) && again.Close(&reason);
  }

  std::string Describe() const override { return "the demo " + path_; }
  bool Required() const override { return true; }

 private:
  std::string path_;
  AppendedFile file_;
};

// Newest first: the later start, then the later serial.
bool Newer(const ReplayName& a, const ReplayName& b) {
  return std::tie(a.started, a.serial) > std::tie(b.started, b.serial);
}

}  // namespace

std::string StartTimeText(std::time_t started) {
  std::tm local{};
  localtime_r(&started, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

std::optional<ReplayName> ParseReplayName(std::string_view fileName) {
  ReplayName name;
  if (fileName.size() < 19 || !IsStartTime(fileName.substr(0, 19))) return std::nullopt;
  name.started = std::string(fileName.substr(0, 19));
  std::string_view rest = fileName.substr(19);
  if (rest.starts_with("-")) {
    const std::size_t end = rest.find('_');
    const std::string_view serial = rest.substr(1, end == std::string_view::npos ? 0 : end - 1);
    if (!AllDigits(serial) || serial.size() > 3 || serial.front() == '0') return std::nullopt;
    name.serial = static_cast<unsigned>(std::stoul(std::string(serial)));
    rest.remove_prefix(1 + serial.size());
  }
  if (!rest.starts_with("_")) return std::nullopt;
  rest.remove_prefix(1);
  const std::size_t pts = rest.find("pts");
  if (pts == std::string_view::npos) return std::nullopt;
  const std::string_view points = rest.substr(0, pts);
  if (!AllDigits(points) || points.size() > 5 || (points.size() > 1 && points.front() == '0')) {
    return std::nullopt;
  }
  name.points = static_cast<std::uint32_t>(std::stoul(std::string(points)));
  rest.remove_prefix(pts + 3);
  if (rest == "_hof.txt") {
    name.hallOfFame = true;
  } else if (rest != ".txt") {
    return std::nullopt;
  }
  return name;
}

std::string ReplayFileName(const ReplayName& name) {
  // Appended piece by piece: GCC 12 warns falsely about "-" + std::string at -O3.
  std::string text = name.started;
  if (name.serial != 0) text.append("-").append(std::to_string(name.serial));
  text.append("_").append(std::to_string(name.points)).append("pts");
  if (name.hallOfFame) text += "_hof";
  return text + ".txt";
}

std::vector<std::string> ReplaysToRemove(const std::vector<std::string>& fileNames,
                                         std::size_t keep) {
  std::vector<std::pair<ReplayName, std::string>> replays;
  for (const std::string& file : fileNames) {
    if (const std::optional<ReplayName> name = ParseReplayName(file))
      replays.emplace_back(*name, file);
  }
  std::sort(replays.begin(), replays.end(),
            [](const auto& a, const auto& b) { return Newer(a.first, b.first); });
  std::vector<std::string> removed;
  for (std::size_t i = replays.size(); i > keep; --i) {
    const auto& [name, file] = replays[i - 1];
    if (!name.hallOfFame) removed.push_back(file);
  }
  return removed;
}

std::size_t PruneReplays(const std::string& folder, std::size_t keep) {
  std::vector<std::string> regular;
  for (const std::string& name : FolderNames(folder)) {
    struct stat info {};
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) regular.push_back(name);
  }
  std::size_t count = 0;
  for (const std::string& name : ReplaysToRemove(regular, keep)) {
    if (::unlink((folder + "/" + name).c_str()) == 0) ++count;
  }
  return count;
}

std::unique_ptr<DemoSink> MakeReplayFolderSink(std::string folder, std::time_t started,
                                               std::size_t keep) {
  return std::make_unique<ReplayFolderSink>(std::move(folder), started, keep);
}

std::unique_ptr<DemoSink> OpenDemoFile(const std::string& path, std::string& reason) {
  if (!ProbeWritable(path, reason)) return nullptr;
  return std::make_unique<DemoFileSink>(path);
}

PrivateScoreFolder::~PrivateScoreFolder() {
  if (path_.empty()) return;
  SetFileFolder("");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool PrivateScoreFolder::Create(const std::optional<std::array<TableNote, HallOfFameSize>>& table,
                                std::string& reason) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string templ = (base / "coilrush-replay-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    reason = "cannot make a folder in " + base.string() + ": " + Reason(errno);
    return false;
  }
  path_ = templ;
  SetFileFolder(path_, false);
  if (table) {
    const std::string bytes = ScoreFileOfTable(*table);
    if (!ReplaceFileContent(ScoreFileName,
                            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
      reason = "cannot write the demo's Hall of Fame in " + path_;
      return false;
    }
  }
  return true;
}
