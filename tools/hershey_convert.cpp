// Converts two Hershey fonts in James Hurt's .jhf format into the glyph tables of the
// stroke-font renderer (ASCII 32..126), written as C++ source:
//
//   hershey_convert SMALL.jhf GOTHIC.jhf OUT.cpp
//
// A .jhf record is a 5-column number, a 3-column count of coordinate pairs (the left and
// right extent included), then the pairs, two characters each, value = character - 'R'.
// The pair " R" lifts the pen. Long records may wrap onto further lines, so a record is
// read by its count, never by its line end.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirstChar = 32;
constexpr int kGlyphCount = 95;  // ASCII 32..126; the files' 96th record (127) is unused
constexpr int kPenUp = -128;

struct Point {
  int x, y;
};

struct Glyph {
  int left = 0, right = 0;
  std::vector<Point> points;  // polylines, separated by {kPenUp, kPenUp}
};

// Reads the text of one file character by character, keeping the line for messages.
class Reader {
 public:
  Reader(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  int Line() const { return line_; }

  // Skips the line ends between records (and a last line without one).
  void SkipLineEnds() {
    while (!AtEnd() && (text_[pos_] == '\n' || text_[pos_] == '\r')) Advance();
  }

  // The next character of a record, skipping a line end that wraps it.
  std::optional<char> NextInRecord() {
    SkipLineEnds();
    if (AtEnd()) return std::nullopt;
    char c = text_[pos_];
    Advance();
    return c;
  }

  // The next character on this line, or nothing at a line end or the end of the file.
  std::optional<char> NextOnLine() {
    if (AtEnd() || text_[pos_] == '\n' || text_[pos_] == '\r') return std::nullopt;
    char c = text_[pos_];
    Advance();
    return c;
  }

  std::string Where() const { return name_ + ":" + std::to_string(line_); }

 private:
  void Advance() {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }

  std::string name_;
  std::string text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

bool Fail(const std::string& where, const std::string& what) {
  std::cerr << "hershey_convert: " << where << ": " << what << "\n";
  return false;
}

// Reads a right-aligned decimal field of `width` columns (blanks before the digits).
bool ReadNumberField(Reader& in, int width, const char* what, int& value) {
  value = 0;
  bool digits = false;
  for (int i = 0; i < width; ++i) {
    std::optional<char> c = in.NextOnLine();
    if (!c) return Fail(in.Where(), std::string("record ends inside its ") + what);
    if (*c >= '0' && *c <= '9') {
      value = value * 10 + (*c - '0');
      digits = true;
    } else if (*c != ' ' || digits) {
      return Fail(in.Where(), std::string("bad character in the ") + what + " field");
    }
  }
  if (!digits) return Fail(in.Where(), std::string("empty ") + what + " field");
  return true;
}

bool ReadPair(Reader& in, int& x, int& y) {
  std::optional<char> cx = in.NextInRecord();
  std::optional<char> cy = in.NextInRecord();
  if (!cx || !cy) return Fail(in.Where(), "file ends inside a record");
  for (char c : {*cx, *cy}) {
    if (c < ' ' || c > '~') return Fail(in.Where(), "coordinate is not a printable character");
  }
  x = *cx - 'R';
  y = *cy - 'R';
  return true;
}

bool ReadGlyph(Reader& in, Glyph& glyph) {
  int number = 0, count = 0;
  if (!ReadNumberField(in, 5, "glyph number", number)) return false;
  if (!ReadNumberField(in, 3, "pair count", count)) return false;
  if (count < 1) return Fail(in.Where(), "pair count must include the extent pair");
  if (!ReadPair(in, glyph.left, glyph.right)) return false;
  if (glyph.left > glyph.right) return Fail(in.Where(), "left extent lies right of the right");
  bool penDown = false;
  for (int i = 1; i < count; ++i) {
    int x = 0, y = 0;
    if (!ReadPair(in, x, y)) return false;
    if (x == ' ' - 'R' && y == 0) {  // " R": pen up
      if (penDown) glyph.points.push_back({kPenUp, kPenUp});
      penDown = false;
      continue;
    }
    glyph.points.push_back({x, y});
    penDown = true;
  }
  if (!glyph.points.empty() && glyph.points.back().x == kPenUp) glyph.points.pop_back();
  // Nothing but blanks may follow the pairs on the record's last line.
  while (std::optional<char> c = in.NextOnLine()) {
    if (*c != ' ') return Fail(in.Where(), "record is longer than its pair count");
  }
  return true;
}

bool ReadFont(const std::string& path, std::vector<Glyph>& glyphs) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(path, "cannot open the file");
  std::ostringstream text;
  text << file.rdbuf();
  Reader in(path, text.str());
  in.SkipLineEnds();
  while (!in.AtEnd() && static_cast<int>(glyphs.size()) < kGlyphCount) {
    Glyph glyph;
    if (!ReadGlyph(in, glyph)) return false;
    glyphs.push_back(std::move(glyph));
    in.SkipLineEnds();
  }
  if (static_cast<int>(glyphs.size()) < kGlyphCount) {
    return Fail(path, "holds " + std::to_string(glyphs.size()) + " glyphs, " +
                          std::to_string(kGlyphCount) + " needed (ASCII 32..126)");
  }
  return true;
}

void WriteFace(std::ostream& out, const std::string& name, const std::vector<Glyph>& glyphs) {
  out << "const std::array<Point, " <<
      [&] {
        std::size_t n = 0;
        for (const Glyph& g : glyphs) n += g.points.size();
        return n == 0 ? 1 : n;
      }()
      << "> k" << name << "Points = {{\n";
  std::size_t total = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    out << "    // '" << static_cast<char>(kFirstChar + static_cast<int>(i)) << "'\n   ";
    for (const Point& p : glyphs[i].points) out << " {" << p.x << ", " << p.y << "},";
    out << "\n";
    total += glyphs[i].points.size();
  }
  if (total == 0) out << "    {0, 0},\n";
  out << "}};\n\n";
  out << "const std::array<Glyph, " << kGlyphCount << "> k" << name << "Glyphs = {{\n";
  std::size_t first = 0;
  for (const Glyph& g : glyphs) {
    out << "    {" << g.left << ", " << g.right << ", " << first << ", " << g.points.size()
        << "},\n";
    first += g.points.size();
  }
  out << "}};\n\n";
  out << "const FaceTable k" << name << " = {k" << name << "Glyphs, k" << name << "Points};\n\n";
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: hershey_convert SMALL.jhf GOTHIC.jhf OUT.cpp\n";
    return 2;
  }
  std::vector<Glyph> small, gothic;
  if (!ReadFont(argv[1], small) || !ReadFont(argv[2], gothic)) return 1;

  std::ostringstream out;
  out << "// Generated by hershey_convert from " << BaseName(argv[1]) << " and "
      << BaseName(argv[2]) << ". Do not edit.\n"
      << "// The Hershey Fonts were originally created by Dr. A. V. Hershey while working at\n"
      << "// the U. S. National Bureau of Standards. The format of the font data was\n"
      << "// originally created by James Hurt, Cognition, Inc.\n"
      << "#include \"pc/fonts.h\"\n\n"
      << "namespace fonts::tables {\n\n";
  WriteFace(out, "Simplex", small);
  WriteFace(out, "Gothic", gothic);
  out << "}  // namespace fonts::tables\n";

  // Written whole or not at all, so that a failed run leaves no half table for the build.
  std::string tmp = std::string(argv[3]) + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "hershey_convert: " << tmp << ": cannot write the file\n";
      return 1;
    }
  }
  // std::filesystem's rename replaces an existing table on every system; the C library's
  // refuses to on Windows, where a second build would then fail.
  std::error_code renamed;
  std::filesystem::rename(tmp, argv[3], renamed);
  if (renamed) {
    std::cerr << "hershey_convert: " << argv[3] << ": cannot write the file\n";
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
